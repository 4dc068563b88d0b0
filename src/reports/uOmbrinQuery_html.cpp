// src/reports/uOmbrinQuery_html.cpp
//
// The HTML sink's page: a report with `ShowAsHtml` becomes one HTML page, built in string
// lists while the rows run and put together at their end.
//
//   CallCreateColumns ──▶ CreateColumnsHtml ──▶ ReportHeaderHtml: head, style sheet, caption,
//                                               headings (AddHtmlStyle, AddHtmlHeading)
//                                           ──▶ ReportColHtml: table start, column headings
//   CallAddCol (pivot) ──▶ AddColHtml: one more heading cell
//   rows (uOmbrinQuery_htmlrows.cpp) ──▶ HTML, the pending data row in rowdataHtml
//   end of the rows ──▶ AssembleHtmlPage: CloseHtml (table end, pivot script, footer)
//                   ──▶ HTML := ReportHeaderHtml + [ReportGrpHeadHtml] + ReportColHtml + HTML
//                   ──▶ the file htmlFilePath (replaced whole) or SaveHtmlCodeInTable
//
// The page is kept in Windows-1252, as the pages readers have always received; characters
// that code page lacks go in as character references. Data is escaped as it enters the
// page; definition texts (captions, headings, footers) go in as the designer wrote them,
// markup included.
#include <algorithm>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/HtmlText.h"
#include "platform/rtl/Stream.h"
#include "platform/rtl/Text.h"
#include "platform/rtl/TextFile.h"
#include "platform/ui/TextWidth.h"
#include "reports/uOmbrinQuery.h"
#include "reports/uOmbrinQuery_codes.h"
#include "session/uDBManager.h"
#include "structstore/uKvProvider.h"

namespace kv {

namespace {

using reportcodes::Code;
using reportcodes::IsNumeric;

// The heading rows' background and the heading cells' colour.
const char* const kHeadingBackground = "#55519A";
const char* const kHeadingColour = "#FFFFFF";
// A column without a width takes this much of the table and of a wrapped heading.
constexpr int kDefaultHtmlWidth = 150;
// IviewName of the page table holds this many characters.
constexpr std::size_t kPageTableNameLength = 8;

// The count must not be negative, because the cast would turn it into an enormous length. The
// callers here pass 1 to 5.
std::string Zeros(int n) { return std::string(static_cast<std::size_t>(n), '0'); }

// The spreadsheet number formats of the cell ids: "x" plain, "c" grouped, "b" negatives
// in brackets, then the decimals. A backslash escapes each character for the CSS text.
std::string NumberFormatRules(const std::string& decimal, const std::string& thousand) {
    // With "." as the decimal separator this is "\." in the style sheet, and with "," as the
    // thousand separator the grouped format below becomes "\#\,\#\#0".
    const std::string d = "\\" + decimal;
    const std::string grouped = "\\#\\" + thousand + "\\#\\#0";
    std::string rules;
    // The ids built here have to stay in step with those GetNumFormatId writes into the cells; a
    // cell whose id has no rule gets no number format. For "x2dec" and "." the rule reads: #x2dec
    // {mso-number-format:"0\.00";}
    const auto rule = [&rules](const std::string& id, const std::string& format) {
        rules += " #" + id + " {mso-number-format:\"" + format + "\";}";
    };
    for (int n = 1; n <= 5; ++n) rule("x" + IntToStr(n) + "dec", "0" + d + Zeros(n));
    rule("xc0dec", grouped);
    for (int n = 1; n <= 5; ++n) rule("xc" + IntToStr(n) + "dec", grouped + d + Zeros(n));
    rule("xb0dec", "0\\;\\(0\\)");
    rule("xb1dec", "0" + d + "0\\;\\(0" + d + "0\\)");
    for (int n = 2; n <= 5; ++n) rule("xb" + IntToStr(n) + "dec", "0" + d + Zeros(n) + ";\\(0" + d + Zeros(n) + "\\)");
    rule("xcb0dec", grouped + "\\;\\(" + grouped + "\\)");
    rule("xcb1dec", grouped + d + "0\\;\\(" + grouped + d + "0\\)");
    for (int n = 2; n <= 5; ++n)
        rule("xcb" + IntToStr(n) + "dec", grouped + d + Zeros(n) + ";\\(" + grouped + d + Zeros(n) + "\\)");
    return rules;
}

// Fills the empty cells of every row of "viewtable" up to the first row's count, so that a
// pivot report's shorter rows still draw their borders.
const char* const kPivotScript =
    "<script> function InsertTableCellsForPivot() {"
    "var text = \"\"; "
    "var i,totaltdlength,trlength,tdlength,Celltobeinsert; "
    "totaltdlength = document.getElementById('viewtable').rows[0].cells.length; "
    "trlength = document.getElementById(\"viewtable\").getElementsByTagName(\"tr\").length; "
    "for (i = 1; i < trlength; i++) { "
    "var row = document.getElementById(\"viewtable\").rows[i]; "
    "tdlength = row.cells.length; "
    "while (tdlength < totaltdlength) { Celltobeinsert = tdlength; row.insertCell(Celltobeinsert); "
    "tdlength = row.cells.length; } }"
    "} </script> ";

}  // namespace

void TOmbrinQuery::AddHtml(const std::string& text) { HTML.Add(text); }

// HtmlEscape is handed along for the values that replace placeholders, while the caption's own
// text keeps its markup. A caption that itself comes from data therefore has to be escaped before
// it is passed in.
std::string TOmbrinQuery::HtmlCaption(const std::string& Heading, const std::string& Caption) {
    return ReplaceCaptionValues(Heading, Caption, HtmlEscape);
}

// A column with pvcolno above 0 has a generated group heading, which is escaped first. Other group
// headings are definition text and keep their markup.
std::string TOmbrinQuery::HtmlGroupCaption(const TColData& col) {
    const bool generated = col.pvcolno > 0;
    return HtmlCaption("groupcaption", generated ? HtmlEscape(col.groupheading) : col.groupheading);
}

// ---- Column headings

void TOmbrinQuery::CreateColumnsHtml() {
    gf().DoDebug().Msg("Creating Columns");
    // WrapHtmlHeading reads this flag to choose the heading style over the column's data font, so
    // it must be set before the column loop and reset once the headings are done.
    IsColumnCreation = true;
    TotPivotRows = ActiveRow = LastActiveRow = FirstVisibleColNo = 0;
    // The page is built by appending to and inserting into these lists, so text left from an
    // earlier run would turn up again in the new page.
    for (TStringList* list : {&OldValues, &AlignmentList, &HiColData, &RunningTotals, &HTML, &ReportHeaderHtml,
                              &ReportColHtml, &ReportGrpHeadHtml, &rowdataHtml})
        list->Clear();
    rfixedrow = 1;
    // The order matters: AddHtmlStyle opens the head element and leaves it open, and
    // AddHtmlHeading closes it and opens the body.
    AddHtmlStyle();
    AddHtmlHeading();

    int tableWidth = 0;
    int depth = 1;
    bool anyGroup = false;
    for (const auto& column : Cols) {
        // Widths of 100, 0 and 80 give a table width of 100 + 150 + 80 = 330.
        tableWidth += column->width <= 0 ? kDefaultHtmlWidth : column->width;
        // A "~" separates heading lines, so "Net~Amount" has one and needs a depth of 2. The
        // deepest heading decides for the whole report.
        depth = std::max(depth, 1 + static_cast<int>(std::count(column->ColumnHeading.begin(),
                                                                column->ColumnHeading.end(), '~')));
        anyGroup = anyGroup || column->groupno > 0;
    }
    // A pivot report gets its table tag from AddHtmlGroupHeading instead, when the page is
    // assembled and its columns are complete.
    if (pivot == -1)
        ReportColHtml.Add(" <table id=\"viewtable\" border=\"1\" width =" + IntToStr(tableWidth) +
                          " align=center class=myborder>");
    ReportColHtml.Add(std::string("<tr align=center bgcolor = \"") + kHeadingBackground + "\" >");
    // Group numbers and a pivot share a single extra row: a depth of 2 gives 3 with either or both
    // of them. A pivot therefore has at least 2 heading rows, which is what AssembleHtmlPage tests
    // before it writes the group headings.
    rfixedrow = depth + (anyGroup ? 1 : 0) + (pivot >= 0 && !anyGroup ? 1 : 0);

    // k counts from 1 because RunningTotals holds column numbers from 1, while Cols is indexed
    // from 0.
    for (int k = 1; k <= static_cast<int>(Cols.size()); ++k) {
        ColData = Cols[k - 1].get();
        AlignmentList.Add(ColData->alignment);
        HiColData.Add("");
        if (ColData->RunningTotal) RunningTotals.Add(IntToStr(k));
        std::string heading = ColData->ColumnHeading;
        if (heading.find('{') != std::string::npos) heading = HtmlCaption("columncaption", heading);
        // Hidden columns are skipped only after the lists above have their entries, so that a
        // position in AlignmentList and HiColData still matches the position in Cols.
        if (ColData->hidden) continue;
        SetHtmlHeadingStyle("center");
        if (rfixedrow < 2) {
            ReportColHtml.Add(HtmlHeadingCell(*ColData, Trim(heading)));
        } else if (WordWrap && heading.find('~') != std::string::npos) {
            // The wrapped cell arrives in rowdataHtml, which otherwise holds the pending data row.
            // It is moved to the headings and the list emptied, or the first data row would begin
            // with heading cells.
            WrapHtmlHeading(heading, ColData->width, false);
            ReportColHtml.Add(rowdataHtml.Text());
            rowdataHtml.Clear();
        } else {
            ReportColHtml.Add(HtmlHeadingCell(*ColData, heading));
        }
    }

    // -1 stands for no filter. The expression is prepared once here, so a changed a31 takes effect
    // only when the columns are created again.
    FilterExprn = -1;
    const std::string filter = Trim(Code(XMaster, "a31"));
    if (!filter.empty()) FilterExprn = parser->Prepare(filter);
    // For a pivot the heading row stays open, since AddColHtml still appends cells while the rows
    // run. AssembleHtmlPage closes it.
    if (pivot == -1) ReportColHtml.Add("</tr>");
    IsColumnCreation = false;
}

// Sets the shared style fields that HtmlHeadingCell and the group headings read, so it has to run
// before a heading cell is built. It overwrites what SetHtmlFont left for data cells; sizes are in
// pixels here and in points there.
void TOmbrinQuery::SetHtmlHeadingStyle(const std::string& alignment) {
    htmlfontsize = "11";
    htmlfontstyle = std::string("style = \"font-family :Tahoma;color:") + kHeadingColour + ";font-size:" +
                    htmlfontsize + "px;" + "text-align:" + alignment + "\" ";
    htmlSStyle1 = "<b>";
    htmlSStyle2 = "</b>";
}

// The heading goes in unchanged, so a caller with data as heading text escapes it first, as
// AddColHtml does.
std::string TOmbrinQuery::HtmlHeadingCell(const TColData& col, const std::string& heading) const {
    return " <td width=\"" + IntToStr(col.width) + "\" height=\"" + rowheight + "\" " + htmlfontstyle + " >" + "<b>" +
           heading + "</b>" + "</td>";
}

// A pivot column's heading is the pivot value, data like any cell.
void TOmbrinQuery::AddColHtml() {
    // Leaves ColData on the last column, whose heading is written below. Cols must not be empty,
    // because its last element is read without a check.
    for (const auto& column : Cols) ColData = column.get();
    // The alignment is the one SetHtmlFont stored last; it is not worked out for this column here.
    SetHtmlHeadingStyle(HtmlDATAAlignMent);
    const TColData& last = *Cols.back();
    ReportColHtml.Add(HtmlHeadingCell(last, HtmlEscape(Trim(last.ColumnHeading))));
}

// Builds the row above the column headings by joining neighbouring columns with the same group
// number into one spanning cell. With group numbers 0, 0, 1, 1, 1 and nothing hidden, it writes an
// empty cell spanning 2 and then the caption of group 1 spanning 3.
void TOmbrinQuery::AddHtmlGroupHeading() {
    ReportGrpHeadHtml.Add(" <table id=\"viewtable\" border=\"1\" width = auto align=center class=myborder>");
    ReportGrpHeadHtml.Add(std::string("<tr align=center bgcolor = \"") + kHeadingBackground + "\" >");
    SetHtmlHeadingStyle("center");
    const auto cell = [this](int span, const std::string& text) {
        ReportGrpHeadHtml.Add(" <td colspan=\"" + IntToStr(span) + "\" height=\"" + rowheight + "\" " + htmlfontstyle +
                              " >" + "<b>" + text + "</b>" + "</td>");
    };
    const int count = static_cast<int>(Cols.size());
    int visible = 0;
    bool firstGroup = true;
    for (int k = 0; k < count - 1;) {
        const TColData& col = *Cols[k];
        if (col.groupno <= 0) {
            // Hidden columns have no heading cell below, so counting them would push the spans out
            // of line with the headings.
            if (!col.hidden) ++visible;
            ++k;
            continue;
        }
        // The columns before the first group get one empty cell, so that the first caption starts
        // above its own columns.
        if (firstGroup) {
            cell(visible, "");
            firstGroup = false;
        }
        visible = 0;
        int next = k;
        // The run ends at the first different group number. The same number further to the right
        // starts a new cell with its own caption.
        for (; next < count && Cols[next]->groupno == col.groupno; ++next)
            if (!Cols[next]->hidden) ++visible;
        cell(visible, HtmlGroupCaption(col));
        k = next;
    }
    ReportGrpHeadHtml.Add("</tr>");
}

// ---- Cell styles

void TOmbrinQuery::SetHtmlFont() {
    // The size and the style tags are set below only when the column asks for them, so without
    // clearing, the previous column's values would carry over.
    for (std::string* field : {&htmlfontcolor, &htmlfontface, &htmlfontsize, &htmlSStyle1, &htmlSStyle2, &htmlfontstyle})
        field->clear();
    TColData& col = *ColData;
    std::string fontText;
    GetFontDetails(ColData, fontText);
    // The default colour is written into the column itself, so later calls for this column find it
    // there.
    if (fontText.empty() && col.fontcolor.empty()) col.fontcolor = "ClBlack";
    htmlfontcolor = col.fontcolor;
    // Colour names carry a "cl" prefix that CSS does not know: "ClBlack" becomes "Black". The test
    // ignores case.
    if (LowerCase(htmlfontcolor).starts_with("cl")) htmlfontcolor.erase(0, 2);
    htmlfontface = "Tahoma";
    // HtmlFont mirrors the style text for measuring: WrapHtmlHeading wraps by its widths, so a
    // style set in one and not in the other would move the wrap points.
    HtmlFont.style = {};
    if (col.fontsize != 0) htmlfontsize = IntToStr(col.fontsize);
    if (col.fontbold) {
        htmlSStyle1 = "<b>";
        htmlSStyle2 = "</b>";
        HtmlFont.style.bold = true;
    }
    // Opening tags are appended and closing tags put in front, which keeps the elements properly
    // nested: bold and italic give "<b><i>" and "</i></b>".
    const auto nest = [this](bool on, const std::string& tag, bool& style) {
        if (!on) return;
        htmlSStyle1 += "<" + tag + ">";
        htmlSStyle2 = "</" + tag + ">" + htmlSStyle2;
        style = true;
    };
    nest(col.fontstrike, "s", HtmlFont.style.strikeout);
    nest(col.fontunderline, "u", HtmlFont.style.underline);
    nest(col.fontitalic, "i", HtmlFont.style.italic);
    HtmlDATAAlignMent = IsNumeric(col) ? "right" : "left";
    htmlfontstyle = "style = \"font-family :" + htmlfontface + ";color:" + htmlfontcolor + ";font-size:" + htmlfontsize +
                    "pt;" + "text-align:" + HtmlDATAAlignMent + "\" ";
    HtmlFont.name = "Tahoma";
    // A column font size of 0 leaves the text empty, and an empty text is no number for StrToInt.
    if (!htmlfontsize.empty()) HtmlFont.size = StrToInt(htmlfontsize);
}

// Derives the id from the formatted text, not from the column's settings. With "," and "." as
// separators, "1,234.50" gives "xc2dec", "(12.50)" gives "xb2dec" and "(1,234)" gives "xcb0dec".
// Blank text gets no id.
std::string TOmbrinQuery::GetNumFormatId(const std::string& text) const {
    if (Trim(text).empty()) return "";
    const TGeneralFunctions& g = gf();
    const std::string& thousand = g.LocThousandSeparator;
    const std::string& decimal = g.LocDecimalSeparator;
    const std::string b = g.RemoveSeparator(text).starts_with("(") ? "b" : "";
    // An empty separator has to be ruled out first, because a search for empty text succeeds at
    // position 0 and would mark each number as grouped. The decimal separator is guarded in the
    // same way below.
    const std::string c = !thousand.empty() && text.find(thousand) != std::string::npos ? "c" : "";
    const std::size_t point = decimal.empty() ? std::string::npos : text.find(decimal);
    if (point == std::string::npos) return " id=x" + c + b + "0dec ";
    // The characters after the separator, the closing bracket of a negative not counted.
    int n = static_cast<int>(text.size() - point - 1);
    // In "(12.50)" three characters follow the point, "50)", and dropping the bracket leaves the 2
    // decimals.
    if (n > 0 && !b.empty()) --n;
    return " id=x" + c + b + IntToStr(n) + "dec ";
}

// Adds one cell to rowdataHtml with the wrapped lines separated by breaks, and returns the number
// of lines. ColData must be set, as it supplies the font, the width attribute and, with
// `evaluate`, the expression that replaces the text. Blank text still adds a cell but returns 0.
int TOmbrinQuery::WrapHtmlHeading(std::string text, int width, bool evaluate) {
    int lines = 0;
    try {
        SetHtmlFont();
        // The font is copied after SetHtmlFont has filled it, so the lines are measured with the
        // column's own name, size and style.
        const ui::Font font = HtmlFont;
        if (evaluate) text = EvaluateDisplayExpression(ColData->displayexprn);
        if (width < 1) width = kDefaultHtmlWidth;
        std::string cellText;
        // TakeWrappedLine removes the line it returns from the front of the text, which is what
        // ends the loop. If the width suffices, "Net~Amount" yields "Net" and then "Amount", so
        // the cell reads "Net<br>Amount<br>" and 2 lines are counted.
        while (!Trim(text).empty()) {
            cellText += TakeWrappedLine(text, width, [&font](const std::string& s) { return ui::TextWidth(font, s); }) +
                        "<br>";
            ++lines;
        }
        std::string style = htmlfontstyle;
        std::string afterHeight = "\" ";
        // SetHtmlFont above has replaced the heading style with the column's data font, so the
        // heading style is put back before the cell is written.
        if (IsColumnCreation) {
            SetHtmlHeadingStyle("center");
            style = htmlfontstyle;
            afterHeight = "\"  ";
        }
        rowdataHtml.Add(" <td width=\"" + IntToStr(ColData->width) + "\" height=\"" + rowheight + afterHeight + style +
                        " >" + "<b>" + cellText + "</b>" + "</td>");
    } catch (const Exception& e) {
        // The heading cell is left out, so the failure must be seen in the log.
        gf().DoDebug().Msg("Error " + e.Message());
        LogError("WrapHtmlHeading", e.Message());
    }
    return lines;
}

// ---- Head, headings and footer

void TOmbrinQuery::AddHtmlStyle() {
    ReportHeaderHtml.Add("<html><head> <title>" + QueryCaption + "</title>  <style type=\"text/css\"> " +
                         NumberFormatRules(gf().LocDecimalSeparator, gf().LocThousandSeparator) +
                         " table.myborder { border:1px solid blue;}</style>");
}

void TOmbrinQuery::AddHtmlHeading() {
    ReportHeaderHtml.Add("</head>");
    // The function called on load is defined in the script that CloseHtml writes near the end of
    // the page. This works because the load event fires after the whole page is read; both places
    // must test the same pivot condition.
    ReportHeaderHtml.Add(pivot >= 0 ? "<body onload=\"InsertTableCellsForPivot()\">" : "<body>");
    ReportHeaderHtml.Add("<center><h3><font color=\"Blue\"><u>" + QueryCaption + "</u></font></h3></center>");
    // The alignment serves as the element name around each heading, so an empty b36 gives
    // "<center>".
    std::string alignment = LowerCase(Trim(Code(XMaster, "b36")));
    if (alignment.empty()) alignment = "center";
    struct Heading {
        const char *code, *level, *colour;
    };
    // The three headings appear in this order, and one with an empty code leaves no line behind.
    for (const Heading& h : {Heading{"b9", "h4", "Orange"}, Heading{"b10", "h5", "Blue"}, Heading{"b11", "h6", "Orange"}}) {
        std::string heading = Code(XMaster, h.code);
        if (heading.empty()) continue;
        if (heading.find('{') != std::string::npos && heading.find('}') != std::string::npos)
            heading = HtmlCaption("headercaption", heading);
        ReportHeaderHtml.Add("<" + alignment + "><" + h.level + "><font color=\"" + h.colour + "\">" + heading +
                             "</font><font color=\"white\" >.</font></" + h.level + "></" + alignment + ">");
    }
}

// Appends to HTML and so must run after the last row has been written, and just once per page. The
// table is closed before the script and the footer, which has a table of its own.
void TOmbrinQuery::CloseHtml() {
    AddHtml(" </table>");
    if (pivot >= 0) AddHtml(kPivotScript);
    AddHtmlFooter();
    AddHtml("</body>");
    AddHtml("</html>");
}

void TOmbrinQuery::AddHtmlFooter() {
    int total = 0;
    for (const auto& column : Cols) total += column->width;
    const std::string width = IntToStr(total);
    std::string alignment = LowerCase(Trim(Code(XMaster, "b37")));
    if (alignment.empty()) alignment = "center";
    const std::string row = "<tr><td align=\"" + alignment + "\" width=\"" + width + "\" height=\"24\">";
    AddHtml("<table align=\"center\" border=\"0\" width=\"" + width + "\" height=\"0\" >");
    AddHtml(row + "<h4><font color=\"Orange\">" + Code(XMaster, "b15") + "</font></h4></td></tr>");
    AddHtml(row + "<h5><font color=\"Blue\">" + Code(XMaster, "b16") + "</font></h5></td></tr>");
    // The database manager is asked for only in this branch, so a footer without user name and
    // time needs none.
    if (LowerCase(Code(XMaster, "b35")) == "true") {
        const std::string when = DateTimeToStr(RequireDbm("AddHtmlFooter").GetServerDateTime(), gf().FormatSettings);
        AddHtml("<tr><td align=\"left\" width=\"" + width +
                "\" height=\"24\"><h5 align = \"Left\"><font color=\"Blue\">" + HtmlEscape(gf().username) + " " +
                when + "</font></h5></td></tr>");
    }
    AddHtml("</table>");
}

// ---- Assembly and storing

// Each piece goes to the front of the page, so the page is copied a fixed number of times.
void TOmbrinQuery::AssembleHtmlPage(bool continued) {
    CloseHtml();
    // Closes the row CreateColumnsHtml left open. It has to happen before the next line, which
    // copies the heading text into the page.
    if (pivot >= 0) ReportColHtml.Add("</tr>");
    HTML.Insert(0, ReportColHtml.Text());
    // The group headings wait until now because their spans depend on the pivot columns added
    // while the rows ran. They are inserted after the column headings and so land in front of
    // them.
    if (!continued && pivot >= 0 && rfixedrow > 1) {
        AddHtmlGroupHeading();
        HTML.Insert(0, ReportGrpHeadHtml.Text());
    }
    HTML.Insert(0, ReportHeaderHtml.Text());
    if (ToSaveHtmlInTable)
        SaveHtmlCodeInTable();
    else
        SaveHtmlFile();
}

// Entry by entry, so that a large page is never held whole as wide characters.
std::string TOmbrinQuery::HtmlPageText() const {
    // Characters outside the code page become references here, before either way of storing
    // converts the text to Windows-1252, where they could no longer be represented.
    std::string text;
    for (const std::string& entry : HTML.Items()) text += WithCharRefsBeyondAnsi(entry) + "\r\n";
    return text;
}

// Written beside and renamed, so a failed write keeps the page that was there.
void TOmbrinQuery::SaveHtmlFile() { WriteFileAtomically(htmlFilePath, Utf8ToAnsi(HtmlPageText())); }

// The 8 in the IviewName type has to agree with kPageTableNameLength, which SaveHtmlCodeInTable
// checks. A kind not listed gives empty text, and then no table is created.
std::string TOmbrinQuery::HtmlTableColumns(const std::string& dbKind) {
    const std::string head = "JobId Numeric(10), IviewName ";
    const std::string tail = " , Blobno Numeric(2)";
    if (LowerCase(dbKind) == "ms sql") return head + "Varchar(8) , HtmlCode Varchar(MAX)" + tail;
    if (dbKind == "mysql" || dbKind == "postgre") return head + "Varchar(8) , HtmlCode Text" + tail;
    if (dbKind == "oracle") return head + "Varchar2(8) , HtmlCode NClob" + tail;
    return "";
}

void TOmbrinQuery::SaveHtmlCodeInTable() {
    TGeneralFunctions& g = gf();
    TDBManager& db = RequireDbm("SaveHtmlCodeInTable");
    const std::string failure = "The HTML page of the report \"" + fQueryName + "\" cannot be stored in the table \"" +
                                HtmlTableName + "\": ";
    try {
        std::string jobId;
        // The job id is later joined into the condition of the memo update as plain text, so it
        // must be proven a number first; the converted form in jobId is used there.
        if (!g.TrySqlNumber(HtmlJobId, jobId)) throw EConvertError(failure + "its job id \"" + HtmlJobId + "\" is no number");
        // Counts characters, not bytes: eight accented letters take 16 bytes in UTF-8 and still
        // pass.
        if (Utf8ToCodePoints(fQueryName).size() > kPageTableNameLength)
            throw Exception(failure + "IviewName holds at most " + IntToStr(kPageTableNameLength) + " characters");
        const std::string nameFault = g.isValidName(HtmlTableName);
        if (!nameFault.empty()) throw EDatabaseError(failure + nameFault);
        if (!KvProvider->TableFound(HtmlTableName)) {
            const std::string columns = HtmlTableColumns(db.Connection->DbType);
            if (!columns.empty()) {
                KvProvider->CreateTable(HtmlTableName, columns);
                // A failed creation is read from ErrorStr and turned into an exception, so that
                // the insert below is not tried.
                if (!KvProvider->ErrorStr.empty()) throw EDatabaseError(failure + KvProvider->ErrorStr);
            }
        }
        // The stream keeps the page's Windows-1252 form; the memo writer stores its text.
        TStringStream page(HtmlPageText(), TTextEncoding::Ansi);
        const std::string connection = db.Connection->ConnectionName;
        // A transaction that is already open belongs to the caller, who then decides on commit or
        // rollback. One started here is ended here.
        const bool own = !db.InTransaction();
        if (own) db.StartTransaction(connection);
        try {
            std::unique_ptr<TXDS> x = db.GetXDS();
            x->Append(HtmlTableName);
            x->Submit("JobId", HtmlJobId, "n");
            x->Submit("IviewName", fQueryName, "c");
            x->Post();
            // The page is written by a condition on JobId, so the row has to be posted first.
            if (page.Size() > 0) db.WriteMemo("htmlcode", HtmlTableName, "JobId = " + jobId, page, false);
            x->close();
        } catch (const Exception&) {
            if (own) {
                try {
                    db.RollBack(connection);
                } catch (const Exception&) {
                    // the store's own failure is the one the caller must see
                }
            }
            // Stands outside the inner handler, so it passes on the store's exception even when
            // the rollback failed too.
            throw;
        }
        if (own) db.Commit(connection);
    } catch (const Exception& e) {
        // The checks at the top throw inside this block as well, so a bad job id or table name is
        // logged the same way as a database failure before the caller receives it.
        g.DoDebug().Msg("Error in SaveHtmlCodeInTable : " + e.Message());
        LogError("SaveHtmlCodeInTable", e.Message());
        throw;
    }
}

}  // namespace kv
