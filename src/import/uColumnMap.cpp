/*
 * Splits map lines into text parts, in order; numbers stay text until ColumnNo or RowNo converts
 * them, so a malformed one raises there, not during parsing.
 */
#include "import/uColumnMap.h"

#include "import/uImportColumns.h"
#include "platform/rtl/Text.h"

namespace kv {

// A right side under four characters would make substr throw out_of_range; the empty text fails in
// StrToInt instead.
int TColumnMapLine::ColumnNo() const { return StrToInt(Trim(Right.size() > 4 ? Right.substr(4) : "")); }

int TColumnMapLine::RowNo() const { return RowText.empty() ? 1 : StrToInt(RowText); }

std::vector<TColumnMapLine> ParseColumnMap(const TStringList& map, const std::string& separator) {
    std::vector<TColumnMapLine> lines;
    // Lives outside the loop to carry over; a first line without "=" gets an empty right side.
    std::string right;
    for (const std::string& text : map.Items()) {
        TColumnMapLine line;
        const std::size_t eq = text.find('=');
        line.Left = Trim(text.substr(0, eq));
        if (eq != std::string::npos) right = Trim(text.substr(eq + 1));
        line.Right = right;
        line.FieldName = Trim(GetPlainColumn(line.Left, 1, separator));
        line.RowText = Trim(GetPlainColumn(line.Left, 2, separator));
        lines.push_back(std::move(line));
    }
    return lines;
}

const TColumnMapLine* FindMapLine(const std::vector<TColumnMapLine>& map, const std::string& name) {
    for (const TColumnMapLine& line : map)
        if (SameText(line.Left, name)) return &line;
    return nullptr;
}

}  // namespace kv
