// The layout's data sources: each select statement runs once per document into data
// lines, a value too wide for its grid column wrapped over further lines; grids of a
// fixed size get blank lines up to a whole number of pages; the title and footer lines
// of the grid bound to each source are prepared here too.
#include <cmath>
#include <optional>

#include "documents/uPDFPrint.h"
#include "documents/uPDFPrint_layout.h"
#include "expr/UParse.h"
#include "platform/rtl/Text.h"
#include "reports/uOmbrinQuery_sql.h"
#include "session/uDBManager.h"
#include "session/uGeneralFunctions.h"
#include "session/uXDS.h"
#include "transaction/uStoreData.h"
#include "transaction/uStructDef.h"

namespace kv {

using namespace pdflayout;

namespace {

// The face a layout's font name draws with.
std::string FaceName(const std::string& fontname) {
    if (SameText(fontname, "fnFixedWidth")) return "Courier New";
    if (SameText(fontname, "fnTimesRoman")) return "Times New Roman";
    return "Arial";
}

// A floating-point value with at least two decimals.
std::string TwoDecimals(std::string text, const std::string& separator) {
    if (separator != ".") text = StringReplace(text, ".", separator, rfReplaceAll);
    // A null value also arrives here as an empty text and gives 0.00. With a point as separator, 3
    // gives 3.00, 3.5 gives 3.50 and 3.125 stays.
    if (text.empty()) return "0" + separator + "00";
    const std::size_t at = text.find(separator);
    if (at == std::string::npos) return text + separator + "00";
    if (text.size() - at - separator.size() == 1) return text + "0";
    return text;
}

// The pieces of a text cut at every "~"; the "~" that ends a wrapped text opens no piece.
std::vector<std::string> TildePieces(const std::string& text) {
    // Empty pieces in between are kept: a~~b~ gives a, an empty piece and b. An empty text still
    // gives one empty piece.
    std::vector<std::string> pieces;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t cut = text.find('~', at);
        if (cut == std::string::npos) cut = text.size();
        pieces.push_back(text.substr(at, cut - at));
        at = cut + 1;
    }
    if (pieces.empty()) pieces.push_back("");
    return pieces;
}

}  // namespace

const TPdfColumnSettings::Column* TPdfColumnSettings::Find(const std::string& name) const {
    for (const Column& column : columns)
        if (SameText(column.name, name)) return &column;
    return nullptr;
}

double TPDFPrint::MeasureText(const std::string& fontname, int size, const std::string& text) {
    ui::Font font;
    font.name = FaceName(fontname);
    font.size = size > 0 ? size : 8;
    const double m = fReport->TextWidth(font, text);
    // A quarter is added to the measured width, so a text of 80 counts as 100 and wraps before it
    // fills its column.
    return m + std::round(m / 4);
}

// Refills FromSQLResultSet, first from the sqls sources and then from the namevalue ones.
// BuildGridTitle precedes RunDataSource because the latter uses title_rows and fixedrows; the
// grids get their row counts only after all the sqls sources have run.
void TPDFPrint::ExecuteDataSource() {
    Trace("     Preparing Data Source from SQL");
    FromSQLResultSet.clear();
    pugi::xml_node datasource = enode.child("datasource");
    if (!datasource) return;
    if (pugi::xml_node sqls = datasource.child("sqls")) {
        SQLNodes = sqls;
        TRecordId last = 0;
        for (pugi::xml_node source : Elements(sqls)) {
            int F = 0;
            SwitchRecord(source.attribute("recid"), last);
            BuildGridTitle(Attr(source, "name"));
            try {
                RunDataSource(source, F);
            } catch (const Exception& e) {
                LogError("ExecuteDataSource", e.Message());
                // A failed source is logged and the next one still runs; its title rows are stored
                // for SetGridRowCounts.
                SetAttr(source, "trcount", IntToStr(title_rows));
            }
        }
        SetGridRowCounts();
    }
    if (pugi::xml_node namevalue = datasource.child("namevalue")) RunNameValueSources(namevalue);
}

namespace {

// Binds every parameter of the statement to the transaction's row-1 value of the field
// of its name, or to an empty text when the structure has no such field.
void BindFieldParams(TXDS& ds, TStoreData& store) {
    db::Query& query = reportsql::CommandQuery(ds);
    for (int i = 0; i < query.ParamCount(); ++i) {
        const std::string name = query.ParamName(i);
        const pFld field = store.structdef.GetField(name);
        if (field)
            ds.AssignParam(i, store.GetFieldValue(name, 1), std::string(1, field->DataType.empty() ? 'c' : field->DataType[0]));
        else
            ds.AssignParam(i, "", "c");
    }
}

}  // namespace

// Runs one statement and turns each record into one or more data lines. F counts the lines beyond
// the number of records, from wrapping and from fillers. The expanded text must be set before the
// parameters are bound, since they are read from the query.
void TPDFPrint::RunDataSource(pugi::xml_node source, int& F) {
    const std::string name = Attr(source, "name");
    std::unique_ptr<TXDS> ds = dbm->GetXDS();
    ds->Setbuffered(true);
    reportsql::SetCommandText(*ds, ExpandSQLBraces(source.child_value()));
    BindFieldParams(*ds, *storedata);
    ds->open();
    // Closes the data set on every way out from here, exceptions included; declared after ds, it
    // is destroyed first.
    struct Closer {
        TXDS& ds;
        ~Closer() { ds.close(); }
    } closer{*ds};
    db::Query& result = reportsql::CommandQuery(*ds);
    // An empty result is treated as a failure, which ExecuteDataSource catches and logs.
    if (result.IsEmpty()) throw Exception("The data source " + name + " returned no rows");
    SetAttr(source, "rows", IntToStr(result.RecordCount()));
    const TPdfColumnSettings J = GetColumnSettings(name);
    const int s = StrToIntDef(Trim(J.fontsize), 0);
    std::vector<std::string> columnNames;
    for (int c = 0; c < result.FieldCount(); ++c) columnNames.push_back(result.Field(c).name);

    for (result.First(); !result.Eof(); result.Next()) {
        // Each result row starts from an empty work table: a value wrapped in one row
        // never shows in the next.
        std::vector<std::vector<std::string>> table(columnNames.size());
        std::size_t lines = 1;
        for (std::size_t c = 0; c < columnNames.size(); ++c) {
            const TPdfColumnSettings::Column* entry = J.Find(columnNames[c]);
            // A column the grid does not name, or one with an unreadable width, gets width 0. The
            // comparison below then sends its text to TildePieces without wrapping.
            const int W = entry ? StrToIntDef(Trim(entry->width), 0) : 0;
            std::string text = result.FieldValue(static_cast<int>(c)).value_or("");
            if (result.Field(static_cast<int>(c)).type == db::ColumnType::Float)
                text = TwoDecimals(text, gf().LocDecimalSeparator);
            bool multiLine = false;
            // Line breaks in a grid column become ~, the mark TildePieces cuts at. multiLine
            // forces that cut even when the text would fit.
            if (entry && text.find("\r\n") != std::string::npos) {
                text = StringReplace(text, "\r\n", "~", rfReplaceAll);
                multiLine = true;
            }
            const std::string measured = entry && SameText(entry->type, "n") ? Trim(text) : text;
            const double m = MeasureText(J.fontname, s, measured);
            if (m >= W || multiLine)
                table[c] = TildePieces(W == 0 ? text : WrapToWidth(text, J.fontname, s, W));
            else
                table[c] = {text};
            lines = std::max(lines, table[c].size());
        }
        // A record takes as many lines as its tallest cell: cells of 1 and 3 pieces give 3 lines,
        // the shorter cell blank on the last two. Only the first line is marked as starting the
        // record, and F grows by 2.
        for (std::size_t r = 0; r < lines; ++r) {
            TPdfDataLine line{name, r == 0, {}};
            for (std::size_t c = 0; c < columnNames.size(); ++c)
                line.cells.emplace_back(columnNames[c], r < table[c].size() ? table[c][r] : "");
            FromSQLResultSet.push_back(std::move(line));
        }
        F += static_cast<int>(lines) - 1;
    }
    // Fillers raise F, so they must come before the totals: 10 records, 2 wrapped lines and 3
    // fillers make rows 15, and 2 title rows make srows 17.
    AddFillerLines(source, columnNames, F);
    const int N = IntAttr(source, "rows");
    SetAttr(source, "rows", IntToStr(N + F));
    SetAttr(source, "trcount", IntToStr(title_rows));
    SetAttr(source, "srows", IntToStr(N + F + title_rows));
}

void TPDFPrint::AddFillerLines(pugi::xml_node source, const std::vector<std::string>& columns, int& F) {
    if (fixedrows <= 0) return;
    const std::string name = Attr(source, "name");
    // Leaving here also keeps the divisor fixedrows - title_rows below from being zero.
    if (fixedrows == title_rows) {
        // A page of nothing but title rows holds no data: the grid cannot be of fixed size.
        LogError("ExecuteDataSource", "The grid bound to the data source " + name + " has fixedrows " +
                                          IntToStr(fixedrows) + ", no more than its title rows; it is printed as a grid "
                                          "that is not of fixed size");
        SetAttr(GridOfSource(name), "fixedrows", "0");
        return;
    }
    const int N = IntAttr(source, "rows");
    int k = 0;
    // A source shorter than fixedrows is filled up to fixedrows lines, a longer one to the next
    // multiple of fixedrows - title_rows. With fixedrows 20, 2 title rows and 40 lines, that
    // multiple is 54 and k is 14.
    if (N + F < fixedrows) {
        k = fixedrows - (N + F);
    } else {
        // 101 remains when no candidate from 0 to 100 fits, which takes a divisor above 101.
        k = 101;
        for (int candidate = 0; candidate <= 100; ++candidate)
            if ((N + F + candidate) % (fixedrows - title_rows) == 0) {
                k = candidate;
                break;
            }
    }
    for (int i = 0; i < k; ++i) {
        TPdfDataLine blank{name, true, {}};
        for (const std::string& column : columns) blank.cells.emplace_back(column, "");
        FromSQLResultSet.push_back(std::move(blank));
        ++F;
    }
}

// Each row of a two-column result becomes a data line with a single cell, named by the first
// column and valued by the second; a result with another number of columns adds nothing. Braces in
// the statement are not expanded here, only parameters are bound.
void TPDFPrint::RunNameValueSources(pugi::xml_node namevalue) {
    for (pugi::xml_node source : Elements(namevalue)) {
        std::unique_ptr<TXDS> ds = dbm->GetXDS();
        try {
            ds->Setbuffered(true);
            reportsql::SetCommandText(*ds, source.child_value());
            BindFieldParams(*ds, *storedata);
            ds->open();
            db::Query& result = reportsql::CommandQuery(*ds);
            if (result.FieldCount() == 2)
                for (result.First(); !result.Eof(); result.Next())
                    FromSQLResultSet.push_back(
                        {Attr(source, "name"), true, {{result.FieldValue(0).value_or(""), result.FieldValue(1).value_or("")}}});
        } catch (const Exception& e) {
            LogError("ExecuteDataSource", e.Message());
        }
        // Standing after the catch, this closes the data set after a logged failure too.
        ds->close();
    }
}

// Returns the first control bound to S, or an empty node. Only the control's datasource is
// lowered, so S must already be lower case to match.
pugi::xml_node TPDFPrint::GridOfSource(const std::string& S) const {
    for (pugi::xml_node page : LayoutPages())
        for (pugi::xml_node C : Elements(page))
            if (LowerCase(Attr(C, "datasource")) == S) return C;
    return {};
}

// Several grids may share one source. A grid's rows include the titles while a source's rows do
// not: 15 and 2 give 17. The sum starts from the source each time, so a repeated call does not add
// the titles twice.
void TPDFPrint::SetGridRowCounts() {
    for (pugi::xml_node page : LayoutPages())
        for (pugi::xml_node C : Elements(page)) {
            if (!IsType(C, "grid") || Attr(C, "datasource").empty()) continue;
            for (pugi::xml_node source : Elements(SQLNodes)) {
                if (!SameText(Attr(source, "name"), Attr(C, "datasource"))) continue;
                const int trcount = IntAttrOr0(source, "trcount");
                SetAttr(C, "rows", IntToStr(IntAttrOr0(source, "rows") + trcount));
                SetAttr(C, "trcount", IntToStr(trcount));
                SetAttr(C, "srows", Attr(source, "srows"));
            }
        }
}

// Splits the headings of the grid bound to S into title lines, sets title_rows and fixedrows for
// RunDataSource and adds the footer line. Empty showtitle, headline and footline values are
// written back to the layout as true.
void TPDFPrint::BuildGridTitle(const std::string& S) {
    pugi::xml_node C = GridOfSource(S);
    if (!C) return;
    fixedrows = IntAttrOr0(C, "fixedrows");
    const std::vector<std::string> heading = CommaItems(Attr(C, "heading"));
    const std::vector<std::string> widths = CommaItems(Attr(C, "colwidths"));
    const std::string fontname = Attr(C, "fontname");
    // Titles are measured at three quarters of the font size, cut to a whole number: 10 gives 7.
    const int titleSize = static_cast<int>(StrToIntDef(Trim(Attr(C, "fontsize")), 10) * 0.75);
    if (Attr(C, "showtitle").empty()) SetAttr(C, "showtitle", "true");
    const bool shown = !SameText(Attr(C, "showtitle"), "false");
    if (Attr(C, "headline").empty()) SetAttr(C, "headline", "true");
    const bool heavy = !SameText(Attr(C, "headline"), "false");
    if (!C.attribute("footline")) SetAttr(C, "footline", "True");
    if (Attr(C, "footline").empty()) SetAttr(C, "footline", "true");
    const bool closing = !SameText(Attr(C, "footline"), "false");

    std::vector<std::vector<std::string>> pieces;
    bool wrapped = false;
    std::size_t rows = 1;
    for (std::size_t i = 0; i < heading.size(); ++i) {
        const std::string& item = heading[i];
        const int W = i < widths.size() ? StrToIntDef(Trim(widths[i]), 0) : 0;
        const double m = MeasureText(fontname, titleSize, item);
        std::vector<std::string> column;
        // Once one heading has needed wrapping, the later ones go through the splitting too, even
        // if they fit.
        if (W >= m && !wrapped) {
            column.push_back(item);
        } else {
            wrapped = true;
            // n is the most characters a piece may hold: a width of 70 at size 7 gives 70 / 7 + 2
            // = 12. The added 2 keeps n above zero in a narrow column, so each piece takes
            // something and the loop ends.
            const int n = static_cast<int>(W < m ? W / std::max(titleSize, 1) : W / 8) + 2;
            if (W == 0) {
                column.push_back(item);
            } else {
                found = false;
                std::string rest = item;
                // NextTitlePiece sets the member found once the rest fits in one piece. Each piece
                // is a prefix of rest, so erasing its length loses no character.
                while (!found) {
                    const std::string piece = NextTitlePiece(rest, n);
                    column.push_back(piece);
                    rest.erase(0, piece.size());
                }
            }
        }
        rows = std::max(rows, column.size());
        pieces.push_back(std::move(column));
    }
    for (std::size_t r = 0; r < rows; ++r) {
        TPdfTitleLine line{S, r == 0 && heavy, {}};
        for (const auto& column : pieces) line.cells.push_back(r < column.size() ? column[r] : "");
        grid_titles.push_back(std::move(line));
    }
    // With showtitle false the lines are still stored, but title_rows of 0 keeps them from being
    // printed.
    title_rows = shown ? static_cast<int>(rows) : 0;
    grid_foot.push_back({S, closing});
}

// Cuts after the last blank, comma or full stop within n characters. With n 8, "Unit price net"
// gives "Unit ", "price " and "net".
std::string TPDFPrint::NextTitlePiece(const std::string& text, int n) {
    if (n >= static_cast<int>(text.size())) {
        found = true;
        return text;
    }
    const std::string head = text.substr(0, n);
    const std::size_t cut = head.find_last_of(" ,.");
    // A separator at the very start would leave an empty piece: cut at n then.
    if (cut != std::string::npos && cut >= 1) return head.substr(0, cut + 1);
    return head;
}

// The lists are matched by position, and colnames sets the number of columns; missing widths or
// types become empty texts. Without a bound grid the settings stay empty.
TPdfColumnSettings TPDFPrint::GetColumnSettings(const std::string& S) const {
    TPdfColumnSettings settings;
    pugi::xml_node C = GridOfSource(S);
    if (!C) return settings;
    const std::vector<std::string> names = CommaItems(Attr(C, "colnames"));
    const std::vector<std::string> widths = CommaItems(Attr(C, "colwidths"));
    const std::vector<std::string> types = CommaItems(Attr(C, "coltypes"));
    for (std::size_t i = 0; i < names.size(); ++i)
        settings.columns.push_back(
            {names[i], i < widths.size() ? widths[i] : "", i < types.size() ? types[i] : ""});
    settings.fontsize = Attr(C, "fontsize");
    settings.fontname = Attr(C, "fontname");
    return settings;
}

// The limit is a little wider than the column: 100 at size 10 gives 110. Every line ends in ~, the
// last one too, and TildePieces cuts there; a ~ already in the text also cuts.
std::string TPDFPrint::WrapToWidth(const std::string& text, const std::string& f, int s, int W) {
    ui::Font font;
    font.name = FaceName(f);
    font.size = s > 0 ? s : 8;
    std::string out;
    for (const std::string& line : fReport->WrapLines(font, text, W + W / font.size)) out += line + "~";
    return out;
}

std::string TPDFPrint::ExpandSQLBraces(const std::string& statement) {
    const std::string kind = dbm->Connection ? LowerCase(dbm->Connection->DbType) : "";
    const auto value = [this](const std::string& inner) { return storedata->GetFieldValue(Trim(inner), 1); };
    TSqlMacroWriters writers;
    // A bare brace passes its field name and row-1 value through SqlMacroValue, while the quoted
    // writer returns the value alone. The literal writer depends on the database kind, which is
    // empty without a connection.
    writers.bare = [&](const std::string& inner) -> std::optional<std::string> {
        return SqlMacroValue(Trim(inner), value(inner));
    };
    writers.quoted = [&](const std::string& inner) -> std::optional<std::string> { return value(inner); };
    writers.literal = [&](const std::string& text) { return gf().SqlTextLiteral(kind, text); };
    // A "{" that no "}" follows ends the filling: the rest stays as written.
    writers.unclosedStops = true;
    std::string out;
    // Only a literal holding a value and never closed is left: the statement fails as written.
    return RebuildSqlMacros(statement, writers, out) ? out : statement;
}

}  // namespace kv
