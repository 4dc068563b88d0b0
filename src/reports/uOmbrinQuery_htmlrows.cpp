// src/reports/uOmbrinQuery_htmlrows.cpp
//
// The HTML sink's rows: the row loop's steps write table rows into the page.
//
//   CallCopyNewValues     ──▶ CopyNewValuesToHtml: the row in rowdataHtml, final when the
//                             next row starts (a pivot row is rebuilt while its keys stay)
//   CallPrintFirstHeading ──▶ PrintFirstHeadingHtml ─┐
//   CallDisplayHeader(l)  ──▶ DisplayHeaderHtml ─────┴▶ caption row, advanced header lines
//   CallDisplayFooter(l)  ──▶ DisplayFooterHtml: caption and totals, or totals beside the
//                             level's header when they stand on top
//   CallDisplayGrandTotal ──▶ DisplayGrandTotalHtml: "Grand Total" and the grand totals
//   CallDispAdvLine(lines)──▶ DispAdvLineHtml: one row per advanced line
//
// Every body row moves the alternation letter `colchar` on first and takes its colour
// from it, across all kinds of row. Values, totals and the values put into captions are
// escaped; an empty cell of a data row is "&nbsp;" so that the cell keeps its border.
#include "platform/rtl/Exception.h"
#include "platform/rtl/HtmlText.h"
#include "platform/rtl/Text.h"
#include "reports/uOmbrinQuery.h"
#include "reports/uOmbrinQuery_codes.h"

namespace kv {

namespace {

using reportcodes::Code;
using reportcodes::IsNumeric;
using reportcodes::IsTrue;
using reportcodes::LevelActive;
using reportcodes::TotalOnTop;
using reportcodes::TypeLetter;

// This is markup, not data: it goes into the page without HtmlEscape, which would turn the entity
// into visible text.
const char* const kEmptyCell = "&nbsp;";

// Opens the row only; the caller adds the cells and the closing tag.
std::string RowStart(const std::string& colour) { return "<tr bgcolor = \"" + colour + "\">"; }

}  // namespace

// Calling this has a side effect: the letter moves on with each call. Call it once per row and
// keep the result, or the row after it repeats the colour. The letter "e" gives the darker shade
// and any other letter the lighter one.
std::string TOmbrinQuery::HtmlRowColour() {
    AlternateColchar();
    return colchar == "e" ? "#D9E3FC" : "#F1F1FF";
}

// Moves the waiting data row into the page. Header and footer rows call this before writing their
// own row, or they would stand above the data row they follow. Clearing the buffer keeps the same
// row from being written again when the next data row starts.
void TOmbrinQuery::FlushHtmlRow() {
    if (rowdataHtml.Count() == 0) return;
    HTML.Add(rowdataHtml.Text());
    rowdataHtml.Clear();
}

// ---- Data rows

void TOmbrinQuery::CopyNewValuesToHtml() {
    TGeneralFunctions& g = gf();
    try {
        // Without a pivot each call counts as a row; with one, only a change of keys does.
        if (pivot < 0 || pivotchanged) ++TotPivotRows;
        // While the pivot keys stay the same, the row number is put back to that of the row being
        // built. The test on row numbers below then sees no new row, and the buffered version is
        // replaced instead of written.
        if (pivot > 0 && !pivotchanged && LastActiveRow != 0) ActiveRow = LastActiveRow;
        const std::string colour = HtmlRowColour();
        // With LastActiveRow 4 and ActiveRow 5 the buffered row 4 is finished and goes to the
        // page; with both at 4 it is dropped and rebuilt. After FlushHtmlRow the buffer is empty,
        // so nothing is written twice.
        if (LastActiveRow != ActiveRow && rowdataHtml.Count() > 0) HTML.Add(rowdataHtml.Text());
        rowdataHtml.Clear();
        rowdataHtml.Add(RowStart(colour));
        // A subtotal header leaves its bold and underline tags in these members; without the reset
        // they would wrap the cells of the data row.
        htmlSStyle1.clear();
        htmlSStyle2.clear();
        WorkItemKey.clear();
        for (int i = 0; i < static_cast<int>(Cols.size()); ++i) {
            if (Cols[i]->hidden) continue;
            DoEvalExprSet("beforedisplaycol", LowerCase(Cols[i]->columnname));
            ColData = Cols[i].get();
            const TColData& col = *ColData;
            if (col.displayexprn >= 0) g.DoDebug().Msg(col.columnname + "- evaluating dDisplay expression");
            std::string shown;
            const bool numeric = IsNumeric(col);
            if (!numeric) {
                // A norepeat column shows its value only when it differs from the previous row or
                // a subtotal stands between. With "North" in both rows and no subtotal, the second
                // cell stays empty and becomes the empty-cell entity.
                if (!col.norepeat || OldValues[i] != NewValues[i] || SubTotalPrinted) {
                    shown = NewValues[i];
                    WordWrap = false;
                    if (col.columnname == "wkid")
                        WorkItemKey = shown;
                    else
                        WorkItemKey.clear();
                }
                SetHtmlFont();
                // HiColData keeps the longest text met so far for the column, and an empty cell
                // counts as one character. "Lisbon" (6) replaces "Paris" (5), while "Rome" (4)
                // leaves it alone.
                const std::string widest = shown.empty() ? "W" : shown;
                if (i < HiColData.Count() && widest.size() > Trim(HiColData[i]).size()) HiColData[i] = widest;
            } else {
                bool content = false;
                shown = NumericCellText(col, NewValues[i], content);
                SetHtmlFont();
            }
            // Two forms of the same text: the raw one is what GetNumFormatId judges, the escaped
            // one is what the page shows. For "a<b" the first stays "a<b" and the second becomes
            // "a&lt;b".
            const std::string cell = shown.empty() ? kEmptyCell : shown;
            const std::string written = shown.empty() ? kEmptyCell : HtmlEscape(shown);
            const std::string head = " <td " + GetNumFormatId(cell) + " width=\"" + IntToStr(col.width) +
                                     "\" height=\"" + rowheight + "\" " + "  ";
            // Numbers get a style built here so that they align right; text takes the style in
            // htmlfontstyle.
            const std::string style = numeric ? "style = \"font-family :" + htmlfontface + ";color:" + htmlfontcolor +
                                                    ";font-size:" + htmlfontsize + "pt;" + "text-align:right\">"
                                              : htmlfontstyle + ">";
            rowdataHtml.Add(head + style + htmlSStyle1 + written + htmlSStyle2 + "</td>");
        }
        rowdataHtml.Add("</tr>");
        // Set only once the row is complete. If a cell throws, the old number stays, and the next
        // row with a different number still pushes the partial text into the page.
        LastActiveRow = ActiveRow;
    } catch (const Exception& e) {
        // The row stays cut short where it failed, so the failure must be seen in the log.
        g.DoDebug().Msg("Error " + e.Message());
        LogError("CopyNewValuesToHtml", e.Message());
    }
}

// ---- Subtotal headers

void TOmbrinQuery::WriteHtmlHeaderRow(const std::string& caption) {
    // The waiting data row already carries its colour in its text, so taking the next colour
    // before the flush does not change it. The flush itself must come before the row start is
    // added.
    const std::string colour = HtmlRowColour();
    FlushHtmlRow();
    AddHtml(RowStart(colour));
    // The caption column is a position counted from 1, like p, while Cols is indexed from 0.
    const int captionCol = CaptionCol();
    for (int p = 1; p <= static_cast<int>(Cols.size()); ++p) {
        if (Cols[p - 1]->hidden) continue;
        if (p != captionCol) {
            AddHtml("<td></td>");
            continue;
        }
        SetHtmlFont();
        // These tags stay in the members after the row; CopyNewValuesToHtml clears them. The style
        // is assigned after SetHtmlFont so that the Maroon version is the one the cell uses.
        htmlSStyle1 = " <b><u> ";
        htmlSStyle2 = " </b></u> ";
        htmlfontstyle = "style = \"font-family :" + htmlfontface + ";color:" + "Maroon" + ";font-size:" + htmlfontsize +
                        "pt\" ";
        AddHtml(" <td width=\"" + IntToStr(ColData->width) + "\" height=\"" + rowheight + "\" " + "  " + htmlfontstyle +
                ">" + htmlSStyle1 + caption + htmlSStyle2 + "</td>");
    }
    AddHtml("</tr>");
}

void TOmbrinQuery::PrintFirstHeadingHtml() {
    if (XTotals.empty()) return;
    // The first row's values become parser variables before any caption or expression is
    // evaluated, so that headings can refer to them. The loop stops at the shorter list, and a
    // column without a known type is registered as 'c'.
    for (int i = 0; i < ColNames.Count() && i < NewValues.Count(); ++i)
        parser->RegisterVar(ColNames[i], i < static_cast<int>(ColTypes.size()) ? ColTypes[i] : 'c', NewValues[i]);
    for (int level = 0; level < static_cast<int>(XTotals.size()); ++level) {
        // XTotal is shared state: the helpers called below, such as DispAdvHeaderHtml, read the
        // level from it, so it must be set first.
        XTotal = XTotals[level]->TNode;
        if (!LevelActive(XTotal)) continue;
        totalontop = TotalOnTop(XTotal);
        std::string caption = Code(XTotal, "a4");
        if (!Trim(caption).empty()) {
            if (caption.find('{') != std::string::npos) caption = HtmlCaption("headercaption", caption);
            // A caption that resolves to nothing ends the work on this level, advanced lines
            // included. A level whose caption is blank from the start skips only the caption row.
            if (caption.empty()) continue;
            WriteHtmlHeaderRow(caption);
            AddRows(1);
            // Records level and row as "level=row", for instance "2=7". DisplayFooterHtml searches
            // these names to learn whether the level has a header for its totals, so the entry is
            // made only after a caption row was written.
            if (totalontop) headrows.Add(IntToStr(level) + "=" + IntToStr(ActiveRow));
        }
        EvalAdvExprs("h");
        DispAdvHeaderHtml();
    }
}

// XTotal and totalontop must already describe this level; they are not set here. The level number
// serves only as the name of the headrows entry.
void TOmbrinQuery::DisplayHeaderHtml(int totcnt) {
    // The header expressions are evaluated first, so that their results are ready for the caption
    // and the advanced lines.
    EvalAdvExprs("h");
    std::string caption = Code(XTotal, "a4");
    if (!Trim(caption).empty()) {
        if (caption.find('{') != std::string::npos) caption = HtmlCaption("headercaption", caption);
        if (!caption.empty()) {
            AddRows(1);
            WriteHtmlHeaderRow(caption);
            if (totalontop) headrows.Add(IntToStr(totcnt) + "=" + IntToStr(ActiveRow));
        }
    }
    DispAdvHeaderHtml();
}

void TOmbrinQuery::DispAdvHeaderHtml() {
    // A level without advanced header lines gets no closing blank row either.
    const pugi::xml_node lines = XTotal.child("adv").child("header");
    if (!lines) return;
    DispAdvLineHtml(lines);
    gf().DoDebug().Msg("DispAdvHeader");
    // A blank row closes the advanced lines. It takes part in the colour alternation but is not
    // counted with AddRows, as the lines are.
    AddHtml(RowStart(HtmlRowColour()));
    AddHtml(" <td  height=\"" + rowheight + "\" >" + "<font color = \"" + "Green" + "\">" + "<b>" + "</b>" +
            " </font> </td>");
    AddHtml("</tr>");
}

void TOmbrinQuery::DispAdvLineHtml(const pugi::xml_node& n) {
    for (const pugi::xml_node line : n.children()) {
        // Text and comment nodes between the line elements would otherwise each produce an empty
        // table row.
        if (line.type() != pugi::node_element) continue;
        AddRows(1);
        AddHtml(RowStart(HtmlRowColour()));
        // AdvLineCells supplies the values and this callback turns each into one cell; the number
        // passed with the value is not needed.
        AdvLineCells(line, [this](int, const std::string& value) {
            AddHtml(" <td " + GetNumFormatId(value) + " height=\"" + rowheight + "\" " + " " + ">" + HtmlEscape(value) +
                    "</td>");
        });
        AddHtml("</tr>");
    }
}

// ---- Subtotal footers

void TOmbrinQuery::DisplayFooterHtml(int totcnt) {
    const std::string caption = FooterCaption(totcnt, true);
    // Leaving here, before a colour is taken, means a footer that is not shown does not disturb
    // the alternation.
    if (caption.empty()) return;
    const std::string colour = HtmlRowColour();
    FlushHtmlRow();
    AddHtml(RowStart(colour));
    const TStringList& totals = *TotalsList.at(totcnt);
    // The first column position that has no cell yet. With totals in columns 3 and 5, the first
    // call below writes cells 1 to 3 and sets this to 4, and the second writes 4 and 5.
    int next = 1;
    for (int p = 1; p <= static_cast<int>(Cols.size()) && p <= totals.Count(); ++p) {
        TColData& col = *Cols[p - 1];
        if (col.hidden || !col.displaytotal || !IsNumeric(col)) continue;
        // The footer row is counted once, at the first total, because TotalPrinted is set right
        // after. Totals on top add no row to the count.
        if (!TotalPrinted && !totalontop) AddRows(1);
        TotalPrinted = true;
        ColData = &col;
        const std::string total = TotalText(col, totals[p - 1], CellNumber(totals[p - 1], "DisplayFooter"));
        if (!totalontop) {
            WriteHtmlFooterCells(p, caption, total, next);
            continue;
        }
        // Totals on top stand beside the level's header; without one recorded they go nowhere.
        for (int entry = headrows.Count() - 1; entry >= 0; --entry) {
            // The search starts at the newest entry and stops at the first match, so a level whose
            // header was written many times still gets one cell per total. Only the entry's name
            // matters here, not the row number in it.
            if (headrows.Names(entry) != IntToStr(totcnt)) continue;
            SetHtmlFont();
            AddHtml(" <td " + GetNumFormatId(total) + " height=\"" + rowheight + "\" " + "  " + htmlfontstyle + ">" +
                    "<b>" + HtmlEscape(total) + "</b>" + "</td>");
            break;
        }
    }
    AddHtml("</tr>");
    if (totalontop || TotalPrinted) DispAdvFooter();
}

// The cells from the next position to fill up to the totalled column p: the caption in
// its column, the total in p, empty cells between.
void TOmbrinQuery::WriteHtmlFooterCells(int p, const std::string& caption, const std::string& total, int& next) {
    const int captionCol = CaptionCol();
    SetHtmlFont();
    // The format is taken from the total even when the text is the caption. The caption is passed
    // as it is, while the caller escapes the total.
    const auto styled = [this, &total](const std::string& alignment, const std::string& text) {
        return " <td " + GetNumFormatId(total) + " height=\"" + rowheight + "\" " + "  " + "style = \"font-family :" +
               htmlfontface + ";color:" + "Maroon" + ";font-size:" + htmlfontsize + "pt;text-align:" + alignment +
               "\" " + ">" + "<b>" + text + "</b>" + "</td>";
    };
    for (int q = next; q <= p; ++q) {
        const TColData& col = *Cols[q - 1];
        if (col.hidden) continue;
        // With next 1, the caption in column 2 and the total in column 4, this gives an empty
        // cell, the caption, an empty cell and the total. Hidden columns get no cell, as in the
        // data rows, which keeps the columns aligned.
        if (q != p && q != captionCol)
            AddHtml("<td></td>");
        else if (q == captionCol && !col.displaytotal)
            AddHtml(" <td  height=\"" + rowheight + "\" " + "  " + htmlfontstyle + ">" + "<b>" + caption + "</b>" +
                    " </td>");
        else if (q == captionCol)
            AddHtml(styled("left", caption));
        else
            AddHtml(styled("right", HtmlEscape(total)));
    }
    next = p + 1;
}

// ---- Grand total

void TOmbrinQuery::DisplayGrandTotalHtml() {
    if (!GrandTotalWanted()) return;
    AddHtml(RowStart(HtmlRowColour()));
    // The label is written once per row, so the flag lives outside the loop over the totals.
    bool labelWritten = false;
    int next = 1;
    const auto green = [this](const std::string& rest) {
        return "style = \"font-family :" + htmlfontface + ";color:" + "Green" + ";font-size:" + htmlfontsize + rest;
    };
    for (int p = 1; p <= static_cast<int>(Cols.size()) && p <= Grandtotals.Count(); ++p) {
        TColData& col = *Cols[p - 1];
        // A hidden column is not skipped here: its own cell is left out further down, but the
        // cells before it are still filled.
        if (!col.displaytotal || !IsNumeric(col)) continue;
        ColData = &col;
        const std::string value = GrandTotalText(p - 1, "DisplayGrandTotal");
        for (int q = next; q <= p; ++q) {
            if (Cols[q - 1]->hidden) continue;
            // The label takes the first visible column that is not numeric, or any visible one
            // while the total is empty. With a number, a text and a totalled column, the cells are
            // empty, "Grand Total" and the total. If only numeric columns are visible and the
            // totals have values, no label appears.
            if (!labelWritten && (value.empty() || !IsNumeric(*Cols[q - 1]))) {
                SetHtmlFont();
                htmlfontstyle = green("pt\" ");
                AddHtml(" <td  height=\"" + rowheight + "\" " + "  " + htmlfontstyle + ">" + "<b>" + "Grand Total" +
                        "</b>" + "</td>");
                labelWritten = true;
            } else if (q == p) {
                // A factor column keeps the style the cell before it left.
                if (!col.SetFactor) {
                    SetHtmlFont();
                    htmlfontstyle = green("pt;text-align:right;\" ");
                }
                AddHtml(" <td " + GetNumFormatId(value) + " height=\"" + rowheight + "\" " + "  " + htmlfontstyle +
                        ">" + "<b>" + HtmlEscape(value) + "</b>" + "</td>");
            } else {
                AddHtml("<td></td>");
            }
        }
        next = p + 1;
    }
    AddHtml("</tr>");
}

}  // namespace kv
