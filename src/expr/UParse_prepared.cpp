// Prepared expressions: the scanner runs once in the preparing mode and leaves a
// chain of records (arguments, calls, the top list) in PrepList; each evaluation
// walks that chain with the variables' current values. The token lists are never
// changed by an evaluation, so an error half-way leaves the handle as it was.
//
//   Prepare(text) ──scan (CallType 'p')──▶ [argument records…, call record]… top record
//   EvalPrepared(handle) ──late binding──▶ records in order ──▶ Value, ExpressionType
#include "expr/UParse.h"
#include "expr/UParse_pass.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uGeneralFunctions.h"

namespace kv {

namespace {

// Puts the evaluator's mode back whatever way the work ends.
class CallTypeGuard {
public:
    CallTypeGuard(char& callType, char mode) : fCallType(callType) { fCallType = mode; }
    ~CallTypeGuard() { fCallType = 'n'; }

private:
    char& fCallType;
};

TPrepToken::Kind PrepKindOf(const TEVAL::Token& token) {
    switch (token.kind) {
        case TokenKind::Literal: return TPrepToken::Kind::Literal;
        case TokenKind::Variable: return TPrepToken::Kind::Variable;
        case TokenKind::CallResult: return TPrepToken::Kind::CallResult;
        default: return IsOperator(token) ? TPrepToken::Kind::Operator : TPrepToken::Kind::Other;
    }
}

}  // namespace

int TEVAL::Prepare(const std::string& expression) {
    const int handle = static_cast<int>(PrepList.size());
    Prepnum = handle;
    ErrorMsg.clear();
    bool ok = false;
    {
        CallTypeGuard mode(CallType, 'p');
        ok = Evaluate(expression);
    }
    if (!ok) {
        // The handle must not share its position with the next expression prepared, so a
        // failed preparation keeps one empty top record of its own (and no half-built calls).
        PrepList.resize(static_cast<std::size_t>(handle));
        auto empty = std::make_unique<TPrep>();
        empty->num = handle;
        PrepList.push_back(std::move(empty));
    }
    return handle;
}

void TEVAL::StorePrep(const TokenList& postfix, int pIndex, TFunctions* feeds) {
    auto record = std::make_unique<TPrep>();
    record->num = Prepnum;
    record->pIndex = pIndex;
    record->FCall = feeds;
    record->ExprList.reserve(postfix.size());
    for (const Token& token : postfix)
        record->ExprList.push_back(TPrepToken{PrepKindOf(token), token.type, token.ref, token.text, {}, {}});
    record->boundVariables = Varlist.Count();
    PrepList.push_back(std::move(record));
}

void TEVAL::CompileCall(Pass& pass, std::size_t at, std::unique_ptr<TFunctions> call,
                        std::vector<TokenList>& arguments) {
    TFunctions* target = call.get();
    for (std::size_t i = 0; i < arguments.size(); ++i)
        StorePrep(ToPostfix(arguments[i]), static_cast<int>(i) + 1, target);
    target->FParamIndex = static_cast<int>(arguments.size()) + 1;
    auto record = std::make_unique<TPrep>();
    record->num = Prepnum;
    record->FCall = target;
    record->ownCall = std::move(call);
    const int position = static_cast<int>(PrepList.size());
    PrepList.push_back(std::move(record));
    pass.tokens[at] = Token{"", target->FType, TokenKind::CallResult, position};
}

// A name that was not a variable when the expression was prepared becomes one for
// good once it is registered. Lists are looked at again only when variables were added.
void TEVAL::LateBind(int handle) {
    const int variables = Varlist.Count();
    if (static_cast<std::size_t>(handle) >= PrepList.size()) return;
    // The lists of one expression are bound together, so its first record tells for all.
    const TPrep& first = *PrepList[static_cast<std::size_t>(handle)];
    if (!first.IsCall() && first.boundVariables == variables) return;
    for (std::size_t i = static_cast<std::size_t>(handle); i < PrepList.size() && PrepList[i]->num == handle; ++i) {
        TPrep& record = *PrepList[i];
        if (record.IsCall() || record.boundVariables == variables) continue;
        for (TPrepToken& token : record.ExprList) {
            if (token.kind != TPrepToken::Kind::Other) continue;
            const int at = VarIndex(token.text);
            if (at < 0) continue;
            token.kind = TPrepToken::Kind::Variable;
            token.ref = at;
            token.type = VarTypeStr[static_cast<std::size_t>(at)];
            token.number = {};  // what was read from the name is not the value's
        }
        record.boundVariables = variables;
    }
}

bool TEVAL::EvalPrepared(int handle) {
    Value.clear();
    if (handle < 0) return false;
    std::string running;
    {
        CallTypeGuard mode(CallType, 'e');
        DynamicCompute = false;
        ExpressionType = 'v';
        fPrepSecret = false;
        LateBind(handle);
        for (std::size_t i = static_cast<std::size_t>(handle); i < PrepList.size() && PrepList[i]->num == handle;
             ++i) {
            TPrep& record = *PrepList[i];
            if (!record.IsCall()) {
                // An argument goes straight to its place; only the top list's value runs on.
                EvalPrepList(record, record.FCall ? record.FCall->FParam[static_cast<std::size_t>(record.pIndex - 1)]
                                                  : running);
                continue;
            }
            TFunctions& call = *record.FCall;
            running = CallFunction(call.Fname, call.FParam, call.FParamCount);
            if (IsSecretFunctionName(call.Fname)) fPrepSecret = true;
            if (TraceWanted()) Trace("   Result of " + call.Fname + " = " + (fPrepSecret ? "*****" : running));
            ExpressionType = call.FType;
            if (call.Fname == "eval") {
                record.result = running;
                break;
            }
            record.result = std::move(running);
        }
    }
    if (DynamicCompute) {
        Evaluate(running);
        fLastSecret = fLastSecret || fPrepSecret;
        return true;
    }
    fLastSecret = fPrepSecret;
    if (running == kEmptyMarker) running.clear();
    Value = std::move(running);
    return true;
}

void TEVAL::EvalPrepList(TPrep& record, std::string& into) {
    // A list that is one call's result, as the top list of "iif(...)" is, gives that result.
    // Each result has the one token that stands for it, so its reader takes it over.
    if (record.ExprList.size() == 1 && record.ExprList.front().kind == TPrepToken::Kind::CallResult) {
        into = std::move(PrepList[static_cast<std::size_t>(record.ExprList.front().ref)]->result);
        return;
    }
    std::vector<Operand>& stack = fPrepStack;
    stack.clear();
    char type = 's';
    // A token's text is read as a number once, a variable's value again only when it changed.
    auto push = [&](const std::string& text, TPrepToken& token) {
        Operand& operand = stack.emplace_back();
        operand.source = &text;
        operand.number = token.number;
        ReadNumber(operand);
        token.number = operand.number;
    };
    for (TPrepToken& token : record.ExprList) {
        switch (token.kind) {
            case TPrepToken::Kind::Operator:
                ApplyTop(stack, token.text[0], type);
                continue;
            case TPrepToken::Kind::Literal:
                ExpressionType = type = 'c';
                push(token.text, token);
                continue;
            case TPrepToken::Kind::Variable: {
                const std::string& value = ValueList[token.ref];
                const char letter = VarTypeStr[static_cast<std::size_t>(token.ref)];
                // A variable marked secret makes the result secret, traced or not.
                if (const bool tracing = TraceWanted(); tracing || !fSecretVars.empty()) {
                    const std::string& name = Varlist[token.ref];
                    const bool secret = SecretVar(name);
                    fPrepSecret = fPrepSecret || secret;
                    if (tracing) Trace("   " + name + " = " + (secret ? "*****" : value));
                }
                if (token.number.state == TNumberReading::State::Unread || token.readFrom != value) {
                    token.readFrom = value;
                    token.blank = IsBlank(value);
                    token.number = {};
                }
                push(token.blank ? kEmptyMarker : value, token);
                ExpressionType = letter;
                if (letter != 'v') type = letter;
                continue;
            }
            case TPrepToken::Kind::CallResult:
                stack.emplace_back().text = std::move(PrepList[static_cast<std::size_t>(token.ref)]->result);
                break;
            case TPrepToken::Kind::Other:
                push(token.text, token);
                break;
        }
        if (token.type != 'v') type = token.type;
    }
    if (stack.size() != 1)
        into.clear();
    else if (stack.front().source)
        into = *stack.front().source;
    else
        into = std::move(stack.front().text);
}

bool TEVAL::IsFunctionUsed(const std::string& name) const {
    const std::string lower = LowerCase(name);
    for (const auto& record : PrepList)
        if (record->IsCall() && record->FCall->Fname == lower) return true;
    return false;
}

}  // namespace kv
