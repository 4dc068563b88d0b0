// Evaluate and the scanner: the text is cut into tokens at delimiters and
// operators, text in braces stays whole, names become variable values or open calls.
#include <functional>
#include <string_view>

#include "expr/UParse.h"
#include "expr/UParse_pass.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uGeneralFunctions.h"

namespace kv {

namespace {

// eval() makes the evaluation start again on its own result; a result that asks
// for eval again and again would never end.
constexpr int kMaxEvalRepeats = 100;

const char kCallStartText[] = "\x01";
const char kCallEndText[] = "\x02";

bool IsDelimiter(char c) { return c == ' ' || c == '(' || c == ')' || c == ','; }

// Each of these characters closes the token before it and becomes a symbol of its own, with or
// without spaces around it. So a>=b yields > and = as two separate symbols.
bool IsOperatorChar(char c) {
    switch (c) {
        case '#': case '$': case '&': case '*': case '+': case '-': case '/': case '<': case '=': case '>': case '|':
            return true;
        default:
            return false;
    }
}

// Keeps the evaluation-wide flag of an evaluation that this one runs inside.
class NestingGuard {
public:
    // The outer value of the flag is copied here, so the guard must be built before the inner
    // evaluation resets the flag.
    NestingGuard(int& depth, bool& dynamicCompute)
        : fDepth(depth), fDynamic(dynamicCompute), fOuterDynamic(dynamicCompute) {
        ++fDepth;
    }
    ~NestingGuard() {
        // Only a nested evaluation puts the old flag back, so that an eval request already made by
        // the outer evaluation is not lost. The outermost one leaves the flag as its own run set
        // it.
        if (--fDepth > 0) fDynamic = fOuterDynamic;
    }

private:
    int& fDepth;
    bool& fDynamic;
    bool fOuterDynamic;
};

}  // namespace

// Expects a name already in lower case. A mark counts anywhere in the name, so db_password_2
// matches as well as password.
bool IsSecretVariableName(const std::string& lowerName) {
    for (const char* mark : {"pwd", "password", "passwd", "secret", "key", "token"})
        if (lowerName.find(mark) != std::string::npos) return true;
    return false;
}

bool IsSecretFunctionName(const std::string& lowerName) { return std::string_view(lowerName) == "decryptstr"; }

// A name is secret by its wording or because it was marked during a run. The marked names are
// stored in lower case, hence the lowering before the lookup.
bool TEVAL::SecretVar(const std::string& name) const {
    const std::string lower = LowerCase(name);
    return IsSecretVariableName(lower) || fSecretVars.count(lower) > 0;
}

std::string TEVAL::Shown(const std::string& name, const std::string& value) const {
    return SecretVar(name) ? "*****" : value;
}

void TEVAL::MarkSecret(const std::string& name) { fSecretVars.insert(LowerCase(name)); }

void TEVAL::Trace(const std::string& line) { gf.DoDebug().Msg(line); }

bool TEVAL::TraceWanted() { return gf.DoDebug().Active() || !gf.DoDebug().debugcomp.empty(); }

// Masks by what the pass has read, not by the value itself: once a secret variable has been
// resolved, later values shown through here are starred too.
std::string TEVAL::Secret(const Pass& pass, const std::string& value) const {
    return pass.secretSeen ? "*****" : value;
}

bool TEVAL::Evaluate(const std::string& expression) {
    Trace("   Evaluating " + expression);
    gf.ErrorInActionExecution.clear();
    NestingGuard nesting(fDepth, DynamicCompute);
    DynamicCompute = false;
    Value.clear();
    bool secretSeen = false;
    fLastSecret = false;
    try {
        std::string text = expression;
        for (int repeat = 0;; ++repeat) {
            Pass pass;
            // The flag is carried from pass to pass: text that eval built from a secret stays
            // masked even if the next pass reads no secret variable itself.
            pass.secretSeen = secretSeen;
            RunPass(pass, text);
            secretSeen = pass.secretSeen;
            // Only a calculating run ('n') has a result to evaluate again; a 'p' run stores its
            // postfix form and leaves Value empty.
            if (!DynamicCompute || CallType != 'n') break;
            DynamicCompute = false;
            // The first pass is repeat 0, so 100 repeats may follow it; the throw comes when the
            // 101st pass still asks for another.
            if (repeat == kMaxEvalRepeats)
                throw Exception("eval asked to evaluate its result again more than " +
                                std::to_string(kMaxEvalRepeats) + " times");
            text = Value;
        }
        fLastSecret = secretSeen;
        Trace("   Result = " + (secretSeen ? "*****" : Value));
        // This throw lands in the catch below, which records the message in ErrorMsg and throws it
        // again. An error left by an action therefore reaches the caller as an exception, while
        // other errors come back as false.
        if (!gf.ErrorInActionExecution.empty()) throw Exception(gf.ErrorInActionExecution);
        return true;
    } catch (const Exception& e) {
        ErrorMsg = e.Message();
        Trace("   Error while evaluating - " + ErrorMsg);
        if (!gf.ErrorInActionExecution.empty()) throw Exception(gf.ErrorInActionExecution);
        return false;
    }
}

// The order matters: the scan fills the token list and the open calls, the calls are resolved
// next, and only the list that remains is stored as postfix ('p') or computed.
void TEVAL::RunPass(Pass& pass, const std::string& expression) {
    pass.startToken();
    ExpressionType = 'v';
    Scan(pass, Trim(expression), [this, &pass](Token& token) { Classify(pass, token); });
    ResolveCalls(pass);
    if (CallType == 'p') {
        StorePrep(ToPostfix(pass.tokens), -1, nullptr);
        Value.clear();
        return;
    }
    const std::string result = RunPostfix(pass.tokens);
    // Blank variables travel through the computation as kEmptyMarker; a result that is just the
    // marker becomes an empty string again here.
    Value = result == kEmptyMarker ? "" : result;
}

// Traced on {a (b)}+1: the outer braces are left out and the space and parentheses between them
// are plain text, so the + closes the literal "a (b)" and is added as a symbol. The added space at
// the end then closes 1.
void TEVAL::Scan(Pass& pass, const std::string& expression, const std::function<void(Token&)>& classify) {
    // The position after the last character reads as a space, so the last token is closed too.
    for (std::size_t i = 0; i <= expression.size(); ++i) {
        const char c = i < expression.size() ? expression[i] : ' ';
        if (c == '{') {
            // The brace that opens the outermost literal is not part of its text.
            if (++pass.strCount > 1) pass.current().text += c;
            continue;
        }
        if (c == '}') {
            if (pass.strCount == 0) throw Exception("Invalid expression");
            pass.literal = true;
            ExpressionType = 'c';
            if (--pass.strCount > 0) pass.current().text += c;
            continue;
        }
        if (pass.strCount > 0 || !(IsDelimiter(c) || IsOperatorChar(c))) {
            pass.current().text += c;
            continue;
        }
        EndToken(pass, c, classify);
    }
}

// Traced on f (a): the space closes f, and classify leaves "F" on the bracket stack. The "(" finds
// "F" on top, so it is pushed on the stack but not into the tokens. The ")" closes a, pops "(",
// finds "F" again and writes a call end in place of the parenthesis.
void TEVAL::EndToken(Pass& pass, char delimiter, const std::function<void(Token&)>& classify) {
    Token& token = pass.current();
    if (pass.literal) {
        pass.literal = false;
        token.type = 'c';
        token.kind = TokenKind::Literal;
    } else {
        token.type = 'n';
        classify(token);
    }
    bool dropped = false;
    if (delimiter == '(') {
        // A function's name is waiting for this parenthesis: it belongs to the call.
        dropped = !pass.bracket.empty() && pass.bracket.back() == "F";
        pass.bracket.push_back("(");
    } else if (delimiter == ')') {
        if (!pass.bracket.empty()) pass.bracket.pop_back();
        // In f((a)) the first ")" uncovers the call's own "(" and stays a grouping symbol; only
        // the second uncovers "F" and ends the call.
        if (!pass.bracket.empty() && pass.bracket.back() == "F") {
            pass.tokens.push_back(Token{kCallEndText, 'v', TokenKind::CallEnd});
            pass.bracket.pop_back();
            dropped = true;
        }
    }
    if (delimiter != ' ' && !dropped) pass.tokens.push_back(Token{std::string(1, delimiter), 'v', TokenKind::Symbol});
    pass.startToken();
}

// The order decides what a name means: a variable hides a function of the same name, and a
// function hides a parameter. An empty token, as between two delimiters, is left alone.
void TEVAL::Classify(Pass& pass, Token& token) {
    if (token.text.empty()) return;
    if (ResolveVariable(pass, token)) return;
    if (const TFunctions* f = FindFunction(LowerCase(Trim(token.text)))) {
        auto call = std::make_unique<TFunctions>();
        call->Fname = f->Fname;
        call->FType = f->FType;
        pass.calls.push_back(std::move(call));
        pass.bracket.push_back("F");
        token = Token{kCallStartText, 'v', TokenKind::CallStart};
        return;
    }
    if (TrackParam(token.text)) return;
    // Reached only when MobileWSFlag is on and the token is no declared parameter. A 'p' run lets
    // the unknown name through; a calculating run accepts nothing but a number.
    if (CallType == 'p' || Isnumeral(token.text)) return;
    throw Exception(token.text + " is not defined");
}

// VarIndex gives one position that serves both VarTypeStr and ValueList, so the two must stay in
// step. A 'p' run keeps that position in the token and reads no value; an 'n' run replaces the
// name with the value.
bool TEVAL::ResolveVariable(Pass& pass, Token& token) {
    const std::string lower = LowerCase(token.text);
    const int at = VarIndex(lower);
    if (at < 0) return false;
    TrackParam(token.text);
    if (Varsused.IndexOf(lower) < 0) Varsused.Add(lower);
    token.type = VarTypeStr[static_cast<std::size_t>(at)];
    ExpressionType = token.type;
    if (CallType == 'p') {
        token.kind = TokenKind::Variable;
        token.ref = at;
    } else if (CallType == 'n') {
        const std::string& value = ValueList[at];
        const bool secret = SecretVar(lower);
        pass.secretSeen = pass.secretSeen || secret;
        Trace("   " + token.text + " = " + (secret ? "*****" : value));
        token.text = Trim(value).empty() ? kEmptyMarker : value;
    }
    return true;
}

// Without MobileWSFlag every name is accepted as literal text; with it only the
// declared parameters are, and each records the parameter whose expression uses it.
bool TEVAL::TrackParam(const std::string& token) {
    if (!gf.MobileWSFlag) return true;
    if (slParams.IndexOf(token) < 0) return false;
    // try_emplace keeps an existing entry, so a token used by several parameters stays recorded
    // under the first.
    Dict.try_emplace(token, ParamName);
    return true;
}

// Uses the scanner with its own classifier, so nothing is resolved or computed. Names come back in
// order of use, repeats included, each with a comma behind it: with a and b listed, a+b*a gives
// "a,b,a,". Text in braces never reaches the classifier and is not counted.
std::string TEVAL::VarsUsedInExpr(const std::string& expression, const TStringList& names) {
    DynamicCompute = false;
    std::string used;
    Pass pass;
    pass.startToken();
    Scan(pass, Trim(expression), [&](Token& token) {
        if (names.IndexOf(token.text) >= 0) used += token.text + ",";
    });
    return used;
}

}  // namespace kv
