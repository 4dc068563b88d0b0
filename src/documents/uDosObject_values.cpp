// src/documents/uDosObject_values.cpp
//
// Placeholders become values, and the tables' row templates become row lines.
//
//   "{qty }" ──ReplaceValue──▶ value of qty (row 1, or the table's row) aligned in 6 columns
//   "{sql2.name  }" ──▶ column "name" of the second data source, its row the table's row
//   a value wider than its placeholder ──▶ wrapped lines, each under the placeholder
//
// A placeholder occupies exactly as many columns as it is written with, braces
// included: numbers are right-aligned in it, texts and dates left-aligned, and a longer
// value wraps into further lines that stand at the placeholder's column.
#include "documents/uDosObject.h"

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "platform/ui/Dialogs.h"
#include "session/uGeneralFunctions.h"
#include "session/uXDS.h"
#include "transaction/uStoreData.h"

namespace kv {

namespace {

const std::string kCrLf = "\r\n";

// The lines of a text; a final line break adds no empty line, an empty text is one line.
std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(kCrLf, from)) != std::string::npos; from = at + kCrLf.size())
        lines.push_back(text.substr(from, at - from));
    if (from < text.size() || lines.empty()) lines.push_back(text.substr(from));
    return lines;
}

std::string Blanks(int count) { return std::string(std::max(count, 0), ' '); }

bool IsBreakChar(char32_t c) { return c == ' ' || c == '\t' || c == '-'; }

// One line (no line break in it) cut into lines of at most `width` characters, each
// ending after a blank, tab or hyphen; a word longer than the width stays whole and
// ends its line at the first break after it.
std::vector<std::u32string> Wrap(const std::u32string& text, std::size_t width) {
    std::vector<std::u32string> lines;
    std::size_t start = 0;
    while (text.size() - start > width) {
        std::size_t cut = std::u32string::npos;
        for (std::size_t k = start + width - 1; k > start && cut == std::u32string::npos; --k)
            if (IsBreakChar(text[k])) cut = k;
        for (std::size_t k = start + width; k < text.size() && cut == std::u32string::npos; ++k)
            if (IsBreakChar(text[k])) cut = k;
        if (cut == std::u32string::npos || cut + 1 == text.size()) break;
        lines.push_back(text.substr(start, cut + 1 - start));
        start = cut + 1;
    }
    lines.push_back(text.substr(start));
    return lines;
}

// A value wider than its placeholder: wrapped at the placeholder's width, every line
// filled to it, the lines joined by CR LF (a final line break kept).
std::string Wrapped(const std::string& value, int width) {
    std::string out;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = value.find(kCrLf, from);
        const std::u32string piece = Utf8ToCodePoints(value.substr(from, at == std::string::npos ? at : at - from));
        const std::vector<std::u32string> lines = Wrap(piece, static_cast<std::size_t>(std::max(width, 1)));
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i > 0) out += kCrLf;
            out += CodePointsToUtf8(lines[i]) + Blanks(width - static_cast<int>(lines[i].size()));
        }
        if (at == std::string::npos) return out;
        out += kCrLf;
        from = at + kCrLf.size();
        if (from == value.size()) return out;
    }
}

// Puts the lines of `value` into the output: the first on the first output line, each
// further one on its own output line at `column`, after what earlier placeholders of the
// same template line left there.
void PlaceValue(std::vector<std::string>& out, const std::string& value, int column) {
    const std::vector<std::string> lines = LinesOf(value);
    out[0] += lines[0];
    for (std::size_t k = 1; k < lines.size(); ++k) {
        if (out.size() <= k) out.emplace_back();
        out[k] += Blanks(column - Utf16Length(out[k])) + lines[k];
    }
}

}  // namespace

std::string TDosObject::Overlay(const std::string& line, const std::string& over) {
    std::u32string result = Utf8ToCodePoints(over);
    const std::u32string under = Utf8ToCodePoints(line);
    if (under.size() > result.size()) result += under.substr(result.size());
    return CodePointsToUtf8(result);
}

int TDosObject::AddNewLines(const std::string& str, TStringList& strList) {
    const std::vector<std::string> lines = LinesOf(str);
    for (const std::string& line : lines) strList.Add(line);
    return static_cast<int>(lines.size());
}

std::string TDosObject::ReplaceLine(const std::string& LineStr, const std::string& Source) {
    std::vector<std::string> out(1);
    std::string source = Source;
    std::string rest = LineStr;
    for (;;) {
        const std::size_t open = rest.find('{');
        const std::size_t close = open == std::string::npos ? open : rest.find('}', open);
        if (close == std::string::npos) break;
        out[0] += rest.substr(0, open);
        const int column = Utf16Length(out[0]);
        const std::string placeholder = rest.substr(open + 1, close - open - 1) + "  ";
        const std::size_t dot = placeholder.find('.');
        std::string value;
        if (dot != std::string::npos) {
            const std::string own = placeholder.substr(0, dot);
            if (!Source.empty()) source = own;
            value = ReplaceValue(placeholder.substr(dot + 1) + Blanks(static_cast<int>(dot) + 1), own);
        } else {
            value = source.empty() ? ReplaceValue(placeholder) : ReplaceValue(placeholder, source);
        }
        PlaceValue(out, value, column);
        rest = rest.substr(close + 1);
    }
    out.back() += rest;
    std::string result = out[0];
    for (std::size_t k = 1; k < out.size(); ++k) result += kCrLf + out[k];
    return result;
}

std::string TDosObject::ReplaceValue(const std::string& FName) {
    return Aligned(FieldValue(Trim(FName), 1), Utf16Length(FName));
}

std::string TDosObject::ReplaceValue(const std::string& FName, const std::string& Source) {
    const int width = Utf16Length(FName);
    const std::string name = Trim(FName);
    const std::string source = LowerCase(Source);
    if (source.find("dc") != std::string::npos) return Aligned(FieldValue(name, rowNumber + 1), width);
    if (source.find("sql") != std::string::npos) return Aligned(SourceValue(name, source, width), width);
    return Aligned("", width);
}

// The transaction's value of a field of its form; a name the form lacks is told to the
// user and prints empty.
std::string TDosObject::FieldValue(const std::string& name, int row) {
    const pFld field = StoreData->structdef.GetField(name);
    if (!field) {
        ui::ShowMessage("Fieldname '" + name + "' is not found.");
        return "";
    }
    FType = field->DataType;
    if (!fStoreIndexed) IndexStoreValues();
    const auto found = fStoreValues.find(LowerCase(name) + '\n' + IntToStr(row));
    return found == fStoreValues.end() ? "" : found->second->Value;
}

// The store's values are indexed once per print, so a long grid prints in time linear
// in its rows; the first entry of a name and row wins, as a lookup in the store finds it.
void TDosObject::IndexStoreValues() {
    fStoreValues.clear();
    fStoreIndexed = StoreData != nullptr;
    if (!StoreData) return;
    for (const auto& entry : StoreData->FieldList)
        fStoreValues.emplace(LowerCase(entry->FieldName) + '\n' + IntToStr(entry->RowNo), entry.get());
}

std::string TDosObject::SourceValue(const std::string& name, const std::string& source, int width) {
    const int ds = DataSource(source);
    if (ds < 0) {
        gf().DoDebug().Log(gf().Kvp_logstr + "\\uDosObject\\ReplaceValue - There is no data source '" + source + "'");
        ui::ShowMessage("'" + source + "' not found.");
        return Blanks(width);
    }
    db::Query& q = pCDSList[ds]->Q();
    const int column = q.FieldIndex(name);
    if (column < 0) throw Exception("Field '" + name + "' not found in data source '" + source + "'");
    const std::string kind = gf().GetDataType(q.Field(column).type);
    FType = kind == "Numeric" ? "n" : kind == "Date" ? "d" : "c";
    if (rowNumber >= q.RecordCount()) return "";
    // The cursor only moves forward while a table walks its rows; another row starts over.
    int& at = fCursorRows[ds];
    if (at > rowNumber) at = 0;
    if (at == 0) q.First();
    for (; at < rowNumber; ++at) q.Next();
    return q.FieldValue(column).value_or("");
}

std::string TDosObject::Aligned(const std::string& value, int width) const {
    const int length = Utf16Length(value);
    const bool rightAligned = FType != "c" && FType != "d";
    if (length < width) return rightAligned ? Blanks(width - length) + value : value + Blanks(width - length);
    return length > width ? Wrapped(value, width) : value;
}

// ---- Tables

void TDosObject::FillTableValues() {
    for (int t = 0; t < static_cast<int>(pTableList.size()); ++t) FillTable(t, StrToInt(runtblslist.ValueFromIndex(t)));
}

void TDosObject::FillTable(int tableIndex, int rows) {
    TTable& table = *pTableList[tableIndex];
    const int S = table.td.Count(), M = table.tdmerge.Count();
    if (S == 0) return;  // no row template: nothing to fill
    const std::string pattern = table.td[0].substr(table.name.size() + table.source.size());
    for (int i = 0; i < rows; ++i) {
        rowNumber = i;
        std::string row = WithRowMarkers(pattern, tableIndex);
        int merge = i < M ? i : -1;
        if (!AutoGrow && i >= M && M > 0 && (M >= S || i % S < M)) merge = i % M;
        if (merge >= 0) row = Overlay(row, table.tdmerge[merge]);
        AddNewLines(ReplaceLine(row, table.source), table.value);
    }
    int firstTrailing = M;
    if (rows < M)
        firstTrailing = rows;
    else if (!AutoGrow && M != 0 && (M >= S || rows % S < M))
        firstTrailing = rows % M;
    for (int k = firstTrailing; k < M; ++k) table.value.Add(table.tdmerge[k]);
}

// Marks, in front of the first placeholder of each total field, the row value that the
// page totals add up: "<table,field>" right before its "{", so that it never falls
// inside a placeholder written directly before it.
std::string TDosObject::WithRowMarkers(const std::string& row, int tableIndex) const {
    std::string line = row;
    const TTable& table = *pTableList[tableIndex];
    for (int p = 0; p < static_cast<int>(table.ppList.size()); ++p) {
        const std::string& field = table.ppList[p]->fieldname;
        if (line.find(field) == std::string::npos) continue;
        for (std::size_t from = 0;;) {
            const std::size_t open = line.find('{', from);
            const std::size_t close = open == std::string::npos ? open : line.find('}', open);
            if (close == std::string::npos) break;
            if (Trim(line.substr(open + 1, close - open - 1)) == field) {
                line.insert(open, "<" + IntToStr(tableIndex) + "," + IntToStr(p) + ">");
                break;
            }
            from = close + 1;
        }
    }
    return line;
}

}  // namespace kv
