// Call resolution: the token list is walked from its end, so an inner call has
// been replaced by its result before the call around it collects its arguments.
#include "expr/UParse.h"
#include "expr/UParse_pass.h"
#include "platform/rtl/Exception.h"
#include "session/uGeneralFunctions.h"

namespace kv {

namespace {

bool ClosesArgument(const TEVAL::Token& token) {
    return token.kind == TokenKind::CallEnd || (token.kind == TokenKind::Symbol && token.text == ",");
}

}  // namespace

void TEVAL::ResolveCalls(Pass& pass) {
    TokenList& tokens = pass.tokens;
    for (std::size_t at = tokens.size(); at-- > 0;) {
        if (tokens[at].kind == TokenKind::CallStart) RunCall(pass, at);
        // Empty tokens are the scanner's leftovers and the results of calls that gave nothing.
        // A prepared list keeps its literals and call results, whose values come later.
        const bool keep = CallType == 'p' && (tokens[at].kind == TokenKind::Literal ||
                                              tokens[at].kind == TokenKind::CallResult);
        if (tokens[at].text.empty() && !keep) tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(at));
    }
}

void TEVAL::RunCall(Pass& pass, std::size_t at) {
    TokenList& tokens = pass.tokens;
    // Calls were opened in the order of their names, and the walk meets them in reverse.
    std::unique_ptr<TFunctions> call = std::move(pass.calls.back());
    pass.calls.pop_back();
    const std::string& name = call->Fname;

    std::size_t end = at + 1;
    while (end < tokens.size() && tokens[end].kind != TokenKind::CallEnd) ++end;
    if (end == tokens.size()) throw Exception("Function " + name + " is not followed by a complete argument list");

    std::vector<TokenList> arguments;
    TokenList argument;
    for (std::size_t i = at + 1; i <= end; ++i) {
        const Token& token = tokens[i];
        if (token.text.empty() && token.kind != TokenKind::CallResult &&
            !(CallType == 'p' && token.kind == TokenKind::Literal))
            continue;
        if (!ClosesArgument(token)) {
            argument.push_back(token);
            continue;
        }
        if (arguments.size() == kMaxCallArguments)
            throw Exception("Function " + name + " takes at most " + std::to_string(kMaxCallArguments) +
                            " arguments");
        arguments.push_back(std::move(argument));
        argument.clear();
    }
    tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(at + 1),
                 tokens.begin() + static_cast<std::ptrdiff_t>(end + 1));
    if (CallType == 'p') {
        CompileCall(pass, at, std::move(call), arguments);
        return;
    }
    for (const TokenList& a : arguments) {
        call->FParam[static_cast<std::size_t>(call->FParamIndex - 1)] = RunPostfix(a);
        ++call->FParamIndex;
    }

    Trace("   Calling function " + name);
    const std::string result = CallFunction(name, call->FParam, call->FParamCount);
    if (IsSecretFunctionName(name)) pass.secretSeen = true;
    Trace("   Result of " + name + " = " + Secret(pass, result));
    if ((name == "bulkexecute" || name == "savesqlresult") && !result.empty() && gf.IsService)
        throw Exception(result);
    ExpressionType = call->FType;
    tokens[at] = Token{result, call->FType, TokenKind::Operand};
    if (!gf.ErrorInActionExecution.empty()) throw Exception(gf.ErrorInActionExecution);
}

}  // namespace kv
