// Conditions in words to expression text.
//
//   "qty Less Than 5"  --ConvertToExprSet--> sentence operator -> mark -> field | value
//   qty, "n", "less than", 5 --ConvertToExpr / GetCondStr--> operator key
//        \                                         /
//         +--> written values (parameter, literal in braces, date, bare number)
//                    --> ConditionText: "iif (<inner>, {T} , {F})" or "(<inner>)"
//
// One builder writes every form, so the three entry points cannot drift apart.
#include <optional>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uGeneralFunctions.h"

namespace kv {

namespace {

enum class CondOp { Le, Ge, Ne, Eq, Lt, Gt, Between, Contains, IsEmpty };

bool IsParameter(const std::string& v) { return !v.empty() && v[0] == ':'; }

// A literal that closed its braces early would let the rest of the value run as
// expression, so an unbalanced value is refused rather than written.
std::string Braced(const std::string& v) {
    int depth = 0;
    for (char c : v) {
        if (c == '{') ++depth;
        if (c == '}' && --depth < 0) break;
    }
    if (depth != 0) throw Exception("The condition value \"" + v + "\" has braces that do not balance");
    return "{" + v + "}";
}

std::string ParameterOr(const std::string& v, std::string (*literal)(const std::string&)) {
    return IsParameter(v) ? v.substr(1) : literal(v);
}

std::string AsDate(const std::string& v) { return "ctod(" + Braced(v) + ")"; }
std::string Bare(const std::string& v) { return v; }

// A value of ConvertToExpr and GetCondStr, written by the field's type letter.
std::string TypedValue(const std::string& v, const std::string& dtype) {
    if (dtype == "d") return ParameterOr(v, AsDate);
    if (dtype == "n") return ParameterOr(v, Bare);
    return ParameterOr(v, Braced);
}

// A bound of "between": dates in ctod, every other type bare.
std::string TypedBound(const std::string& v, const std::string& dtype) {
    return ParameterOr(v, dtype == "d" ? AsDate : Bare);
}

std::string Compare(const std::string& f, const char* mark, const std::string& x) {
    return f + " " + mark + " " + x;
}

std::string OrEqual(const std::string& f, const char* mark, const std::string& x) {
    return "(" + Compare(f, mark, x) + ") | (" + Compare(f, "=", x) + ")";
}

// The condition of `op`; `x` is the value (the lower bound for between), `x2` the upper
// bound, `raw` the value of "contains" as given. Either as iif yielding {T}/{F} or bare.
std::string ConditionText(CondOp op, const std::string& f, const std::string& x, const std::string& x2,
                          const std::string& raw, const std::string& dtype, bool asIif) {
    std::string inner;
    bool grouped = true;  // a grouped condition closes with ")" before the ", {T}"
    switch (op) {
        case CondOp::Le: inner = OrEqual(f, "<", x); break;
        case CondOp::Ge: inner = OrEqual(f, ">", x); break;
        case CondOp::Between: inner = "(" + OrEqual(f, ">", x) + ") & (" + OrEqual(f, "<", x2) + ")"; break;
        case CondOp::Ne: inner = Compare(f, "#", x), grouped = false; break;
        case CondOp::Eq: inner = Compare(f, "=", x), grouped = false; break;
        case CondOp::Lt: inner = Compare(f, "<", x), grouped = false; break;
        case CondOp::Gt: inner = Compare(f, ">", x), grouped = false; break;
        case CondOp::Contains: inner = Braced(raw) + " $ " + f, grouped = false; break;
        case CondOp::IsEmpty: return "isemptyvalue (" + f + " , " + Braced(dtype) + ")";
    }
    if (!asIif) return "(" + inner + ")";
    return "iif (" + inner + (grouped ? ", " : " , ") + "{T} , {F})";
}

struct NamedOp {
    const char* words;
    CondOp op;
};

// Longer words first: "Less Than or Equal to" also holds "Equal to" and "Less Than".
constexpr NamedOp kOperatorWords[] = {
    {"less than or equal to", CondOp::Le}, {"greater than or equal to", CondOp::Ge},
    {"not equal to", CondOp::Ne},          {"equal to", CondOp::Eq},
    {"less than", CondOp::Lt},             {"greater than", CondOp::Gt},
    {"between", CondOp::Between},          {"isempty", CondOp::IsEmpty},
    {"containing", CondOp::Contains},
};

constexpr NamedOp kUnderscoredWords[] = {
    {"less_than_or_equal_to", CondOp::Le}, {"greater_than_or_equal_to", CondOp::Ge},
    {"not_equal_to", CondOp::Ne},          {"equal_to", CondOp::Eq},
    {"less_than", CondOp::Lt},             {"greater_than", CondOp::Gt},
};

std::optional<CondOp> FindOp(const std::string& lowered, bool underscoredToo) {
    for (const NamedOp& named : kOperatorWords)
        if (lowered == named.words) return named.op;
    if (underscoredToo)
        for (const NamedOp& named : kUnderscoredWords)
            if (lowered == named.words) return named.op;
    return std::nullopt;
}

std::string WordsCondition(const std::string& fldname, const std::string& dtype, const std::string& op,
                           const std::string& fldvalue, const std::string& fldvalue1, bool asIif) {
    const std::optional<CondOp> found = FindOp(LowerCase(op), asIif);
    if (!found) return "";
    const bool between = *found == CondOp::Between;
    const std::string x = between ? TypedBound(fldvalue, dtype)
                          : (*found == CondOp::Contains || *found == CondOp::IsEmpty) ? ""
                                                                                      : TypedValue(fldvalue, dtype);
    const std::string x2 = between ? TypedBound(fldvalue1, dtype) : "";
    return ConditionText(*found, fldname, x, x2, fldvalue, dtype, asIif);
}

struct SentenceOp {
    const char* words;
    const char* mark;
    CondOp op;
};

constexpr SentenceOp kSentenceWords[] = {
    {"Less Than or Equal to", "<=", CondOp::Le}, {"Greater Than or Equal to", ">=", CondOp::Ge},
    {"Not Equal to", "#", CondOp::Ne},           {"Equal to", "=", CondOp::Eq},
    {"Less Than", "<", CondOp::Lt},              {"Greater Than", ">", CondOp::Gt},
    {"Between", ".", CondOp::Between},           {"Contains", ".", CondOp::Contains},
    {"Is Empty", ".", CondOp::IsEmpty},
};

}  // namespace

std::string TGeneralFunctions::ConvertToExprSet(const std::string& exprstr) const {
    for (const SentenceOp& named : kSentenceWords) {
        if (exprstr.find(named.words) == std::string::npos) continue;
        const std::string marked = StringReplace(exprstr, named.words, named.mark, rfReplaceAll);
        const std::size_t at = marked.find(named.mark);
        const std::string field = marked.substr(0, at);
        const std::string value = Trim(marked.substr(at + std::string(named.mark).size()));
        std::string x, x2;
        if (named.op != CondOp::Between) {
            x = ParameterOr(value, Braced);
        } else {
            const std::size_t comma = value.find(',');
            std::string lower = comma == std::string::npos ? "" : value.substr(0, comma);
            std::string upper = comma == std::string::npos ? "" : value.substr(comma + 1);
            if (IsParameter(lower)) {
                x = lower.substr(1);
                x2 = IsParameter(upper) ? upper.substr(1) : upper;
            } else {
                x = Braced(lower);
                x2 = Braced(upper);
            }
        }
        const std::string line = "-" + ConditionText(named.op, field, x, x2, value, "", true);
        return named.op == CondOp::Contains ? line : field + line;
    }
    return "";
}

std::string TGeneralFunctions::ConvertToExpr(const std::string& fldname, const std::string& dtype, const std::string& op,
                                             const std::string& fldvalue, const std::string& fldvalue1) const {
    return WordsCondition(fldname, dtype, op, fldvalue, fldvalue1, true);
}

std::string TGeneralFunctions::GetCondStr(const std::string& fldname, const std::string& dtype, const std::string& op,
                                          const std::string& fldvalue, const std::string& fldvalue1) const {
    return WordsCondition(fldname, dtype, op, fldvalue, fldvalue1, false);
}

}  // namespace kv
