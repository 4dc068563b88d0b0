// The texts that controls and grid cells show: page numbers, fields of the transaction,
// values and totals of the data lines, and names in braces within a control's text.
#include "documents/uPDFPrint.h"
#include "documents/uPDFPrint_layout.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uGeneralFunctions.h"
#include "transaction/uStoreData.h"

namespace kv {

using namespace pdflayout;

namespace {

// The value of the first cell of `line` named `name` (ignoring case).
const std::string* CellOf(const TPdfDataLine& line, const std::string& name) {
    // The result points into the line and is valid only as long as the line is unchanged. Null
    // means no such cell, which callers keep apart from an empty one.
    for (const auto& [column, value] : line.cells)
        if (SameText(column, name)) return &value;
    return nullptr;
}

// A case-sensitive search for S as a part of the source, of a column name or of a value; one hit
// is enough.
bool Mentions(const TPdfDataLine& line, const std::string& S) {
    if (line.source.find(S) != std::string::npos) return true;
    for (const auto& [column, value] : line.cells)
        if (column.find(S) != std::string::npos || value.find(S) != std::string::npos) return true;
    return false;
}

}  // namespace

// The two page names win over a transaction field of the same name. A field that is empty in the
// transaction is looked up in the query results.
std::string TPDFPrint::GetFieldText(const std::string& name) {
    if (SameText(name, "pageno")) return IntToStr(pgcount);
    if (SameText(name, "pages")) return IntToStr(tot_page);
    const std::string value = storedata->GetFieldValue(name, 1);
    return value.empty() ? GetSQLValue(name) : value;
}

// Unlike GetFieldText, this does not ask the transaction; apart from the page names, only result
// lines that mention S can supply the value.
std::string TPDFPrint::GetRecordFieldText(const std::string& name, const std::string& S) {
    std::string value;
    if (SameText(name, "pageno")) value = IntToStr(pgcount);
    if (SameText(name, "pages")) value = IntToStr(tot_page);
    return Trim(value).empty() ? GetRecordSQLValue(name, S) : value;
}

// The first line that has the column decides, even if its cell is empty.
std::string TPDFPrint::GetSQLValue(const std::string& name) {
    for (const TPdfDataLine& line : FromSQLResultSet)
        if (const std::string* value = CellOf(line, name)) return *value;
    return "";
}

std::string TPDFPrint::GetRecordSQLValue(const std::string& name, const std::string& S) {
    for (const TPdfDataLine& line : FromSQLResultSet)
        if (Mentions(line, S))
            if (const std::string* value = CellOf(line, name)) return *value;
    return "";
}

// Adds up the column over the lines whose source equals S exactly, passing over lines without that
// column. A sum of zero gives an empty text, so FillControlValues leaves the control's own text in
// place.
std::string TPDFPrint::GetSQLTotal(const std::string& name, const std::string& S) {
    double sum = 0;
    for (const TPdfDataLine& line : FromSQLResultSet) {
        if (line.source != S) continue;
        const std::string* value = CellOf(line, name);
        if (!value) continue;
        try {
            sum += gf().strtofloatz(*value);
        } catch (const Exception&) {
            throw EConvertError("The value '" + *value + "' of " + name + " in the data source " + S +
                                " is not a number and cannot be summed");
        }
    }
    return sum == 0 ? "" : FloatToStr(sum, gf().FormatSettings);
}

std::string TPDFPrint::GetGridValue(const std::string& column, int row) {
    const int index = row - title_rows;
    if (row < title_rows || index >= static_cast<int>(FromSQLGridResultSet.size())) return "";
    const std::string* value = CellOf(FromSQLGridResultSet[index], column);
    return value ? *value : "";
}

// Rows without a data line, titles included, count as record lines.
bool TPDFPrint::IsRecordLine(int row) const {
    const int index = row - title_rows;
    if (row < title_rows || index >= static_cast<int>(FromSQLGridResultSet.size())) return true;
    return FromSQLGridResultSet[index].first;
}

// Replaces each {name} by its field text and each {#name} by a total. "Page {pageno} of {pages}"
// on page 2 of 5 becomes "Page 2 of 5" with the added blank at its end. An opening brace without a
// closing one ends the work and stays as it is.
void TPDFPrint::ExpandBraces(std::string& text) {
    text += " ";
    std::size_t at = 0;
    for (;;) {
        const std::size_t open = text.find('{', at);
        if (open == std::string::npos) return;
        const std::size_t close = text.find('}', open);
        if (close == std::string::npos) return;
        const std::string inner = text.substr(open + 1, close - open - 1);
        const std::string value =
            !inner.empty() && inner[0] == '#' ? GetSQLTotal(inner.substr(1), "") : GetFieldText(Trim(inner));
        // Every occurrence of the same placeholder is replaced at once. The search goes on behind
        // the inserted value, so braces inside that value are not expanded in turn.
        text = StringReplace(text, text.substr(open, close - open + 1), value, rfReplaceAll);
        at = open + value.size();
    }
}

// Blanks at the ends are ignored and an empty text passes; a sign, a decimal point or a comma does
// not.
bool TPDFPrint::IsDigitsOnly(const std::string& text) {
    for (char c : Trim(text))
        if (c < '0' || c > '9') return false;
    return true;
}

// Writes the text to show into `constant` of each control of node4, so node4 must be set first.
// With entries in pglist, the transaction data is switched to the page's record before any field
// is read.
void TPDFPrint::FillControlValues() {
    if (pglist.Count() > 0) SetStoreData(RecordOf(node4.attribute("recordid")));
    for (pugi::xml_node C : Elements(node4)) {
        const std::string f = Attr(C, "field"), s = Attr(C, "sourcesql");
        const bool total = !f.empty() && f[0] == '#';
        if (IsType(C, "textbox")) {
            std::string value;
            if (total) {
                value = GetSQLTotal(f.substr(1), s);
            } else if (s.find("p_") != std::string::npos) {
                // A source such as p_12Fields limits the search to lines mentioning it. The number
                // is read and written again, so p_007Fields is looked up as p_7Fields; any other
                // form falls back to GetFieldText.
                const std::string rest = s.size() > 2 ? s.substr(2) : "";
                std::size_t digits = 0;
                while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
                if (digits > 0 && rest.substr(digits) == "Fields")
                    value = GetRecordFieldText(f, "p_" + IntToStr(StrToInt64(rest.substr(0, digits))) + "Fields");
                else
                    value = GetFieldText(f);
            } else {
                value = GetFieldText(f);
            }
            value = StringReplace(value, "''", "", rfReplaceAll);
            // An empty value leaves the text of the layout standing as the default.
            if (!value.empty()) SetAttr(C, "constant", Attr(C, "applycomma") == "true" ? gf().InsertCommas(value) : value);
        } else if (IsType(C, "memo")) {
            std::string value = total ? GetSQLTotal(f.substr(1), s) : GetFieldText(f);
            value = StringReplace(value, "''", "", rfReplaceAll);
            // The pair has to be replaced before the single tag, or it would turn into two
            // carriage returns.
            value = StringReplace(value, "<br><br>", "\r\n", rfReplaceAll);
            value = StringReplace(value, "<br>", "\r", rfReplaceAll);
            if (!value.empty()) SetAttr(C, "constant", value);
        }
        const std::string type = Attr(C, "type");
        if (type == "grid" || type == "box" || type == "image") continue;
        std::string c = Attr(C, "constant");
        // Reaches fixed texts of the layout too. A value already grouped above, such as 1,234, is
        // no longer digits only and is not grouped again.
        if (IsDigitsOnly(c) && Attr(C, "applycomma") == "true") c = gf().InsertCommas(c);
        ExpandBraces(c);
        SetAttr(C, "constant", c);
    }
}

}  // namespace kv
