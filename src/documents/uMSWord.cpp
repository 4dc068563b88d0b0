// The value side of the Word documents: the field store, the text of a placeholder
// (row chosen by use, decimals cut, thousands grouped) and running totals.
//
//   AddToList ──▶ fieldlist (+ index by name and row, fnames, fieldlistA)
//   GetPlaceholderValue(name) ──"#"──▶ GetTotal(rows written so far)
//                             ──field──▶ row = uses + 1 in a grid, else 1 ──▶ GetRowValue
//                             ──other──▶ the evaluator's variable
#include "documents/uMSWord.h"

#include "expr/UOmbrinEVAL.h"
#include "platform/office/ConvertedCopies.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"
#include "platform/ui/Controls.h"
#include "session/uDBManager.h"
#include "session/uGeneralFunctions.h"

namespace kv {

namespace {

// The separator keeps name and row apart: without it "a1" in row 2 and "a" in row 12 would both
// give the key "a12".
std::string IndexKey(const std::string& name, int row) { return name + '\x1f' + std::to_string(row); }

}  // namespace

TMSWord::TMSWord() : fTemplates(std::make_shared<office::ConvertedCopies>()) {
    PrintSQLS.load_string("<root></root>");
}

TMSWord::~TMSWord() { QuitWord(); }

TGeneralFunctions& TMSWord::gf() const {
    if (!dbm || !dbm->gf) throw Exception("The Word document has no database manager");
    return *dbm->gf;
}

void TMSWord::Trace(const std::string& line) const {
    // The same condition is tested before gf() is called, because gf() raises without a manager;
    // tracing then does nothing instead of failing.
    if (dbm && dbm->gf) gf().DoDebug().Msg(line);
}

void TMSWord::Log(const std::string& line) const {
    if (dbm && dbm->gf) gf().DoDebug().Log(line);
}

// Without an evaluator the result is empty, so a placeholder that is no stored field is filled
// with nothing.
std::string TMSWord::Var(const std::string& name) const { return parser ? parser->GetVarValue(name) : ""; }

void TMSWord::ShowProgress(const std::string& s) {
    if (pnlProgress) pnlProgress->caption = s;
}

void TMSWord::HideProgress() {}

// ---- Field store

void TMSWord::AddToList(const std::string& FieldName, int RowNo, const std::string& DataType, const std::string& Value,
                        int Decimals) {
    // Records are keyed by the trimmed, lower-cased name. FindRec and RowCountOf compare names as
    // given, so their callers must pass this form.
    const std::string name = LowerCase(Trim(FieldName));
    TFieldRec* rec = FindRec(name, RowNo);
    if (rec) {
        // Adding the same name and row again replaces only the value; the type and decimals of the
        // first call stay.
        rec->Value = Value;
    } else {
        auto made = std::make_unique<TFieldRec>(TFieldRec{name, RowNo, LowerCase(DataType), Value, Decimals});
        rec = made.get();
        if (fnames.IndexOf(name) < 0) fnames.Add(name);
        // The index, fieldlistA and FRecA hold plain pointers to a record owned by fieldlist. They
        // survive the growth of that vector because each record is allocated on its own.
        fIndex[IndexKey(name, RowNo)] = rec;
        fieldlist.push_back(std::move(made));
        fieldlistA.push_back(rec);
    }
    FRecA = rec;
    // Runs for new and replaced values alike and goes by the stored type: "1,250.50" is kept as
    // "1250.50", which StrToFloat can read later.
    if (rec->DataType == "n" && !rec->Value.empty()) rec->Value = gf().RemoveCommas(rec->Value);
}

void TMSWord::ClearFields() {
    // fieldlistA refers to the records: it is emptied with them, so no reader is left
    // holding records that are gone.
    fieldlistA.clear();
    // These pointers are dropped before fieldlist destroys the records they refer to.
    FRecA = nullptr;
    fIndex.clear();
    fieldlist.clear();
    fnames.Clear();
}

TMSWord::TFieldRec* TMSWord::FindRec(const std::string& name, int row) const {
    const auto it = fIndex.find(IndexKey(name, row));
    return it == fIndex.end() ? nullptr : it->second;
}

int TMSWord::UsedCount(const std::string& name) const {
    const auto it = flist.find(LowerCase(Trim(name)));
    return it == flist.end() ? 0 : it->second;
}

// Counts records, not the highest row number: rows 1 and 3 alone give 2.
int TMSWord::RowCountOf(const std::string& name) const {
    int n = 0;
    for (const auto& rec : fieldlist)
        if (rec->FieldName == name) ++n;
    return n;
}

// ---- Placeholder values

std::string TMSWord::GetPlaceholderValue(const std::string& name) {
    if (!name.empty() && name[0] == '#') {
        const std::string field = name.substr(1);
        FieldDataType = "n";
        // The total follows the field's own use count: after "amount" was written three times,
        // "#amount" sums rows 1 to 3. Asking for a total does not raise that count.
        return GetTotal(field, UsedCount(field));
    }
    if (fnames.IndexOf(name) < 0) return Var(name);
    // The row is taken before the count goes up, so the first use in a table reads row 1 and the
    // second row 2. Outside a table row 1 is read each time, but the use still counts.
    const int row = InTable ? UsedCount(name) + 1 : 1;
    ++flist[name];
    return GetRowValue(name, row);
}

std::string TMSWord::GetRowValue(const std::string& name, int row) {
    // Defaults are set first, so a row without a record returns empty text with type "c" and no
    // decimals, not those of the previous placeholder.
    FieldDataType = "c";
    FieldDecimal = 0;
    const TFieldRec* rec = FindRec(name, row);
    if (!rec) return "";
    FieldDataType = rec->DataType;
    FieldDecimal = rec->Decimals;
    if (rec->DataType != "n" || rec->Value.empty()) return rec->Value;
    const double number = StrToFloat(rec->Value, gf().FormatSettings);
    return Grouped(name, FormatDecimals(rec->Decimals, number));
}

std::string TMSWord::Grouped(const std::string& name, const std::string& number) const {
    // The commas around the name make the match whole: "qty" is not found in ",qtytotal,".
    // NoCommas must therefore begin and end with a comma.
    if (NoCommas.find("," + name + ",") != std::string::npos) return number;
    return gf().InsertCommas(number);
}

// Zero decimals leave the number's text as it is, a negative count drops the fraction, and a
// positive count fixes its length. With 2, 12.349 gives "12.34", 12.5 gives "12.50" and 12 gives
// "12.00".
std::string TMSWord::FormatDecimals(int decimals, double number) const {
    std::string text = FloatToStr(number, gf().FormatSettings);
    if (decimals == 0 || text.empty()) return text;
    const char separator = gf().FormatSettings.DecimalSeparator;
    const std::size_t at = text.find(separator);
    if (at == std::string::npos) {
        if (decimals > 0) text += separator + std::string(static_cast<std::size_t>(decimals), '0');
        return text;
    }
    if (decimals < 0) return text.substr(0, at);
    // The fraction is cut, not rounded, then filled with zeros.
    std::string fraction = text.substr(at + 1, static_cast<std::size_t>(decimals));
    fraction.resize(static_cast<std::size_t>(decimals), '0');
    return text.substr(0, at + 1) + fraction;
}

std::string TMSWord::GetTotal(const std::string& name, int uses) {
    double sum = 0;
    int decimals = 0;
    for (const auto& rec : fieldlist) {
        if (rec->FieldName != name) continue;
        decimals = std::max(decimals, rec->Decimals);
        // Stops at the first record of this name beyond the rows used, which relies on a field's
        // records being added in rising row order. With rows 10, 20, 30 and two uses the sum is
        // 30.
        if (rec->RowNo > uses) break;
        if (rec->Value.empty()) continue;
        // A value that is no number is logged and left out, and the sum goes on with the next row.
        try {
            sum += StrToFloat(rec->Value, gf().FormatSettings);
        } catch (const EConvertError& e) {
            Log(gf().Kvp_logstr + "\\uMSWord\\GetTotal - " + e.what());
        }
    }
    // A zero sum is written as empty text, whether nothing was used yet or the values cancel out,
    // such as 5 and -5.
    if (sum == 0) return "";
    return Grouped(name, FormatDecimals(decimals, sum));
}

}  // namespace kv
