// src/reports/uOmbrinQuery_xml.cpp
//
// The XML sink: a report without grid, HTML or JSON output writes the document `Data`.
//
//   CallCreateColumns      ──▶ CreateColumnsXML: <headrow> with the fixed children and one
//                              element per column (heading, hide/width/dec/align/type,
//                              action and hyperlink attributes)
//   CallCopyNewValues      ──▶ CopyNewValuesToXML: <row> rowno, kvrowtype "", kvp__font, values
//                              (a pivot row grows sideways while its keys stay)
//   CallPrintFirstHeading  ──▶ PrintFirstHeadingXML ─┐
//   CallDisplayHeader(l)   ──▶ DisplayHeaderXML ─────┴▶ <row type="empty"/>, "subhead" rows
//   CallDisplayFooter(l)   ──▶ DisplayFooterXML: "stot" row, or the totals into the
//                              level's "subhead" rows when its totals stand on top
//   CallDisplayGrandTotal  ──▶ DisplayGrandTotalXML: "gtot" row
//   CallDispAdvLine(lines) ──▶ DispAdvLineXML: one "stot" row per advanced line
//   CallAddCol             ──▶ AddColXML: the new pivot column into the head row
//   end of the run         ──▶ FinishXMLData: counts, visibility, column-group headings
//
// `xmlrow` numbers every row that carries a rowno, `xmlrc` the data rows; both start at 1,
// so each ends one above its count. Element names come from the column names, which
// CreateColumnsXML checks once: the XML library writes any name it is handed.
#include "platform/rtl/Exception.h"
#include "platform/rtl/NameRule.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"
#include "reports/uOmbrinQuery.h"
#include "reports/uOmbrinQuery_codes.h"

namespace kv {

namespace {

// The definition codes, levels and column types, as every output reads them.
using namespace reportcodes;

// One-letter switch for the font entries. GetFontDetails reads the same letters from a condition's
// textstyle, where anything but "t" counts as off.
const char* Flag(bool on) { return on ? "t" : "f"; }

// append_attribute would add a second attribute of the same name, so the existing one is looked up
// first. That makes it usable on nodes written more than once, such as a column with several
// hyperlinks or the head row at the end of the run.
void SetAttribute(pugi::xml_node node, const char* name, const std::string& value) {
    pugi::xml_attribute attribute = node.attribute(name);
    if (!attribute) attribute = node.append_attribute(name);
    attribute = value.c_str();
}

// Always appends, even when the parent already has a child of that name; code that may meet an
// existing cell has to look it up itself, as CopyNewValuesToXML does. The child is returned so
// that attributes can be added to it.
pugi::xml_node AppendText(pugi::xml_node parent, const std::string& name, const std::string& value) {
    pugi::xml_node child = parent.append_child(name.c_str());
    child.text() = value.c_str();
    return child;
}

}  // namespace

// ---- The head row

void TOmbrinQuery::CreateColumnsXML() {
    PrepareColumnsRun();
    // All names are checked before this method appends anything, so a bad one raises while the
    // head row is still unwritten.
    for (const auto& column : Cols)
        if (!IsXmlName(column->columnname))
            throw Exception("The report \"" + fQueryName + "\" has a column named \"" + column->columnname +
                            "\", which is no XML element name, so its XML output cannot be written");
    // rownode stays on the head row until AppendNumberedRow moves it to the first numbered row;
    // CopyNewValuesToXML relies on this to tell whether a row exists yet.
    rownode = Data.document_element().append_child("headrow");
    // An empty placeholder that keeps the group headings in front of the columns.
    // CompleteXmlHeadrow fills it at the end, or removes it when there is nothing to group.
    rownode.append_child("pivotghead");
    rownode.append_child("rowno").append_attribute("hide") = TrueFalse(hideFirstCol);
    // These two describe the elements of the same names that CopyNewValuesToXML puts into its rows
    // in front of the report's own columns, hence the fixed width and type.
    for (const auto& [name, value] : {std::pair{"kvrowtype", "kvrowtype"}, std::pair{"kvp__font", "kvp__fontdetails"}}) {
        pugi::xml_node node = AppendText(rownode, name, value);
        node.append_attribute("hide") = "true";
        node.append_attribute("width") = "80";
        node.append_attribute("dec") = "0";
        node.append_attribute("type") = "c";
    }
    for (int i = 0; i < static_cast<int>(Cols.size()); ++i) {
        ColData = Cols[i].get();
        const TColData& col = *ColData;
        gf().DoDebug().Msg("Creating " + col.columnname);
        // Columns are noted by their one-based number: the column at index 0 is added as "1".
        if (col.RunningTotal) RunningTotals.Add(IntToStr(i + 1));
        colnode = AppendText(rownode, col.columnname, ColumnCaption(col));
        colnode.append_attribute("hide") = TrueFalse(col.hidden);
        colnode.append_attribute("width") = col.width;
        colnode.append_attribute("dec") = col.decimals;
        colnode.append_attribute("align") = col.alignment.c_str();
        // app_desc is declared as text whatever its data type, because CopyNewValuesToXML can
        // replace its number with the string GetWFString returns.
        colnode.append_attribute("type") = col.columnname == "app_desc" ? "c" : col.datatype.c_str();
        if (!col.actname.empty()) {
            colnode.append_attribute("hlaction") = col.actname.c_str();
            getActionProps(col.actname, colnode);
        }
        AddHyperlinkAttributes(colnode, col.columnname);
    }
    PrepareFilterExpression();
}

void TOmbrinQuery::getActionProps(const std::string& actname, pugi::xml_node anode) {
    gf().DoDebug().Msg("Action Name : " + actname);
    // The action is looked up as an element named after it, so a name that cannot be an element
    // name counts as not found. An action not found adds neither attribute; one found without
    // "desc" or "apply" adds them empty.
    const pugi::xml_node action = IsXmlName(actname) ? actnode.child(actname.c_str()) : pugi::xml_node();
    if (action) {
        anode.append_attribute("desc") = action.attribute("desc").value();
        anode.append_attribute("apply") = action.attribute("apply").value();
    }
    gf().DoDebug().Msg("Action Name : " + actname);
}

// Every hyperlink of the column sets the attributes again, so the last one stands.
void TOmbrinQuery::AddHyperlinkAttributes(pugi::xml_node node, const std::string& column) {
    for (const pugi::xml_node link : hnode.children()) {
        // The source must match the column name exactly, including case.
        if (link.type() != pugi::node_element || column != link.attribute("source").value()) continue;
        SetAttribute(node, "hlink", link.attribute("sname").value());
        SetAttribute(node, "pop", link.attribute("pop").value());
        // Only the exact spelling "False" gives "open"; a missing attribute or "false" in lower
        // case gives "load". The refresh attribute below is compared without regard to case.
        SetAttribute(node, "hltype", std::string(link.attribute("load").value()) == "False" ? "open" : "load");
        SetAttribute(node, "parentrefresh", TrueFalse(LowerCase(link.attribute("refresh").value()) == "true"));
        SetAttribute(node, "map", HyperlinkMap(link, column));
    }
}

// Describes the last entry of Cols, so the new column must already be stored there. The head row
// is reached by position, as the first child of the document element, so nothing may be inserted
// before it.
void TOmbrinQuery::AddColXML() {
    const TColData& col = *Cols.back();
    pugi::xml_node node = AppendText(Data.document_element().first_child(), col.columnname, col.ColumnHeading);
    node.append_attribute("hide") = TrueFalse(col.hidden);
    node.append_attribute("width") = col.width;
    node.append_attribute("dec") = col.decimals;
    node.append_attribute("type") = col.datatype.c_str();
}

// ---- Values and fonts

std::string TOmbrinQuery::RowNumberText(const TColData& col, const std::string& value, const std::string& method,
                                        bool factor) {
    // The zero test looks at the number before it is divided or rounded. With ZeroOff, Factor 1000
    // and two decimals, 0 gives an empty text, while 4 becomes 0.004 and is still shown, as a
    // rounded zero.
    const double number = CellNumber(value, method);
    if (col.ZeroOff && number == 0) return "";
    const double shown = factor && col.SetFactor ? number / Factor : number;
    std::string text = FormatValue(FloatToStrF(shown, TFloatFormat::ffFixed, 15, col.decimals, gf().FormatSettings),
                                   col.decimals, col.applycomma);
    if (col.displayexprn < 0) return text;
    // The display expression sees the rounded and formatted text, not the raw number, and its
    // result replaces that text. A value blanked by ZeroOff returns earlier, so its variable is
    // not set and the expression does not run.
    parser->SetVarValue(col.VIndex, TypeLetter(col), text);
    return EvaluateDisplayExpression(col.displayexprn);
}

// Several conditional fonts of one column that hold are separate entries, so each is
// followed by "~" like the entries of different columns.
void TOmbrinQuery::GetFontDetails(pColData col, std::string& text) {
    text.clear();
    // The order inside an entry differs from the order in textstyle, where the colour stands
    // before the strike flag and the size comes last. For a column amount,
    // "Arial,t,f,f,clRed,f,10" becomes "amount,Arial,10,t,f,f,f,clRed".
    const auto entry = [&text, col](const std::string& font, const std::string& size, bool bold, bool italic,
                                     bool underline, bool strike, const std::string& colour) {
        text += std::string(text.empty() ? "" : "~") + col->columnname + "," + font + "," + size + "," + Flag(bold) +
                "," + Flag(italic) + "," + Flag(underline) + "," + Flag(strike) + "," + colour;
    };
    if (col->cellFont) {
        for (const pugi::xml_node condition : col->cellFont.children()) {
            if (condition.type() != pugi::node_element) continue;
            parser->Evaluate(condition.child_value());
            // parser->Value holds the result of the Evaluate call just made, so no other
            // evaluation may come between the two.
            if (UpperCase(parser->Value) == "T") {
                const std::string style = condition.attribute("textstyle").value();
                const auto field = [&](int n) { return gf().GetNthString(style, n, ','); };
                // The style is also kept in the column itself and stays there after this cell,
                // until another condition changes it.
                col->fontname = field(1);
                col->fontbold = field(2) == "t";
                col->fontitalic = field(3) == "t";
                col->fontunderline = field(4) == "t";
                col->fontcolor = field(5);
                col->fontstrike = field(6) == "t";
                const std::string size = field(7);
                entry(col->fontname, size.empty() ? "8" : size, col->fontbold, col->fontitalic, col->fontunderline,
                      col->fontstrike, col->fontcolor);
            } else if (!gf().IsService) {
                // Outside a service a condition that does not hold still writes an entry, plain
                // black in size 8, and resets the column's font. In a service it writes nothing
                // and leaves the column as it was.
                col->fontname.clear();
                col->fontcolor.clear();
                col->fontbold = col->fontitalic = col->fontunderline = col->fontstrike = false;
                col->fontsize = 8;
                entry("", "8", false, false, false, false, "clBlack");
            }
        }
    } else if (col->font.starts_with("~")) {
        // Without conditions the column's own font is written, and only when its font text starts
        // with "~"; otherwise the result stays empty.
        entry(col->fontname, IntToStr(col->fontsize), col->fontbold, col->fontitalic, col->fontunderline,
              col->fontstrike, col->fontcolor);
    }
}

// ---- Data rows

pugi::xml_node TOmbrinQuery::AppendNumberedRow(const std::string& rowtype) {
    // The new row becomes rownode, which the callers then fill. xmlrow has already moved on when
    // this returns, so the number of the row just made is xmlrow - 1.
    rownode = Data.document_element().append_child("row");
    rownode.append_child("rowno").text() = xmlrow;
    ++xmlrow;
    AppendText(rownode, "kvrowtype", rowtype);
    return rownode;
}

void TOmbrinQuery::CopyNewValuesToXML() {
    TGeneralFunctions& g = gf();
    g.DoDebug().Msg("Creating Row");
    // A pivot without key columns never sees its keys change: its first record still
    // needs a row of its own, not the head row.
    if (pivot < 0 || pivotchanged || std::string(rownode.name()) != "row") {
        // When no row is started here, the values go into the row of the previous pivot record,
        // which is how that row grows sideways.
        AppendNumberedRow("");
        g.DoDebug().Msg("Row No" + IntToStr(xmlrow - 1) + " Created");
        ++xmlrc;
        // Appended empty now so that it stands before the value columns; its text is known only
        // after all columns have been walked.
        rownode.append_child("kvp__font");
        g.DoDebug().Msg("Displaying columns");
    }
    std::string fonts;
    for (int i = 0; i < static_cast<int>(Cols.size()); ++i) {
        DoEvalExprSet("beforedisplaycol", LowerCase(Cols[i]->columnname));
        ColData = Cols[i].get();
        const TColData& col = *ColData;
        if (col.displayexprn >= 0) g.DoDebug().Msg(col.columnname + "- evaluating dDisplay expression");
        std::string value;
        if (!IsNumeric(col)) {
            // A norepeat text column is left blank when its value equals that of the previous
            // record: "North" twice in a row shows once. After a subtotal it is shown again even
            // if unchanged. Numeric columns do not follow this rule.
            value = !col.norepeat || NewValues[i] != OldValues[i] || SubTotalPrinted ? NewValues[i] : "";
        } else {
            value = RowNumberText(col, NewValues[i], "CopyNewValuesToXML", true);
            if (col.columnname == "app_desc" && !col.hidden && !value.empty()) {
                try {
                    // RowNumberText may have put in thousands separators, so they are taken out
                    // before the conversion: "1,002" is looked up as 1002. If the conversion
                    // raises, the assignment never happens and the cell keeps the formatted
                    // number.
                    value = g.GetWFString(static_cast<int>(Number(g.RemoveCommas(value))));
                } catch (const EConvertError& e) {
                    LogError("CopyNewValuesToXML", e.Message());
                }
            }
        }
        g.DoDebug().Msg("Column Name : " + col.columnname);
        g.DoDebug().Msg("Column Value : " + value);
        // In a continued pivot row the key cells are already there. An empty value does not
        // overwrite them, so a record without a value for a column leaves what an earlier record
        // wrote.
        pugi::xml_node cell = rownode.child(col.columnname.c_str());
        if (!cell)
            AppendText(rownode, col.columnname, value);
        else if (!value.empty())
            cell.text() = value.c_str();
        std::string font;
        GetFontDetails(ColData, font);
        if (!font.empty()) fonts += font + "~";
    }
    if (!fonts.empty()) {
        // Each column's entries were added with a closing "~", so the last one is cut off to leave
        // separators only between entries.
        fonts.pop_back();
        // The text is replaced, not extended. In a continued pivot row the fonts of the latest
        // record that has any therefore stand for the whole row.
        pugi::xml_node node = rownode.child("kvp__font");
        (node ? node : rownode.append_child("kvp__font")).text() = fonts.c_str();
    }
    if (IsTrue(XMaster, "a18")) AddRows(1);
}

// ---- Subtotal headers and footers

std::string TOmbrinQuery::CaptionColumnName() {
    // Reads the level XTotal points at, so XTotal must be set to the level being written before
    // any header or footer cell is built.
    return ParentVarValue(LowerCase(Code(XTotal, "a12")));
}

void TOmbrinQuery::AppendSubheadRow(int level, const std::string& caption) {
    // Must come before AppendNumberedRow, while xmlrow is still the number the new row will get.
    // For level 2 and xmlrow 14 the entry is "2=14", and the row is then stored under 14 as well,
    // which lets WriteXmlFooter find it later.
    if (totalontop) headrows.Add(IntToStr(level) + "=" + IntToStr(xmlrow));
    AppendNumberedRow("subhead");
    if (totalontop) TopTotalXmlRows.emplace(xmlrow - 1, rownode);
    // Every column gets an element, mostly empty. With totals on top, WriteXmlFooter later writes
    // into these cells by name, and writing to a child that does not exist would be silently lost.
    const std::string captionColumn = CaptionColumnName();
    for (const auto& column : Cols)
        AppendText(rownode, column->columnname, SameText(column->columnname, captionColumn) ? caption : "");
}

void TOmbrinQuery::DisplayHeaderXML(int totcnt) {
    EvalAdvExprs("h");
    if (IsTrue(XTotal, "a12")) {
        // This spacer carries a type attribute instead of a kvrowtype and leaves rownode alone. It
        // still uses up a row number, so it is part of the xmlrow count.
        pugi::xml_node empty = Data.document_element().append_child("row");
        empty.append_attribute("type") = "empty";
        empty.append_child("rowno").text() = xmlrow;
        ++xmlrow;
    }
    if (!Trim(Code(XTotal, "a4")).empty()) {
        const std::string caption = HeaderCaption();
        if (!caption.empty()) AppendSubheadRow(totcnt, caption);
    }
    DispAdvHeader();
}

void TOmbrinQuery::PrintFirstHeadingXML() {
    FirstHeadings([this](int level, const std::string& caption) { AppendSubheadRow(level, caption); });
}

// Walks the subtotal levels before the first data row. The writer is passed in, so the walk itself
// does not depend on the output format.
void TOmbrinQuery::FirstHeadings(const std::function<void(int, const std::string&)>& writeHeader) {
    if (XTotals.empty()) return;
    // The captions may refer to column variables, so the first record's values are registered
    // before any caption is built. The loop stops at the shorter list, and a column without a
    // known type is registered as text.
    for (int i = 0; i < ColNames.Count() && i < NewValues.Count(); ++i)
        parser->RegisterVar(ColNames[i], i < static_cast<int>(ColTypes.size()) ? ColTypes[i] : 'c', NewValues[i]);
    gf().DoDebug().Msg("First Heading");
    for (int level = 0; level < static_cast<int>(XTotals.size()); ++level) {
        // XTotal and totalontop are members that HeaderCaption, CaptionColumnName and
        // AppendSubheadRow depend on, so both are set before the caption is built and written.
        XTotal = XTotals[level]->TNode;
        if (!LevelActive(XTotal) || Code(XTotal, "a12").empty()) continue;
        totalontop = TotalOnTop(XTotal);
        if (!Trim(Code(XTotal, "a4")).empty()) {
            const std::string caption = HeaderCaption();
            // A caption that comes out empty skips the level's advanced header lines too, whereas
            // a level with no caption defined still gets them. DisplayHeaderXML differs: it writes
            // the advanced lines in both cases.
            if (caption.empty()) continue;
            writeHeader(level, caption);
        }
        EvalAdvExprs("h");
        DispAdvHeader();
    }
    gf().DoDebug().Msg("Headrow : " + headrows.Text());
}

void TOmbrinQuery::DisplayFooterXML(int totcnt) { WriteXmlFooter(totcnt, false); }

void TOmbrinQuery::WriteXmlFooter(int totcnt, bool strictFactor) {
    const std::string caption = FooterCaption(totcnt, false);
    // No caption means no footer at all: neither a row nor the advanced footer lines are written.
    if (caption.empty()) return;
    // With totals on top no row is added. rownode is not touched then, and the totals go into the
    // subhead rows recorded by AppendSubheadRow.
    if (!totalontop) AppendNumberedRow("stot");
    const std::vector<std::string> cells = FooterCells(totcnt, caption, strictFactor);
    for (int i = 0; i < static_cast<int>(Cols.size()); ++i) {
        const TColData& col = *Cols[i];
        if (!totalontop)
            AppendText(rownode, col.columnname, cells[i]);
        else if (IsNumeric(col) && col.displaytotal)
            for (const int rowno : TopTotalRowNumbers(totcnt)) {
                // A recorded number with no stored XML row is passed over.
                const auto row = TopTotalXmlRows.find(rowno);
                if (row != TopTotalXmlRows.end()) row->second.child(col.columnname.c_str()).text() = cells[i].c_str();
            }
    }
    DispAdvFooter();
}

// Returns exactly one cell per column, in the order of Cols, so callers can index both alike.
// Columns without a total stay empty.
std::vector<std::string> TOmbrinQuery::FooterCells(int totcnt, const std::string& caption, bool strictFactor) {
    const std::string captionColumn = CaptionColumnName();
    const TStringList& totals = *TotalsList.at(totcnt);
    std::vector<std::string> cells;
    for (int i = 0; i < static_cast<int>(Cols.size()); ++i) {
        const TColData& col = *Cols[i];
        std::string value;
        if (IsNumeric(col) && col.displaytotal) {
            // Set as soon as one totalled column is met, even if its text turns out blank.
            TotalPrinted = true;
            // The totals list may be shorter than Cols; a column beyond its end is treated as
            // having an empty total.
            const std::string stored = i < totals.Count() ? totals[i] : "";
            const double number = CellNumber(stored, "DisplayFooterXML");
            // The JSON outputs divide the total as it stands: one that is no number ends the run.
            if (strictFactor && col.SetFactor && !(col.ZeroOff && number == 0)) TextNumber(stored);
            value = TotalText(col, stored, number);
        }
        // Comes after the total on purpose of precedence: in a column that has both, the caption
        // wins.
        if (SameText(col.columnname, captionColumn)) value = caption;
        cells.push_back(value);
    }
    return cells;
}

// Entries have the form "level=row number". They are read from the end, so the row written last
// comes first: "1=3", "2=4", "2=9" give 9, 4 for level 2.
std::vector<int> TOmbrinQuery::TopTotalRowNumbers(int level) const {
    std::vector<int> rows;
    for (int entry = headrows.Count() - 1; entry >= 0; --entry)
        if (headrows.Names(entry) == IntToStr(level)) rows.push_back(StrToInt(headrows.ValueFromIndex(entry)));
    return rows;
}

// ---- Grand total

void TOmbrinQuery::DisplayGrandTotalXML() {
    // A run for a list, or one that read no records, gets no grand total row.
    if (purpose == "list" || TotRecCount == 0) return;
    if (!GrandTotalWanted()) return;
    AppendNumberedRow("gtot");
    const std::vector<std::string> cells = GrandTotalCells();
    for (int i = 0; i < static_cast<int>(Cols.size()); ++i) AppendText(rownode, Cols[i]->columnname, cells[i]);
}

std::vector<std::string> TOmbrinQuery::GrandTotalCells() {
    std::vector<std::string> cells;
    bool captioned = false;
    for (int i = 0; i < static_cast<int>(Cols.size()); ++i) {
        const TColData& col = *Cols[i];
        std::string value;
        // The caption goes to the first visible column only, since in a hidden one it would not be
        // seen. A total in that same column replaces it.
        if (!col.hidden && !captioned) {
            value = "Grand Total";
            captioned = true;
        }
        if (IsNumeric(col) && col.displaytotal && i < Grandtotals.Count()) {
            // The column's variable receives the total divided by Factor and rounded to four
            // decimals, for the display expression to use: 1234567 with Factor 100000 is 12.34567
            // and is registered as 12.3457.
            const double quotient = RoundHalfAway(CellNumber(Grandtotals[i], "DisplayGrandTotalXML") / Factor, 4);
            parser->RegisterVar(col.columnname, TypeLetter(col), FloatToStr(quotient, gf().FormatSettings));
            value = col.displayexprn < 0 ? FormatValue(Grandtotals[i], col.decimals, col.applycomma)
                                         : EvaluateDisplayExpression(col.displayexprn);
            if (col.ZeroOff) {
                try {
                    if (StrToInt(value) == 0) value.clear();
                } catch (const EConvertError& e) {
                    LogError("DisplayGrandTotalXML", e.Message());
                }
            }
        }
        cells.push_back(value);
    }
    return cells;
}

// ---- Advanced lines

std::string TOmbrinQuery::AdvLineValue(const pugi::xml_node& cell) {
    const std::string text = cell.child_value();
    // A leading colon marks a variable: ":total" gives the value of the variable total, while any
    // other text is taken literally.
    return text.starts_with(":") ? parser->GetVarValue(text.substr(1)) : text;
}

void TOmbrinQuery::DispAdvLineXML(const pugi::xml_node& n) { WriteXmlAdvLines(n, true, false); }

// Every line becomes a full row with an element for each column, unlike DispAdvLine in the grid,
// which touches only the cells a line names. `factor` decides whether SetFactor columns are
// divided, `traced` only adds debug messages.
void TOmbrinQuery::WriteXmlAdvLines(const pugi::xml_node& n, bool factor, bool traced) {
    gf().DoDebug().Msg("DispAdvLineXML1");
    for (const pugi::xml_node line : n.children()) {
        if (line.type() != pugi::node_element) continue;
        AppendNumberedRow("stot");
        for (int i = 0; i < static_cast<int>(Cols.size()); ++i)
            AppendText(rownode, Cols[i]->columnname, AdvLineCell(line, i, factor, traced));
    }
    gf().DoDebug().Msg("DispAdvLineXML4");
}

std::string TOmbrinQuery::AdvLineCell(const pugi::xml_node& line, int i, bool factor, bool traced) {
    TDoDebug& debug = gf().DoDebug();
    for (const pugi::xml_node cell : line.children()) {
        if (cell.type() != pugi::node_element) continue;
        // GetColNo counts from 1, so the cell for index 2 is the one whose number is 3. Names that
        // give a number below 1 are skipped, and the first matching cell ends the search.
        const int k = GetColNo(cell.name());
        if (k < 1) continue;
        if (traced) debug.Msg("DispAdvLineXML2");
        if (k != i + 1) {
            if (traced) debug.Msg("DispAdvLineXML3");
            continue;
        }
        const std::string value = AdvLineValue(cell);
        std::string shown = IsNumeric(*Cols[i]) ? RowNumberText(*Cols[i], value, "DispAdvLineXML", factor) : value;
        if (traced) debug.Msg("DispAdvLineXML3");
        return shown;
    }
    return "";
}

// ---- Completing the document

void TOmbrinQuery::FinishXMLData() { CompleteXmlHeadrow(false); }

// Differs from FinishXMLData only in the method that builds the group headings.
void TOmbrinQuery::CompleteHeadrowSmartView() { CompleteXmlHeadrow(true); }

void TOmbrinQuery::CompleteXmlHeadrow(bool smartView) {
    pugi::xml_node headrow = Data.document_element().child("headrow");
    if (!headrow) return;
    const TGeneralFunctions& g = gf();
    // Without SQL pagination every numbered row counts, including subtotal and spacer rows.
    int reccount = xmlrow - 1;
    if (g.IViewSQLPagination) {
        reccount = g.pagination_pagesize != 0 ? g.pagination_pagesize : xmlrow - 1;
        // A page that is not full reports its data rows instead of the page size: with 50 per page
        // and 23 rows written, xmlrc is 24 and the count is 23. While xmlrc is still 1 the page
        // size stands.
        if (xmlrc > 1 && xmlrc - 1 < g.pagination_pagesize) reccount = xmlrc - 1;
    }
    SetAttribute(headrow, "reccount", IntToStr(reccount));
    if (g.pagination_totalrows > 0) {
        SetAttribute(headrow, "totalrows", IntToStr(g.pagination_totalrows));
        SetAttribute(headrow, "datarows", IntToStr(g.pagination_totalrows));
    }
    if (g.IViewSQLPagination && pagesize != -1) SetAttribute(headrow, "pagesize", IntToStr(g.pagination_pagesize));
    // The hide attribute was written when the head row was created. It is set again from the
    // columns' present state, so a column hidden or shown during the run ends up right.
    for (const auto& column : Cols) {
        gf().DoDebug().Msg("Rehiding column " + column->columnname);
        pugi::xml_node node = headrow.child(column->columnname.c_str());
        if (node) SetAttribute(node, "hide", TrueFalse(column->hidden));
    }
    pugi::xml_node groups = headrow.child("pivotghead");
    if (!groups) return;
    if (pivot < 0 && rfixedrow < 2) {
        headrow.remove_child(groups);
        return;
    }
    // The heads are appended before it is known whether any column has a group heading. If none
    // has, removing the placeholder discards them all together.
    if (!(smartView ? AddSmartViewGroupHeadings(groups) : AddGroupHeadings(groups))) headrow.remove_child(groups);
}

// A "head" per column or group of columns; hidden columns take part like the others.
bool TOmbrinQuery::AddSmartViewGroupHeadings(pugi::xml_node groups) {
    gf().DoDebug().Msg("Creating Pivot Group Heading");
    bool grouped = false;
    // The walk reports through `grouped` whether it met a group heading, so the flag is meaningful
    // only after this call.
    for (const TGroupHead& entry : GroupHeadWalk(TGroupWalk::AllColumns, grouped)) {
        pugi::xml_node node = groups.append_child("head");
        node.append_child("sn").text() = entry.sn;
        node.append_attribute("snno") = entry.snno;
        AppendText(node, "ghead", entry.ghead.empty() ? "" : RePlaceCaption("groupcaption", entry.ghead));
        node.append_child("en").text() = entry.en;
        node.append_attribute("enno") = entry.enno;
        if (pivot >= 0) node.append_attribute("hide") = TrueFalse(entry.hidden);
    }
    return grouped;
}

// One "head" per visible column without a group heading, one per group of visible columns
// sharing theirs; true when any column has a group heading.
bool TOmbrinQuery::AddGroupHeadings(pugi::xml_node groups) {
    gf().DoDebug().Msg("Creating Pivot Group Heading");
    const int count = static_cast<int>(Cols.size());
    bool grouped = false;
    int ordinal = 0;
    // sn and en are positions among all columns, en being one past the last; snno and enno count
    // visible columns only and include the last. With three visible columns, the last two under
    // "Q1", the heads are 1/1 to 2/1 and 2/2 to 4/3.
    const auto head = [&groups](int sn, int snno, const std::string& ghead, int en, int enno) {
        pugi::xml_node node = groups.append_child("head");
        node.append_child("sn").text() = sn;
        node.append_attribute("snno") = snno;
        AppendText(node, "ghead", ghead);
        node.append_child("en").text() = en;
        node.append_attribute("enno") = enno;
    };
    for (int number = 1; number <= count;) {
        const TColData& col = *Cols[number - 1];
        TraceWalkColumn(number, col);
        // Headings are compared without surrounding blanks, so " Q1" and "Q1" form one group; a
        // heading of blanks only counts as none.
        const std::string group = Trim(col.groupheading);
        int next = number + 1;
        if (!col.hidden && group.empty()) {
            head(number, ordinal + 1, "", number + 1, ordinal + 1);
            ++ordinal;
            if (number == count) break;
            number = next;
            continue;
        }
        if (!col.hidden) {
            grouped = true;
            // Members are counted over all columns, but the walk then jumps ahead by that count.
            // It lands just behind the group only if the group's columns stand next to each other
            // with no hidden one between them.
            int members = 0;
            for (const auto& other : Cols)
                if (!other->hidden && Trim(other->groupheading) == group) ++members;
            head(number, ordinal + 1, RePlaceCaption("groupcaption", col.groupheading), number + members,
                 ordinal + members);
            ordinal += members;
            next = number + members;
        }
        // After a hidden column or a group the walk ends one column early, so a single last
        // column there gets no head: readers of the document have always found it so.
        if (next >= count) break;
        number = next;
    }
    return grouped;
}

}  // namespace kv
