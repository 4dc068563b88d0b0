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
};

struct TEVAL::Token {
    std::string text;
    char type = 'v';
    TokenKind kind = TokenKind::Operand;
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

// True for variable names that hold passwords or keys; their values never reach the trace.
bool IsSecretVariableName(const std::string& lowerName);

}  // namespace kv
