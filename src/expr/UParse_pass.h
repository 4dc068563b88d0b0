// src/expr/UParse_pass.h
//
// The working state of one evaluation of `TEVAL`: the token list the scanner
// builds, the parentheses and calls it has open, and what the trace may show.
// Each call of Evaluate owns one, so an evaluation started by a function in the
// middle of another one works on its own tokens.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "expr/UParse.h"

namespace kv {

// The empty value as it travels inside token lists, so it is not taken for a missing token.
inline const std::string kEmptyMarker = "~e~";

enum class TokenKind {
    Operand,    // literal, variable value, call result or unknown name
    Symbol,     // an operator, parenthesis or comma the scanner cut out of the text
    CallStart,  // where a function's name stood
    CallEnd,    // the ")" that closes a call
    Literal,    // text written in braces
    // Only while preparing:
    Variable,    // a variable, by its position in `ref`
    CallResult,  // the result of the compiled call record at position `ref`
};

struct TEVAL::Token {
    std::string text;
    char type = 'v';
    TokenKind kind = TokenKind::Operand;
    int ref = -1;
};
using TokenList = std::vector<TEVAL::Token>;

struct TEVAL::Pass {
    TokenList tokens;
    std::vector<std::string> bracket;  // "(" plain, "F" a function's name waiting for its "("
    std::vector<std::unique_ptr<TFunctions>> calls;  // opened by the scanner, innermost last
    int strCount = 0;                  // depth of brace nesting
    bool literal = false;              // the current token was written in braces
    bool secretSeen = false;           // a password or key value took part: keep results out of the trace

    Token& current() { return tokens.back(); }
    void startToken() { tokens.push_back(Token{}); }
};

// What a numeric operator reads from an operand's text, once: `Plain` when the text
// is empty or a plain number that every reading of numbers agrees on (`value`);
// `Other` leaves the operator to the texts.
struct TNumberReading {
    enum class State : char { Unread, Plain, Other };
    State state = State::Unread;
    double value = 0;
};

// An operand on the stack machine: its text, and its number once an operator read it.
// An operand of a prepared list may leave its text where it stands (`source`: a token's
// text or a variable's value, neither of which changes while the list runs) until an
// operator or the result needs it, since numeric operators read only the number.
struct TEVAL::Operand {
    std::string text;
    TNumberReading number;
    const std::string* source = nullptr;

    const std::string& Read() const { return source ? *source : text; }
    std::string& Text() {
        if (source) {
            text = *source;
            source = nullptr;
        }
        return text;
    }
};

// One token of a prepared list, with what it stands for decided once when it was stored.
struct TPrepToken {
    enum class Kind : char { Literal = 'c', Operator = 'o', Variable = 'v', Other = 'u', CallResult = 'x' };
    Kind kind = Kind::Other;
    char type = 'v';  // the letter the scanner gave it
    int ref = -1;     // variable position, or the position of the call record
    std::string text;
    // The number read from `text`, or from a variable's value `readFrom` when that was
    // last read, and whether that value was blank, so a value that did not change is not
    // read again.
    TNumberReading number;
    std::string readFrom;
    bool blank = false;
};

// One compiled record of a prepared expression: an argument of a call (tokens, and
// the call it feeds), a call (its own copy, no tokens) or the top list (tokens only).
struct TEVAL::TPrep {
    int num = -1;
    int pIndex = -1;
    TFunctions* FCall = nullptr;            // the call this record is, or feeds
    std::unique_ptr<TFunctions> ownCall;    // set on call records
    std::vector<TPrepToken> ExprList;       // postfix; never changed by an evaluation
    std::string result;                     // a call record's latest result, until its token reads it
    int boundVariables = 0;                 // variables there were when names were last bound
    bool IsCall() const { return ownCall != nullptr; }
};

// An operator the stack machine applies (not a parenthesis or comma).
bool IsOperator(const TEVAL::Token& token);

// True for a text that Trim would leave empty, without making the trimmed copy.
bool IsBlank(const std::string& s);

// True for variable names that hold passwords or keys; their values never reach the trace.
bool IsSecretVariableName(const std::string& lowerName);
// Whether the function (its lower-cased name, as calls carry it) answers with a secret in
// plain text (a decrypted one).
bool IsSecretFunctionName(const std::string& lowerName);

}  // namespace kv
