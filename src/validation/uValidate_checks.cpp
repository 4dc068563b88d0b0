// The checks of a field value, in their fixed order: pattern, validate expression,
// duplicates, mandatory value, sign, width, selection. The first failing check fails
// the field with its message in ErrorStr; the sign and width checks let the later
// ones run, so that the width message is the one left when both fail. A validate
// expression may leave a warning instead (IsError false, WarningMsg). The single
// checks serve the fast import's checks too (uValidate_kesto.cpp).
//
// Also here: the field's caption for messages, message variables, and the pick-list
// filter that narrows a field query to the value in hand.
#include <algorithm>
#include <cmath>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "validation/uValidate.h"
#include "validation/uValidate_dataset.h"

namespace kv {

using namespace validate;

namespace {

bool StartsWith(const std::string& text, const std::string& head) { return text.compare(0, head.size(), head) == 0; }

// The length of the text FloatToStr writes for the magnitude of a plain decimal text,
// and the 1-based position of the separator in it (0: none), read from the digits
// without the round trip through a double: "-0012.50" is written "12.5". Past 15
// significant digits, where FloatToStr would round them or write an exponent, the
// number's own digits count, so that a long number is neither refused for its
// exponent form nor passed for its rounding. False where the written text would be an
// exponent below 0.0001 or the text is no plain decimal.
bool PlainNumberShape(std::string_view text, char separator, int& length, int& point, int& wholeDigits) {
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
    // One pass: the whole digits from the first that is not 0, and the decimals up to
    // the last that is not 0 with the zeros before their first other digit.
    std::size_t wholeCount = 0, whole = 0, decimals = 0, fraction = 0, fractionZeros = 0;
    bool inFraction = false;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            if (!inFraction) {
                ++wholeCount;
                if (c != '0' || whole > 0) ++whole;
            } else {
                ++decimals;
                if (c != '0') {
                    if (fraction == 0) fractionZeros = decimals - 1;
                    fraction = decimals;
                }
            }
        } else if (c == separator && !inFraction) {
            inFraction = true;
        } else {
            return false;
        }
    }
    if (wholeCount == 0 && decimals == 0) return false;
    const std::size_t zeros = whole == 0 && fraction > 0 ? fractionZeros : 0;
    if (zeros > 3) return false;
    const int wholeLength = std::max(static_cast<int>(whole), 1);
    point = fraction == 0 ? 0 : wholeLength + 1;
    length = wholeLength + (fraction == 0 ? 0 : 1 + static_cast<int>(fraction));
    wholeDigits = static_cast<int>(whole);
    return true;
}

// False for a text that no emptiness test takes for empty: without blanks around it,
// it is empty only as "", "null" or a date's empty mask, and the last two have four
// characters.
bool MayBeEmptyText(const std::string& value) {
    return value.size() <= 4 || static_cast<unsigned char>(value.front()) <= ' ' ||
           static_cast<unsigned char>(value.back()) <= ' ';
}

// The caption of a grid row's field, "<caption> Row <row> ", made at its size: it is
// made for every field of every imported row.
void RowCaption(const std::string& caption, int row, std::string& result) {
    const TDigits digits(row);
    result.clear();
    result.reserve(caption.size() + 6 + digits.View().size());
    result.append(caption).append(" Row ").append(digits.View()).push_back(' ');
}

}  // namespace

bool TValidate::CaptionNamesParentRow(const TFld& f) const {
    return f.AsGrid && sdef && f.FrameNo >= 1 && f.FrameNo <= static_cast<int>(sdef->frames.size()) &&
           sdef->frames[f.FrameNo - 1]->Popup;
}

void TValidate::GetFieldCaption(pFld f, int row, std::string& result) {
    const bool popup = CaptionNamesParentRow(*f);
    if (f->AsGrid && !popup)
        RowCaption(f->Caption.empty() ? f->Hint : f->Caption, row, result);
    else
        result = f->Caption.empty() ? f->Hint : f->Caption;
    // A caption's "~" stands for a blank; a hint is taken as it is.
    std::replace(result.begin(), result.begin() + static_cast<std::ptrdiff_t>(f->Caption.size()), '~', ' ');
    if (popup)
        result += " Parent Row " + Parser->GetVarValue("activeprow") + ", Popgrid Row " + IntToStr(ActualRowNo) + " ";
}

TValidate::TCheckCaption::TCheckCaption(TValidate& owner, pFld f, int row) : fOwner(owner), fField(f), fRow(row) {
    if (owner.CaptionNamesParentRow(*f)) Text();
}

const std::string& TValidate::TCheckCaption::Text() const {
    if (!fMade) fOwner.GetFieldCaption(fField, fRow, fText);
    fMade = true;
    return fText;
}

void TValidate::GetVarMessage(const std::string& text, int row, std::string& result) {
    std::string caption;
    GetFieldCaption(fld, row, caption);
    if (StartsWith(text, "--")) {
        DeleteRowOnError = true;
        result = caption + " " + text.substr(2);
    } else {
        result = caption + " " + text;
    }
}

// The custom message of a message variable when it holds one, else the fallback.
std::string TValidate::Expanded(const std::string& variable, int row, const std::string& fallback) {
    const std::string text = Parser->GetVarValue(variable + fld->FieldName);
    if (text.empty()) return fallback;
    std::string message;
    GetVarMessage(text, row, message);
    return message;
}

std::string TValidate::InvalidSelection(pFld f, const std::string& value, int row) {
    std::string caption;
    GetFieldCaption(f, row, caption);
    return "Invalid selection \"" + value + "\" in " + caption;
}

void TValidate::StartCheck() {
    IsError = true;
    DeleteRowOnError = false;
    WarningMsg.clear();
}

bool TValidate::CheckPattern(const TCheckCaption& caption) {
    if (fld->Pattern.empty() || FieldValue.empty() || gf().CheckMatch(fld->Pattern, FieldValue)) return true;
    ErrorStr = "The value in " + caption.Text() + " should be in this format " + fld->Pattern;
    return false;
}

// A text beginning with "_" is a warning: the field passes and the checks go on.
bool TValidate::CheckValidateExpression(const TCheckCaption& caption) {
    if (fld->ValExprn < 0) return true;
    if (Tracing()) Trace("Evaluating - " + fld->cvalexp);
    Parser->EvalPrepared(fld->ValExprn);
    const std::string v = Parser->Value;
    if (v.empty() || SameText(v, "t")) return true;
    if (StartsWith(v, "_")) {
        IsError = false;
        WarningMsg = caption.Text() + " " + v.substr(1);
        return true;
    }
    if (SameText(v, "f")) {
        ErrorStr = "Invalid input in " + caption.Text();
    } else if (StartsWith(v, "--")) {
        ErrorStr = caption.Text() + v.substr(2);
        DeleteRowOnError = true;
    } else {
        ErrorStr = caption.Text() + v;
    }
    return false;
}

bool TValidate::CheckNoDuplicate(const TCheckCaption& caption, int RowNo, TRowTest uniqueInGrid,
                                 TRowTest duplicateStored) {
    if (!fld->NoDuplicate) return true;
    const char duplicate[] = "Duplicate values are not allowed in ";
    if (fld->AsGrid && !FieldValue.empty() && !(this->*uniqueInGrid)(RowNo)) {
        ErrorStr = Expanded("OnDuplicate_", RowNo, duplicate + caption.Text());
        return false;
    }
    if (!fld->AsGrid && (this->*duplicateStored)(RowNo)) {
        ErrorStr = duplicate + caption.Text();
        return false;
    }
    return true;
}

bool TValidate::CheckMandatory(const TCheckCaption& caption, int RowNo, const TPlainNumber* number) {
    if (fld->Empty) return true;
    // A plain number is never an empty text: it is empty when it is zero.
    const bool empty = number && number->plain ? number->zero
                                                : (IsType(fld->DataType, 'n') && gf().strtofloatz(FieldValue) == 0) ||
                                                      (MayBeEmptyText(FieldValue) &&
                                                       gf().IsEmptyValue(FieldValue, LowerCase(fld->DataType)) == "T");
    if (!empty) return true;
    const std::string message = caption.Text() + " cannot be left empty.";
    ErrorStr = fld->AsGrid ? Expanded("OnEmpty_", RowNo, message) : message;
    return false;
}

bool TValidate::CheckSign(const TCheckCaption& caption, int RowNo, const TPlainNumber* number) {
    if (!fld->OnlyPositive || LowerCase(fld->DataType) != "n") return true;
    if (number && number->plain ? !number->negative : gf().strtofloatz(FieldValue) >= 0) return true;
    ErrorStr = Expanded("OnNegative_", RowNo, caption.Text() + " cannot be negative");
    return false;
}

bool TValidate::CheckField(int RowNo) {
    bool result = true;
    StartCheck();
    if (!Validation || Loading) return true;
    const std::string& value = FieldValue;
    const TCheckCaption caption(*this, fld, RowNo);

    if (!CheckPattern(caption) || !CheckValidateExpression(caption)) return false;
    if (!CheckNoDuplicate(caption, RowNo, &TValidate::CheckGridDuplicate, &TValidate::CheckDuplicate)) return false;
    if (!CheckMandatory(caption, RowNo)) return false;
    if (!CheckSign(caption, RowNo)) result = false;
    if (!fld->Tablename.empty() && !CheckWidth()) {
        result = false;
        ErrorStr = caption.Text() + " : value exceeds defined width";
    }
    if (fld->QSelect && IsOpen(*fld->QSelect) && !value.empty() && !CheckSelection(RowNo)) return false;
    return result;
}

bool TValidate::CheckSelection(int RowNo) {
    if (fld->txtSelection) return ValidatePickList(fld, FieldValue, RowNo);
    return fld->ModeofEntry != "select" || SelectionHolds(*fld->QSelect, fld->searchcol, RowNo, false);
}

// The value counts by its digits as given: before the separator at most Width, after it
// at most Dec. Rounding it to the field's decimals first would let 1.234 pass a field of
// two decimals, and the digits beyond them would be lost without a word.
bool TValidate::CheckWidth() { return CheckWidthOf(false); }

bool TValidate::CheckHeldWidth() { return CheckWidthOf(IsType(fld->DataType, 'n') && !fld->SourceKey); }

// `inColumn`: the number must also fit the field's column, which the digits read for
// the width answer without a second reading where the text is a plain decimal the
// script would write as it stands.
bool TValidate::CheckWidthOf(bool inColumn) {
    if (fld->ComponentType == "cl") return !inColumn || NumberFitsColumn(FieldValue);
    // A text counts no more UTF-16 units than it has bytes.
    if (IsType(fld->DataType, 'c'))
        return static_cast<int>(FieldValue.size()) <= fld->Width || Utf16Length(TrimmedView(FieldValue)) <= fld->Width;
    if (!IsType(fld->DataType, 'n')) return true;
    const TGeneralFunctions& g = gf();
    // The value as read: without thousands separators and blanks at its ends.
    const std::string& sep = g.LocDecimalSeparator;
    std::string read;
    const bool separated =
        !g.LocThousandSeparator.empty() && FieldValue.find(g.LocThousandSeparator) != std::string::npos;
    if (separated) read = g.RemoveCommas(FieldValue);
    std::string_view v = TrimmedView(separated ? read : FieldValue);
    const char separator = g.FormatSettings.DecimalSeparator;
    int L = 0, P = 0, whole = -1;
    if (v.empty() || sep.size() != 1 || sep[0] != separator || !PlainNumberShape(v, separator, L, P, whole)) {
        whole = -1;
        if (!v.empty()) {
            read = FloatToStr(std::fabs(StrToFloat(std::string(v), g.FormatSettings)), g.FormatSettings);
            v = read;
        }
        L = static_cast<int>(v.size());
        const std::size_t at = sep.empty() ? std::string_view::npos : v.find(sep);
        P = at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
    }
    bool fits = true;
    if (fld->Dec == 0) {
        fits = P == 0 && L <= fld->Width;
    } else {
        if (P == 0) P = L + 1;
        fits = P - 1 <= fld->Width && L - P <= fld->Dec;
    }
    if (!fits || !inColumn) return fits;
    if (fld->Width <= 0) return NumberFitsColumn(FieldValue);
    // Within the width the value has no more decimals than the column: rounding leaves
    // it as it is, and it fits when its whole digits leave room for them.
    if (whole >= 0 && v == FieldValue && fld->Dec >= 0 && fld->Dec <= fld->Width)
        return whole <= fld->Width - fld->Dec;
    return NumberFitsColumn(FieldValue);
}

// ---- Pick-list filter

void TValidate::EscapeFilterColons(const std::string& text, std::string& result) {
    result = text;
    if (std::count(text.begin(), text.end(), '"') % 2 == 0) return;
    const std::size_t lastQuote = text.rfind('"');
    std::string tail;
    for (std::size_t i = lastQuote + 1; i < text.size(); ++i)
        tail += text[i] == ':' ? std::string("::") : std::string(1, text[i]);
    result = text.substr(0, lastQuote + 1) + tail;
}

void TValidate::ApplyDynamicFilter(const std::string& SQL, const std::string& value, std::string& result, int ColPos,
                                   const TStringList& ColList) {
    result = SQL;
    if (LowerCase(SQL).find("dynamicfilter") == std::string::npos) return;
    std::string filterValue = value;
    if (value.find('"') != std::string::npos && value.find(':') != std::string::npos)
        EscapeFilterColons(value, filterValue);
    Parser->RegisterVar("kvp_dynamicfilter", 'c', filterValue);
    const std::string lower = LowerCase(SQL);
    std::string out;
    std::size_t headStart = 0;
    for (int k = 0;; ++k) {
        const std::size_t macro = lower.find("{dynamicfilter", headStart);
        if (macro == std::string::npos) break;
        const std::size_t close = lower.find('}', macro);
        if (close == std::string::npos) break;
        const std::string head = lower.substr(headStart, macro - headStart);
        const std::string column = k < ColList.Count() ? gf().GetNthString(ColList[k], ColPos) : "";
        const std::string condition = gf().SQLLower + "(" + column + ")=" + gf().SQLLower + "( :kvp_dynamicfilter )";
        out += SQL.substr(headStart, macro - headStart);
        out += (head.find("where") != std::string::npos ? " and " : " where ") + condition;
        headStart = close + 1;
    }
    result = out + SQL.substr(headStart);
}

}  // namespace kv
