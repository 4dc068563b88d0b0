// Number texts in the form a field asks for, the tax breakup of a selection that
// answers with "++", and the evaluator's quoted-string mark taken over by a field.
//
//   FormatNumber: "1,234.5" ──no thousands separators──▶ "1234.5" ──Dec 2──▶ "1234.50"
//                 (a plain decimal padded or rounded by its digits, any other form as a double)
//   "++ target" ──rows (taxcode, basicamount, rate, formula)──▶ total, "code,amount,…"
#include <algorithm>
#include <cmath>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"
#include "transaction/uNumberColumn.h"
#include "validation/uValidate.h"
#include "validation/uValidate_dataset.h"

namespace kv {

using namespace validate;

namespace {

// Rounding goes through a 64-bit whole number. A value too large for that, once scaled
// to its decimals, has no digits left there to round (a double of 2^63 or more is whole),
// so it is kept as it is rather than failing the value's whole transaction.
double RoundedWherePossible(const TGeneralFunctions& g, double value, int Dec) {
    try {
        return g.RoundEx(value, Dec);
    } catch (const EInvalidOp&) {
        return value;
    }
}

// Of a finite value of 1 or more.
int WholeDigits(double value) { return static_cast<int>(std::log10(std::fabs(value))) + 1; }

}  // namespace

// The thousands separators go first: a text such as "1,234.50", which already has the
// field's decimals, would otherwise come back with them and read as no number later.
std::string TValidate::FormatNumber(pFld tfld, const std::string& text) {
    TGeneralFunctions& g = gf();
    const std::string& sep = g.LocDecimalSeparator;
    const int d = tfld->Dec;
    std::string s = g.RemoveCommas(text);
    if (s.empty()) {
        if (!(sdef && (sdef->quickload || sdef->QuickDataFlag))) return "";
        s = "0";
    }
    if (d == 0 && tfld->CurDec == 0) return s;
    const std::size_t p = sep.empty() ? std::string::npos : s.find(sep);
    if (p == std::string::npos) {
        if (d > 0) s.append(sep).append(static_cast<std::size_t>(d), '0');
        return s;
    }
    const std::size_t decimals = TrimmedView(std::string_view(s).substr(p + sep.size())).size();
    if (static_cast<int>(decimals) == d && tfld->Dec == tfld->CurDec) return s;
    std::string byDigits;
    if (DecimalsByDigits(s, d, byDigits)) return byDigits;
    return FixedText(s, tfld->Width, d, true);
}

// A plain decimal in the session's form, given exactly Dec decimals by its digits
// whatever its length: a double holds 15 of them, so that 1234567890123456.7 read
// through one would be stored as …56.80. False for any other text (an exponent, a
// sign other than a leading minus, blanks), which is read as a double.
bool TValidate::DecimalsByDigits(std::string_view text, int Dec, std::string& out) const {
    const TGeneralFunctions& g = gf();
    const std::string& sep = g.LocDecimalSeparator;
    if (Dec < 0 || sep.size() != 1 || g.FormatSettings.DecimalSeparator != sep[0]) return false;
    TDecimalParts parts;
    if (!SplitPlainDecimal(text, sep[0], parts)) return false;
    out = PlainDecimalRounded(parts, Dec, sep[0]);
    return true;
}

// The number in fixed-point form of Width digits of precision, its decimals cut or
// padded to Dec (none for Dec <= 0); with halfEven first rounded to Dec decimals.
// A number with more whole digits than Width is written with all of them: in exponent
// form, cut to its decimals, it would read as another, small number ("1.23E15" as
// "1.23"), whereas in full the width check refuses it.
std::string TValidate::FixedText(const std::string& text, int Width, int Dec, bool halfEven) {
    TGeneralFunctions& g = gf();
    const std::string sep = g.LocDecimalSeparator;
    const std::string number = text.find('E') == std::string::npos ? Parser->GetNumber(g.RemoveCommas(text)) : text;
    double v = StrToFloat(number, g.FormatSettings);
    if (halfEven) v = RoundedWherePossible(g, v, Dec);
    std::string s = FloatToStrF(v, TFloatFormat::ffFixed, Width, std::max(Dec, 0), g.FormatSettings);
    // One digit more, in case rounding carries into a new whole digit.
    if (s.find('E') != std::string::npos)
        s = FloatToStrF(v, TFloatFormat::ffFixed, WholeDigits(v) + 1, std::max(Dec, 0), g.FormatSettings);
    const int q = Pos(sep, s);
    if (q > 0) {
        if (Dec > 0) return s.substr(0, q - 1 + sep.size()) + g.Pad(s.substr(q - 1 + sep.size(), Dec), Dec, '0');
        return s.substr(0, q - 1);
    }
    return Dec > 0 ? s + sep + g.Pad("", Dec, '0') : s;
}

std::string TValidate::FormatNumber(const std::string& s) { return FormatNumber(fld, s); }

std::string TValidate::FormatNumber(const std::string& fieldname, const std::string& s) {
    fld = sdef->GetField(fieldname);
    return FormatNumber(fld, s);
}

void TValidate::TakeUsedQuotedStr(pFld f) {
    TGeneralFunctions& g = gf();
    if (!g.UsedQuotedStr) return;
    f->UsedQuotedStr = true;
    g.UsedQuotedStr = false;
}

void TValidate::CalculateTaxBreakup(pFld xfld, int rowno, std::string& value) { TaxBreakup(xfld, rowno, value, false); }

// The rows are those of the query that answered with the "++" value (XQuery): on the
// fast path that is the field's cached query, not its list query.
void TValidate::TaxBreakup(pFld xfld, int rowno, std::string& value, bool held) {
    if (!XQuery || RecordCount(*XQuery) < 1) return;
    TXDS& q = *XQuery;
    TGeneralFunctions& g = gf();
    q.first();
    const std::string target = Trim(g.GetNthString(Trim(ColumnText(q, 0)), 2, ' '));
    double total = 0;
    std::string breakdown;
    for (; !q.eof(); q.next()) {
        const std::string code = q.fieldbyname("taxcode")->value;
        Parser->RegisterVar("basicamount", 'n', q.fieldbyname("basicamount")->value);
        Parser->RegisterVar("rate", 'n', q.fieldbyname("rate")->value);
        const std::string formula = q.fieldbyname("formula")->value;
        Parser->Evaluate(formula);
        const std::string amount = Parser->Value;
        Parser->RegisterVar(code, 'n', amount);
        total += g.strtofloatz(amount);
        breakdown += code + "," + amount + ",";
    }
    if (!breakdown.empty()) breakdown.pop_back();
    value = FloatToStr(total, g.FormatSettings);
    if (target.empty()) return;
    if (held) {
        if (pFld f = sdef->GetField(target)) KestoSetFieldValue(f, rowno, breakdown, 0);
    } else {
        SubmitToStore(target, rowno, breakdown);
    }
}

}  // namespace kv
