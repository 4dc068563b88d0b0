// Fast import, one field of one row at a time. The values of the transaction are held
// by the structure definition (sdef), not by a data store: a field's value is loaded
// from sdef, computed by the entry procedure bound to the field, formatted, written
// back into sdef and the evaluator, and checked.
//
//   sdef ──KestoLoadFieldValue──▶ FieldValue, IdValue   (a placeholder word: left as it is)
//        ──no number in a numeric field (thousands separators that group no digits
//          included)──▶ "<v> is invalid number.", "0" held
//        ──EnterFieldProc──▶ (a computed "1E15": plain digits) FormatNumber
//        ──KestoSetFieldValue──▶ sdef, evaluator
//        ──KestoCheckField: number, date, pattern, validate expression, duplicates
//          (grid rows, stored records, the job's kept values), mandatory, sign, width,
//          selection
//   (stored records: a new record's text may already have been looked up with its
//    batch of rows, KestoStoredTexts; otherwise one query)
//
// The script's statements read numbers and dates with exactly the tests used here,
// so a value that passes the checks can always be written. A failing check may leave
// a replacement ("0", "", the value cut to the width, "Invalid item") in sdef: with
// errors allowed the transaction is stored with it. A replacement that its column
// cannot take (no number in a numeric field, too wide for the column), and a number too
// wide for its field, are held as null instead, so that one refused value never keeps
// its row, or the rows posted with it, out of the database, nor is stored as another
// number; a value held as null is not checked again.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"
#include "transaction/uNumberColumn.h"
#include "validation/uValidate.h"
#include "validation/uValidate_dataset.h"

namespace kv {

using namespace validate;

namespace {

const char kNumberChars[] = "-0123456789.";
const char kInvalidItem[] = "Invalid item";

// Gen-map posting holds these words in target fields until the store writes the row
// and puts the source, parent or primary record id in their place.
bool IsPlaceholder(const std::string& value) {
    return value.size() >= 14 && value.size() <= 15 &&
           (SameText(value, "sourcerecordid") || SameText(value, "parentrecordid") ||
            SameText(value, "primaryrecordid"));
}

bool InPopupFrame(const TStructDef& sd, const TFld& f) {
    return f.FrameNo >= 1 && f.FrameNo <= static_cast<int>(sd.frames.size()) && sd.frames[f.FrameNo - 1]->Popup;
}

std::string IdSuffix(TRecordId id) { return id > 0 ? " Id = " + IntToStr(id) : ""; }

// The whole digits of a plain decimal literal "[-]digits[.digits]" once rounded to
// `decimals` places, halves away from zero (9.995 to two places has two: 10.00), read
// from its digits so that none is lost; nothing for a literal of any other shape.
std::optional<int> RoundedWholeDigits(std::string_view literal, int decimals) {
    if (!literal.empty() && literal[0] == '-') literal.remove_prefix(1);
    const std::size_t point = literal.find('.');
    const std::string_view whole = literal.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : literal.substr(point + 1);
    if (whole.empty() || decimals < 0) return std::nullopt;
    for (const std::string_view part : {whole, fraction})
        for (const char c : part)
            if (c < '0' || c > '9') return std::nullopt;
    const std::size_t first = whole.find_first_not_of('0');
    const int digits = first == std::string_view::npos ? 0 : static_cast<int>(whole.size() - first);
    const auto kept = static_cast<std::size_t>(decimals);
    if (fraction.size() <= kept || fraction[kept] < '5') return digits;
    // Rounding up carries into a new whole digit only through nines.
    const std::string_view significant = first == std::string_view::npos ? std::string_view() : whole.substr(first);
    const bool nines = significant.find_first_not_of('9') == std::string_view::npos &&
                       fraction.substr(0, kept).find_first_not_of('9') == std::string_view::npos;
    return nines ? digits + 1 : digits;
}

// Whether the thousands separators of a number text stand where a grouping puts them:
// the first group has one to three digits, every later group before the decimal
// separator two or three (the lakh grouping "1,00,000" has twos), the last exactly three,
// and none follows the decimal separator. A text without them passes. Dropped
// elsewhere, "12,50" (a decimal comma) would read as 1250 and "1,2,3" as 123.
bool SeparatorsGroupDigits(std::string_view value, std::string_view thousands, std::string_view decimal) {
    if (thousands.empty() || value.find(thousands) == std::string_view::npos) return true;
    if (value[0] == '-') value.remove_prefix(1);
    const std::size_t point = decimal.empty() || decimal == thousands ? std::string_view::npos : value.find(decimal);
    if (point != std::string_view::npos) {
        if (value.find(thousands, point) != std::string_view::npos) return false;
        value = value.substr(0, point);
    }
    for (std::size_t start = 0, group = 0;; ++group) {
        const std::size_t end = value.find(thousands, start);
        const std::string_view digits = value.substr(start, end == std::string_view::npos ? end : end - start);
        if (digits.find_first_not_of("0123456789") != std::string_view::npos) return false;
        if (end == std::string_view::npos) return digits.size() == 3;
        if (digits.size() > 3 || digits.size() < (group == 0 ? 1u : 2u)) return false;
        start = end + thousands.size();
    }
}

// A number in exponent form ("1E15", "-2.5E-7"; `point` its decimal separator) in plain
// digits with the same separator ("1000000000000000", "-0.00000025"); false, and `out`
// untouched, for any other text. The digits are the text's own: a computed value keeps
// the digits it was written with.
bool ExponentInPlainDigits(std::string_view text, char point, std::string& out) {
    const std::size_t e = text.find_first_of("eE");
    if (e == std::string_view::npos) return false;
    TDecimalParts mantissa;
    if (!SplitPlainDecimal(text.substr(0, e), point, mantissa)) return false;
    std::string_view power = text.substr(e + 1);
    const bool down = !power.empty() && power[0] == '-';
    if (!power.empty() && (power[0] == '-' || power[0] == '+')) power.remove_prefix(1);
    // A double ends short of 10 to the power 400: what goes beyond is no computed number.
    if (power.empty() || power.size() > 3 || power.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    const long shift = (down ? -1 : 1) * std::stol(std::string(power));
    std::string digits = std::string(mantissa.whole) + std::string(mantissa.fraction);
    long at = static_cast<long>(mantissa.whole.size()) + shift;  // where the point goes
    if (at > static_cast<long>(digits.size())) digits.append(static_cast<std::size_t>(at) - digits.size(), '0');
    if (at < 1) {
        digits.insert(0, static_cast<std::size_t>(1 - at), '0');
        at = 1;
    }
    const auto split = static_cast<std::size_t>(at);
    std::string whole = digits.substr(0, split), fraction = digits.substr(split);
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
    fraction.erase(fraction.find_last_not_of('0') + 1);
    const bool zero = whole == "0" && fraction.empty();
    out = (mantissa.negative && !zero ? "-" : "") + whole + (fraction.empty() ? "" : point + fraction);
    return true;
}

}  // namespace

// ---- Value tests, as the script's statements read values

bool TValidate::IsNumberText(const std::string& value) const {
    const TGeneralFunctions& g = gf();
    return g.IsSqlNumber(g.RemoveCommas(value));
}

bool TValidate::IsDateText(const std::string& value) const {
    TDateTime date = 0;
    return TryStrToDateTime(value, date, gf().FormatSettings);
}

// A text that is no number is data, not an empty value.
bool TValidate::IsZeroNumber(const std::string& value) const {
    const std::string text = Trim(value);
    if (text.empty()) return true;
    const TGeneralFunctions& g = gf();
    double number = 0;
    return TryStrToFloat(g.RemoveCommas(text), number, g.FormatSettings) && number == 0;
}

// One pass over the text: "[-]digits[.digits]", digits on both sides of a point.
TPlainNumber TValidate::ReadPlainNumber(const std::string& value) const {
    TPlainNumber number;
    const TGeneralFunctions& g = gf();
    // Short, so that no reading of it could fail for its size; in the session's form.
    if (value.empty() || value.size() > 30 || g.LocDecimalSeparator.size() != 1 || g.LocDecimalSeparator[0] != '.' ||
        g.FormatSettings.DecimalSeparator != '.')
        return number;
    const bool negative = value[0] == '-';
    std::size_t whole = 0, fraction = 0;
    bool point = false, zero = true;
    for (std::size_t i = negative ? 1 : 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c >= '0' && c <= '9') {
            ++(point ? fraction : whole);
            zero = zero && c == '0';
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return number;
        }
    }
    if (whole == 0 || (point && fraction == 0)) return number;
    // Only a thousands separator that begins with a digit, a minus sign or a point could
    // be among those characters.
    const std::string& thousands = g.LocThousandSeparator;
    const char lead = thousands.empty() ? 'x' : thousands[0];
    if (((lead >= '0' && lead <= '9') || lead == '-' || lead == '.') && value.find(thousands) != std::string::npos)
        return number;
    number.plain = true;
    number.zero = zero;
    number.negative = negative && !zero;
    return number;
}

// The character test first, on the trimmed value without its thousands separators,
// which must group its digits.
bool TValidate::IsNumberOfChars(const std::string& value) {
    const TGeneralFunctions& g = gf();
    return HasOnlyChars(g.RemoveCommas(value), kNumberChars) &&
           SeparatorsGroupDigits(TrimmedView(value), g.LocThousandSeparator, g.LocDecimalSeparator) &&
           IsNumberText(value);
}

bool TValidate::HasOnlyChars(const std::string& value, const std::string& set) {
    for (char c : LowerCase(Trim(value)))
        if (set.find(c) == std::string::npos) return false;
    return true;
}

bool TValidate::RefuseHeldValue(int RowNo, const std::string& message, const std::string& replacement) {
    ErrorStr = message;
    HoldStandIn(RowNo, replacement);
    return false;
}

void TValidate::HoldStandIn(int RowNo, const std::string& standIn) {
    FieldValue = standIn;
    const bool fits = StandInFits(standIn);
    KestoSetFieldValue(fld, RowNo, fits ? standIn : "", IdValue);
    if (!fits) sdef->HoldNull(fld, RowNo);
}

// The column of a field is as wide as the field: Width characters, or a number of
// Width digits of which Dec are decimals. An empty number stands for none: it is held
// as null, never as 0.
bool TValidate::StandInFits(const std::string& standIn) const {
    if (fld->SourceKey) return true;
    const std::string type = LowerCase(fld->DataType);
    if (standIn.empty()) return type != "n";
    if (type == "d") return IsDateText(standIn);
    if (type == "c") return fld->Width <= 0 || Utf16Length(standIn) <= fld->Width;
    return type != "n" || NumberFitsColumn(standIn);
}

// The width check counts up to Width digits before the separator, but Dec of the
// column's Width digits are decimals: a number with more than Width - Dec whole digits
// would be refused by the database when the script posts it, with the whole script.
// A plain decimal is read by its digits, any other number (an exponent) as a double.
bool TValidate::NumberFitsColumn(const std::string& value) const {
    std::string literal;
    if (!gf().TrySqlNumber(gf().RemoveCommas(value), literal)) return false;
    if (fld->Width <= 0) return true;
    if (const std::optional<int> whole = RoundedWholeDigits(literal, fld->Dec)) return *whole <= fld->Width - fld->Dec;
    const double scale = std::pow(10.0, fld->Dec);
    const double rounded = std::round(std::fabs(std::strtod(literal.c_str(), nullptr)) * scale) / scale;
    return rounded < std::pow(10.0, fld->Width - fld->Dec);
}

// ---- Loading, registering and preparing

// The value of the structure's field of the name of `f` (as a rule `f` itself).
void TValidate::KestoLoadFieldValue(pFld f, int RowNo) {
    ZeroValue = true;
    FieldIndex = sdef->NamedFieldIndex(f);
    sdef->ReadFieldValue(FieldIndex < 0 ? nullptr : sdef->flds[FieldIndex].get(), RowNo, FieldValue, IdValue);
}

// Each field of a row registers its row again: the evaluator is written only when it
// holds another row (or the variable is no longer where it was registered).
void TValidate::RegisterActiveRow(int RowNo) {
    const TDigits digits(RowNo);
    const std::string_view row = digits.View();
    if (HoldsActiveRow(row)) return;
    fActiveRowAt = Parser->RegisterVarAt(fActiveRowAt, "activerow", 'n', std::string(row));
}

// What registering the row's digits would leave: the digits as they are (a thousands
// separator among them would be dropped) and the variable marked as not registered empty.
bool TValidate::HoldsActiveRow(std::string_view row) const {
    const std::vector<std::string>& values = Parser->ValueList.Items();
    const std::vector<std::string>& names = Parser->Varlist.Items();
    const auto at = static_cast<std::size_t>(fActiveRowAt);
    if (fActiveRowAt < 0 || at >= values.size() || at >= names.size() || at >= Parser->ZeroValue.size() ||
        values[at] != row || Parser->ZeroValue[at] != 'T' || std::string_view(names[at]) != "activerow")
        return false;
    const std::string& thousands = Parser->Session().LocThousandSeparator;
    // The row's text is digits and perhaps a minus sign.
    if (thousands.empty() || ((thousands[0] < '0' || thousands[0] > '9') && thousands[0] != '-')) return true;
    return row.find(thousands) == std::string_view::npos;
}

void TValidate::KestoRegRow(int FrameNo, int RowNo) {
    RegisterActiveRow(RowNo);
    const TFrm& frame = *sdef->frames.at(FrameNo - 1);
    for (int i = frame.StartIndex; frame.StartIndex >= 0 && i < frame.StartIndex + frame.FieldCount; ++i) {
        const pFld f = sdef->flds[i].get();
        RegisterFieldVar(f, sdef->GetFieldValue(f, RowNo));
    }
}

bool TValidate::KestoPrepareField(pFld tfld, int RowNo) { return PrepareHeld(tfld, RowNo, false); }

bool TValidate::KestoPrepareField(const std::string& fname, int RowNo) {
    ErrorStr.clear();
    const pFld f = sdef->GetField(fname);
    return f && PrepareHeld(f, RowNo, true);
}

// `byName`: the preparation asked for by field name, which neither traces nor names
// the field in hand for the error reports, and leaves placeholder words to the checks.
bool TValidate::PrepareHeld(pFld tfld, int RowNo, bool byName) {
    AutoVal = false;
    fld = tfld;
    if (!fld->AsGrid) RowNo = 1;
    KestoLoadFieldValue(fld, RowNo);
    if (!byName && IsPlaceholder(FieldValue)) return true;
    // A value refused earlier and held as null was reported then: made 0 and checked
    // again, it would be reported once more as a value the file never held.
    if (sdef->IsFieldNull(*fld, RowNo)) return true;
    const bool tracing = !byName && Tracing();
    std::string loaded;
    if (tracing) loaded = FieldValue;
    const bool number = IsType(fld->DataType, 'n');
    if (number && TrimmedView(FieldValue).size() != FieldValue.size()) FieldValue = Trim(FieldValue);
    const TPlainNumber given = number ? ReadPlainNumber(FieldValue) : TPlainNumber{};
    const bool FieldEmpty = number ? (given.plain ? given.zero : IsZeroNumber(FieldValue)) : FieldValue.empty();
    if (tracing) Trace(fld->FieldName + " = " + Shown(fld->FieldName, FieldValue) + IdSuffix(IdValue));
    const bool popup = byName ? fld->PopIndex > 0 : InPopupFrame(*sdef, *fld);
    RegisterActiveRow(popup ? ActualRowNo : RowNo);
    RegisterFieldVar(fld, FieldValue);
    if (fld->SourceKey) Parser->RegisterVar("id_" + fld->FieldName, 'n', IntToStr(IdValue));
    if (!byName) {
        error_fieldname = fld->FieldName;
        error_value = FieldValue;
    }
    // Whatever the field before left behind belongs to it, not to this one.
    ErrorStr.clear();
    StartCheck();
    const bool numberGiven = number && !IsBlankText(FieldValue);
    // Refused as the file gives it: formatted first, it would be quoted with decimals it
    // never had ("1e3.00").
    if (numberGiven && !given.plain && !IsNumberOfChars(FieldValue))
        return RefuseHeldValue(RowNo, FieldValue + " is invalid number.", "0");
    // Most entry procedures leave the value as it came: then it need not be read again.
    const std::string provenNumber = numberGiven ? FieldValue : "";

    if (fld->EnterFieldProc) fld->EnterFieldProc(RowNo, FieldEmpty);
    const std::string entryError = ErrorStr;
    const bool asGiven = numberGiven && FieldValue == provenNumber;
    if (number) {
        if (IsBlankText(FieldValue)) FieldValue = "0";
        // A computed number of 10 to the power 15 or more, or a tiny one, comes in exponent
        // form ("1E15"): it is stored as computed, in plain digits.
        else if (!asGiven) ExponentInPlainDigits(FieldValue, gf().FormatSettings.DecimalSeparator, FieldValue);
        // A computed value is as a rule a plain number, which every number test takes.
        if (asGiven || ReadPlainNumber(FieldValue).plain || IsNumberText(FieldValue))
            FieldValue = FormatNumber(FieldValue);
    }
    KestoSetFieldValue(fld, RowNo, FieldValue, IdValue);
    if (tracing && FieldValue != loaded)
        Trace(fld->FieldName + " after validation = " + Shown(fld->FieldName, FieldValue) + IdSuffix(IdValue));
    // A message on the number quotes it as the file gave it, not as it was formatted.
    if (asGiven && FieldValue != provenNumber) fQuotedNumber = provenNumber;
    const bool passed = KestoCheckField(RowNo, FieldEmpty);
    fQuotedNumber.clear();
    if (entryError.empty()) return passed;
    // The procedure found no value for the field (not in its list, no query, no link
    // field, no automatic number): that stands, whatever the checks made of the rest.
    ErrorStr = entryError;
    IsError = true;
    WarningMsg.clear();
    return false;
}

// ---- Checks

bool TValidate::KestoCheckField(int RowNo, bool FieldEmpty) {
    bool result = true;
    StartCheck();
    if (!Validation || Loading) return true;
    const bool numeric = IsType(fld->DataType, 'n');
    const TCheckCaption caption(*this, fld, RowNo);

    const TPlainNumber number = numeric ? ReadPlainNumber(FieldValue) : TPlainNumber{};
    const std::string& quoted = fQuotedNumber.empty() ? FieldValue : fQuotedNumber;
    if (numeric && !number.plain && !IsBlankText(FieldValue) && !IsNumberOfChars(FieldValue))
        return RefuseHeldValue(RowNo, quoted + " is invalid number.", "0");
    if (IsType(fld->DataType, 'd') && !FieldValue.empty() && !IsDateText(FieldValue))
        return RefuseHeldValue(RowNo, FieldValue + " is invalid date.", "");
    if (!CheckPattern(caption) || !CheckValidateExpression(caption)) return false;
    if (!CheckNoDuplicate(caption, RowNo, &TValidate::KestoIsUniqueInGrid, &TValidate::KestoCheckDuplicate))
        return false;
    if (!CheckMandatory(caption, RowNo, &number)) return false;
    if (!CheckSign(caption, RowNo, &number)) result = false;
    // A number cut to the width would be stored as another number: it is held as null.
    if (!fld->Tablename.empty() && !CheckHeldWidth())
        return RefuseHeldValue(RowNo, caption.Text() + " : value exceeds defined width. Actual Data : " + quoted,
                               numeric ? std::string() : LeftChars(FieldValue, fld->Width));
    if (!CheckHeldSelection(RowNo, FieldEmpty)) return false;
    return result;
}

bool TValidate::CheckHeldSelection(int RowNo, bool FieldEmpty) {
    if (FieldValue.empty() || IsZeroOfNumber()) return true;
    if (fld->txtSelection && fld->QSelect && IsOpen(*fld->QSelect))
        return KestoReopenPickList(fld, FieldValue, FieldEmpty, RowNo);
    if (fld->ModeofEntry != "select" || !fld->KestoQuery || !IsOpen(*fld->KestoQuery)) return true;
    if (SelectionHolds(*fld->KestoQuery, fld->searchcol, RowNo, false)) return true;
    // The entry procedure sees the refused value once more; its verdict on it does not
    // replace the message that names the item not in the list.
    const std::string message = ErrorStr;
    auto enter = [&] {
        if (fld->EnterFieldProc) fld->EnterFieldProc(RowNo, FieldEmpty);
    };
    if (!fld->CommaSelection) enter();
    FieldValue = kInvalidItem;
    if (fld->CommaSelection) enter();
    HoldStandIn(RowNo, kInvalidItem);
    ErrorStr = message;
    return false;
}

bool TValidate::KestoIsUniqueInGrid(int RowNo) {
    const std::string row = IntToStr(RowNo), value = LowerCase(Trim(FieldValue));
    for (int i = 0; i < fld->FieldValList.Count(); ++i)
        if (fld->FieldValList.Names(i) != row && LowerCase(Trim(fld->FieldValList.ValueFromIndex(i))) == value)
            return false;
    return true;
}

// The job's kept values first: the database does not hold them until the workers'
// scripts run.
bool TValidate::KestoCheckDuplicate(int RowNo) {
    if (!TakesStoredDuplicateCheck(*fld) || EmptyTextSkipsStoredCheck(*fld, FieldValue)) return false;
    const std::string field = UniqueFieldName(fld);
    std::string key;
    if (JobUniqueValues && UniqueKey(fld, FieldValue, IdValue, key) &&
        JobUniqueValues->HeldByOther(field, key, sdef->GetRecordId(fld, RowNo)))
        return true;
    const bool storedBefore = sdef->LastSavedRecordid != 0;
    TRecordId own = storedBefore ? sdef->GetParentDocId(fld->FrameNo, RowNo) : 0;
    if (!storedBefore && KestoUpdatedRecord) own = KestoUpdatedRecord(fld->Tablename);
    // "<field>\n<value>\n<id>\n" and "stored <own record>" or "new", made in one piece.
    const TDigits id(IdValue), ownDigits(own);
    std::string asked;
    asked.reserve(field.size() + FieldValue.size() + id.View().size() + ownDigits.View().size() + 10);
    asked.append(field).append(1, '\n').append(FieldValue).append(1, '\n').append(id.View()).append(1, '\n');
    if (own != 0 || storedBefore)
        asked.append("stored ").append(ownDigits.View());
    else
        asked.append("new");
    if (KestoFoundUnique && KestoFoundUnique->count(asked)) return false;
    std::optional<bool> known;
    if (KestoStoredTexts && own == 0 && !storedBefore && IdValue == 0 && SameText(fld->DataType, "c")) {
        const auto ahead =
            KestoStoredTexts->find(KestoStoredTextKey(sdef->companyname + fld->Tablename, fld->FieldName, FieldValue));
        if (ahead != KestoStoredTexts->end()) known = ahead->second;
    }
    const bool duplicate =
        known ? *known : DuplicateInTable(RowNo, sdef->companyname, own != 0 || storedBefore, own);
    if (!duplicate && KestoFoundUnique) KestoFoundUnique->insert(asked);
    return duplicate;
}

int TValidate::KestoRowState(int FrameNo, int RowNo) {
    if (Parser->GetVarValue("onsave") == "l") return 1;
    const TFrm& frame = *sdef->frames.at(FrameNo - 1);
    bool empty = true, missingMandatory = false;
    for (int i = frame.StartIndex; frame.StartIndex >= 0 && i < frame.StartIndex + frame.FieldCount; ++i) {
        const pFld f = sdef->flds[i].get();
        const std::string value = sdef->GetFieldValue(f, RowNo);
        const bool blank = value.empty() || (LowerCase(f->DataType) == "n" && IsZeroNumber(value));
        if (!blank)
            empty = false;
        else if (!f->Empty)
            missingMandatory = true;
    }
    const pFld valid = sdef->GetField("validrow" + IntToStr(FrameNo));
    if (valid && UpperCase(sdef->GetFieldValue(valid, RowNo)) == "F") empty = true;
    return empty ? 0 : missingMandatory ? -1 : 1;
}

// ---- The job's kept values

std::string TValidate::UniqueFieldName(pFld f) const { return sdef->Transid + "/" + f->FieldName; }

// Compared as the check of the stored records compares: text trimmed and without case,
// or by the selected record's id; numbers by their value (a plain decimal by its exact
// digits, "1.50" as "1.5") and dates by theirs.
bool TValidate::UniqueKey(pFld f, const std::string& value, TRecordId id, std::string& key) {
    if (IsBlankText(value) || IsPlaceholder(value)) return false;
    const TFormatSettings& fs = gf().FormatSettings;
    if (IsType(f->DataType, 'c')) {
        key = id != 0 ? "id:" + IntToStr(id) : "text:" + LowerCase(Trim(value));
        return true;
    }
    if (IsType(f->DataType, 'n')) {
        // By its exact digits: past 15 digits a double makes two numbers one.
        const std::string read = gf().RemoveCommas(Trim(value));
        std::string literal, digits;
        if (gf().TrySqlNumber(read, literal) && PlainDecimalToStr(literal, '.', digits)) {
            key = "number:" + digits;
            return true;
        }
        double number = 0;
        if (!TryStrToFloat(read, number, fs)) return false;
        key = "number:" + FloatToStr(number, fs);
        return true;
    }
    TDateTime date = 0;
    if (!TryStrToDateTime(value, date, fs)) return false;
    key = "date:" + FloatToStr(date, fs);
    return true;
}

std::string TValidate::KestoKeepUniqueValues() {
    if (!JobUniqueValues) return "";
    std::vector<TJobUniqueValues::TValue> values;
    std::vector<pFld> fields;
    for (const auto& owned : sdef->flds) {
        const pFld f = owned.get();
        std::string key;
        if (f->AsGrid || !f->NoDuplicate || !TakesStoredDuplicateCheck(*f) ||
            !UniqueKey(f, sdef->GetFieldValue(f, 1), sdef->GetIDValue(f, 1), key))
            continue;
        values.push_back({UniqueFieldName(f), key, sdef->GetRecordId(f, 1)});
        fields.push_back(f);
    }
    const std::string held = JobUniqueValues->Keep(values);
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i].Field != held) continue;
        std::string caption;
        GetFieldCaption(fields[i], 1, caption);
        return "Duplicate values are not allowed in " + caption;
    }
    return "";
}

std::string KestoStoredTextKey(const std::string& table, const std::string& field, const std::string& text) {
    const std::string_view trimmed = TrimmedView(text);
    std::string key;
    key.reserve(table.size() + field.size() + trimmed.size() + 2);
    key.append(table).append(1, '\n').append(field).append(1, '\n').append(trimmed);
    return LowerCase(key);
}

}  // namespace kv
