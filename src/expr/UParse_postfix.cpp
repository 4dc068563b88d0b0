// Infix to postfix by the priority table, the stack machine, and what each
// operator does under each type letter.
#include <charconv>
#include <cmath>
#include <string_view>

#include "expr/UParse.h"
#include "expr/UParse_decimal.h"
#include "expr/UParse_pass.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"
#include "platform/ui/Dialogs.h"
#include "session/uGeneralFunctions.h"

namespace kv {

namespace {

// Products and quotients are written in plain notation, never as "1E20"; the mask is read once.
const TFloatMask& ProductMask() {
    static const TFloatMask mask("0.######################");
    return mask;
}

// Short decimals, the common results, are written straight: both formats give them the
// same text, except that the general one writes numbers below 0.0001 with an exponent.
// Other products within the mask's plain range are written from their 15 digits.
std::string NumberText(double value, bool product, const TFormatSettings& fs) {
    std::string text;
    const bool plainInBoth = product || value == 0 || std::fabs(value) >= 1e-4;
    if (plainInBoth && WriteShortDecimal(value, fs.DecimalSeparator, text)) return text;
    if (product && WriteFifteenDigits(value, fs.DecimalSeparator, text)) return text;
    return product ? ProductMask().Format(value, fs) : FloatToStr(value, fs);
}

struct Priority {
    int incoming;
    int stacked;
};

// Comparisons bind tighter than arithmetic, and a chain of them groups from the right.
Priority PriorityOf(const TEVAL::Token& token) {
    if (token.kind == TokenKind::Symbol) {
        switch (token.text[0]) {
            case ')': return {0, 0};
            case '|': return {1, 2};
            case '&': return {3, 4};
            case '+': case '-': return {5, 6};
            case '*': case '/': return {7, 8};
            case '>': case '<': case '=': case '#': case '$': return {10, 9};
            case '(': return {13, 0};
            default: break;
        }
    }
    return {11, 12};
}


std::string Bool(bool value) { return value ? "1" : "0"; }

std::string_view Trimmed(const std::string& s) {
    std::size_t first = 0, last = s.size();
    while (first < last && static_cast<unsigned char>(s[first]) <= ' ') ++first;
    while (last > first && static_cast<unsigned char>(s[last - 1]) <= ' ') --last;
    return std::string_view(s).substr(first, last - first);
}

bool IsNullText(const std::string& s) {
    const std::string_view t = Trimmed(s);
    return t.size() == 4 && SameText(std::string(t), "null");
}

// What a numeric operator takes for 0.
bool IsEmptyNumber(const std::string& s) { return s == kEmptyMarker || IsBlank(s) || IsNullText(s); }

std::string AndOr(char op, const std::string& left, const std::string& right) {
    return op == '&' ? Bool(left == "1" && right == "1") : Bool(left == "1" || right == "1");
}

// The UTF-16 code units of a UTF-8 text, so that texts order as their UTF-16 forms do.
std::u16string Utf16(const std::string& s) {
    std::u16string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        char32_t cp = extra == 0 ? b : b & (0x3F >> extra);
        std::size_t j = 1;
        for (; j <= static_cast<std::size_t>(extra) && i + j < s.size(); ++j)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + j]) & 0x3F);
        i += j;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

template <typename T>
std::string Compare(char op, const T& left, const T& right) {
    switch (op) {
        case '>': return Bool(left > right);
        case '<': return Bool(left < right);
        case '=': return Bool(left == right);
        case '#': return Bool(left != right);
        default: return "";
    }
}

}  // namespace

bool IsOperator(const TEVAL::Token& token) {
    return token.kind == TokenKind::Symbol && token.text.size() == 1 &&
           std::string("+-*/<>=#&|$").find(token.text[0]) != std::string::npos;
}

bool IsBlank(const std::string& s) { return Trimmed(s).empty(); }

std::string TEVAL::RunPostfix(const TokenList& tokens) { return EvaluatePostfix(ToPostfix(tokens)); }

TokenList TEVAL::ToPostfix(const TokenList& tokens) {
    TokenList output;
    TokenList stack{Token{"(", 'v', TokenKind::Symbol}};
    TokenList input = tokens;
    input.push_back(Token{")", 'v', TokenKind::Symbol});
    for (const Token& token : input) {
        if (stack.empty()) {
            // More ")" than "(": a service cannot ask anyone, so it fails; a user is told and
            // the evaluation goes on with what was read up to here.
            if (gf.IsService) throw Exception("Invalid Expression");
            ui::ShowMessage("Invalid Expression");
            break;
        }
        const int incoming = PriorityOf(token).incoming;
        while (!stack.empty() && incoming < PriorityOf(stack.back()).stacked) {
            output.push_back(stack.back());
            stack.pop_back();
        }
        if (!stack.empty() && incoming == PriorityOf(stack.back()).stacked)
            stack.pop_back();
        else
            stack.push_back(token);
    }
    return output;
}

// The type of an operation is the letter of the most recent operand before it that
// has one, whether or not that operand is its own.
std::string TEVAL::EvaluatePostfix(const TokenList& postfix) {
    char type = 's';
    std::vector<Operand> stack;
    for (const Token& token : postfix) {
        if (!IsOperator(token)) {
            stack.push_back(Operand{token.text, {}});
            if (token.type != 'v') type = token.type;
            continue;
        }
        ApplyTop(stack, token.text[0], type);
    }
    return stack.size() == 1 ? std::move(stack.front().text) : "";
}

// Numbers that both read plainly are worked on directly; anything else goes the way of texts.
void TEVAL::ApplyTop(std::vector<Operand>& stack, char op, char type) {
    if (type == 'n' && op != '&' && op != '|' && stack.size() >= 2) {
        Operand& left = stack[stack.size() - 2];
        Operand& right = stack.back();
        ReadNumber(left);
        ReadNumber(right);
        if (left.number.state == TNumberReading::State::Plain && right.number.state == TNumberReading::State::Plain) {
            ExpressionType = type;
            left.text = op == '/' && right.number.value == 0 ? "0"
                                                              : ApplyNumbers(left.number.value, right.number.value, op);
            left.number = {};
            left.source = nullptr;
            stack.pop_back();
            return;
        }
    }
    std::string right;
    if (stack.size() >= 2) {
        right = std::move(stack.back().Text());
        stack.pop_back();
    }
    if (stack.empty()) throw Exception(std::string("Operator ") + op + " has no value before it");
    Operand& left = stack.back();
    left.text = Apply(std::move(left.Text()), std::move(right), op, type);
    left.number = {};
}

std::string TEVAL::Apply(std::string left, std::string right, char op, char type) {
    ExpressionType = type;
    if (type == 's') type = 'c';
    if (left == kEmptyMarker) left.clear();
    if (right == kEmptyMarker) right.clear();
    const TFormatSettings& fs = gf.FormatSettings;

    if (type == 'n') {
        for (std::string* s : {&left, &right})
            if (IsEmptyNumber(*s)) *s = "0";
        if (op == '&' || op == '|') return AndOr(op, left, right);
        if (op == '/' && StrToFloat(right, fs) == 0) return "0";
        return ApplyNumbers(Val(left), Val(right), op);
    }
    if (type == 'c' || type == 't') {
        for (std::string* s : {&left, &right})
            if (IsNullText(*s)) s->clear();
        switch (op) {
            case '+': return left + right;
            case '=': case '#': return Compare(op, left, right);
            case '$': return Bool(Pos(left, right) > 0);
            case '|': return AndOr(op, left, right);
            default: break;
        }
        if (type == 't') return "";
        if (op == '&') return AndOr(op, left, right);
        return Compare(op, Utf16(left), Utf16(right));
    }
    if (type == 'd') {
        for (std::string* s : {&left, &right})
            if (Trim(*s).empty() || IsNullText(*s) || Trim(*s) == EmptyDateMask()) *s = gf.DummyDate;
        switch (op) {
            case '+': return FloatToStr(DateOperand(left) + DateOperand(right), fs);
            case '-': return FloatToStr(DateOperand(left) - DateOperand(right), fs);
            case '>': case '<': return Compare(op, DateOperand(left), DateOperand(right));
            case '=': case '#': return Compare(op, left, right);
            case '&': case '|': return AndOr(op, left, right);
            default: return "";
        }
    }
    return "";
}

// A numeric operator on two numbers; a division by zero is caught before, on the divisor's text.
std::string TEVAL::ApplyNumbers(double left, double right, char op) const {
    const TFormatSettings& fs = gf.FormatSettings;
    switch (op) {
        case '+': return NumberText(left + right, false, fs);
        case '-': return NumberText(left - right, false, fs);
        case '*': return NumberText(left * right, true, fs);
        case '/': return NumberText(left / right, true, fs);
        default: return Compare(op, left, right);
    }
}

void TEVAL::ReadNumber(Operand& operand) const {
    TNumberReading& number = operand.number;
    if (number.state != TNumberReading::State::Unread) return;
    number.value = 0;
    const std::string& text = operand.Read();
    const bool plain = IsEmptyNumber(text) || ReadPlainNumber(text, number.value);
    number.state = plain ? TNumberReading::State::Plain : TNumberReading::State::Other;
}

double TEVAL::DateOperand(const std::string& text) const { return StrToDate(text, gf.FormatSettings); }

// The operators' reading of a number: a parenthesised number keeps its sign, and
// whatever follows a blank is ignored. A text that does not read counts as 0.
double TEVAL::Val(const std::string& text) {
    double value = 0;
    if (ReadPlainNumber(text, value)) return value;
    std::string s = gf.RemoveCommas(text);
    if (s.empty()) return 0;
    if (s[0] == '(') s = s.size() > 1 ? s.substr(1, s.size() - 2) : "";
    const std::size_t blank = s.find(' ');
    if (blank != std::string::npos) s.erase(blank);
    try {
        return StrToFloat(Trim(s), gf.FormatSettings);
    } catch (const EConvertError& e) {
        gf.DoDebug().Log(gf.Kvp_logstr + "\\uParse\\Val - " + e.Message());
        return 0;
    }
}

// The common case of Val without its copies: a sign, digits and a decimal separator,
// nothing that Val would remove or cut, read as StrToFloat reads it.
bool TEVAL::ReadPlainNumber(const std::string& text, double& value) const {
    const char separator = gf.FormatSettings.DecimalSeparator;
    const std::string& thousands = gf.LocThousandSeparator;
    char plain[64];
    if (text.empty() || text.size() >= sizeof plain) return false;
    if (!thousands.empty() && text.find(thousands) != std::string::npos) return false;
    // A text of the grammar below with at most 15 digits is read at once.
    if (ReadShortDecimal(text, separator, value)) return true;
    bool digits = false, point = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            digits = true;
            plain[i] = c;
        } else if (c == separator && !point) {
            point = true;
            plain[i] = '.';
        } else if (c == '-' && i == 0) {
            plain[i] = c;
        } else {
            return false;
        }
    }
    if (!digits) return false;
    const auto [end, ec] = std::from_chars(plain, plain + text.size(), value);
    return ec == std::errc() && end == plain + text.size();
}

}  // namespace kv
