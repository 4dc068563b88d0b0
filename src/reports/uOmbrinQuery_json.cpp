// src/reports/uOmbrinQuery_json.cpp
//
// The JSON sink of a web or mobile host, and what both JSON sinks share.
//
//   host: InitJsonVars, ShowAsJson ──▶ StringGrid := nil binds the steps below
//   CallCreateColumns      ──▶ CreateColumnsJson: JsonData "headrow" (pivotghead, rowno,
//                              kvrowtype, kvp__font, one object per shown column)
//   CallCopyNewValues      ──▶ CopyNewValuesToJson: one object of JsonArray per row
//                              (a pivot row grows sideways), the row text template
//   CallPrintFirstHeading, CallDisplayHeader, CallDisplayFooter, CallDispAdvLine
//                          ──▶ XML rows in `Data`, as the XML output writes them
//   CallDisplayGrandTotal  ──▶ DisplayGrandTotalJson: a "gtot" object; JsonArray is also
//                              JsonData's "GrandTotal"
//   end of a mobile run    ──▶ CompleteHeadrowJson: counts, visibility, column groups
//
// Texts go into the documents as they are: the JSON writer escapes every name and text
// once, so data holding quotes, backslashes or line breaks stays valid JSON.
#include "platform/rtl/Exception.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"
#include "reports/uOmbrinQuery.h"
#include "reports/uOmbrinQuery_codes.h"

namespace kv {

namespace {

using namespace reportcodes;

}  // namespace

// ---- Shared by both JSON sinks

void TOmbrinQuery::RequireJsonVars(const std::string& step) const {
    // Checked up front so that a forgotten set-up ends in a message naming the step, not in the
    // use of a null pointer.
    if (!JsonData || !JsonArray)
        throw Exception(step + ": the report's JSON result is not created; call InitJsonVars before running the report");
}

// The row joins JsonArray before it has any cells; callers keep the returned pointer and fill it
// in place. Its number is the current value of xmlrow, which this method does not advance.
json::ObjectPtr TOmbrinQuery::AppendJsonRow() {
    RequireJsonVars("The JSON output");
    json::ObjectPtr row = json::Object::New();
    JsonArray->Add(row);
    row->Put("rowno", IntToStr(xmlrow));
    return row;
}

// Gives the text of column i for the current row. It may change NewValues, so it is more than a
// read.
std::string TOmbrinQuery::JsonCellText(int i) {
    const TColData& col = *Cols[i];
    // The whole chain of conditions decides between value and empty text. A norepeat column with
    // "A" in both rows and no subtotal printed gives "", and with "A" then "B" it gives "B".
    if (!IsNumeric(col)) return !col.norepeat || NewValues[i] != OldValues[i] || SubTotalPrinted ? NewValues[i] : "";
    // The zero is stored in NewValues itself, so code that reads the row later sees "0" as well
    // and not a blank.
    if (Trim(NewValues[i]).empty()) NewValues[i] = "0";
    std::string cell = RowNumberText(col, NewValues[i], "CopyNewValuesToXML", true);
    // A workflow status that is no whole number is a broken report: the run ends with it.
    if (col.columnname == "app_desc" && !col.hidden && !cell.empty()) cell = gf().GetWFString(StrToInt(cell));
    return cell;
}

// Lets several source rows build one pivot row. If a member holds "10", an empty cell leaves it
// alone and "12" replaces it, so source rows with nothing for that column cannot wipe out a value.
void TOmbrinQuery::PutCellMember(json::Object& row, const std::string& name, const std::string& cell) {
    if (!row.Find(name)) {
        row.PutAlways(name, cell);
    } else if (!cell.empty() && cell != MemberText(row, name)) {
        // The old member is removed first, so one member of that name remains.
        row.Remove(name);
        row.PutAlways(name, cell);
    }
}

// Adds the link details of the column called name, taken from the children of hnode. The web form
// puts "@" before the member names; the plain form uses them bare.
void TOmbrinQuery::PutHyperlinkMembers(json::Object& column, const std::string& name, bool web) {
    const std::string at = web ? "@" : "";
    for (const pugi::xml_node link : hnode.children()) {
        if (link.type() != pugi::node_element) continue;
        gf().DoDebug().Msg(std::string("source") + link.attribute("source").value());
        // The match is exact, including case.
        if (name != link.attribute("source").value()) continue;
        column.Put(at + "hlink", link.attribute("sname").value());
        column.Put(at + "pop", link.attribute("pop").value());
        // Only the exact text "False" means "open"; a missing attribute or any other spelling
        // gives "load". The refresh flag below, in contrast, is compared without regard to case.
        column.Put(at + "hltype", std::string(link.attribute("load").value()) == "False" ? "open" : "load");
        if (web)
            column.Put("@parentrefresh", TrueFalse(LowerCase(link.attribute("refresh").value()) == "true"));
        column.Put(at + "map", HyperlinkMap(link, name));
    }
}

void TOmbrinQuery::CopyActionDesc(const std::string& actname, json::Object& target) {
    const json::ObjectPtr actions = target.FindObject("actions");
    const json::ObjectPtr action = actions ? actions->FindObject(actname) : nullptr;
    if (!action) return;
    gf().DoDebug().Msg("Action Name : " + actname);
    target.Put("desc", MemberText(*action, "desc"));
    target.Put("apply", MemberText(*action, "apply"));
}

// Puts the shared run state back to its start, so that a second run does not see rows, widths or
// top totals of the one before. Both counters hold the number of the next row, which is why they
// start at 1 and not 0.
void TOmbrinQuery::PrepareColumnsRun() {
    gf().DoDebug().Msg("Creating Columns");
    xmlrow = 1;
    xmlrc = 1;
    FirstVisibleColNo = 0;
    OldValues.Clear();
    AlignmentList.Clear();
    HiColData.Clear();
    TopTotalJsonRows.clear();
    TopTotalXmlRows.clear();
}

void TOmbrinQuery::PrepareFilterExpression() {
    // ActiveCol has to be known to the parser before the filter is prepared, since the filter may
    // name it.
    parser->RegisterVar("ActiveCol", 'n', "");
    // The value -1 stands for no filter and stays when the report's filter text is blank.
    FilterExprn = -1;
    const std::string filter = Trim(Code(XMaster, "a31"));
    if (!filter.empty()) FilterExprn = parser->Prepare(filter);
}

// Only a heading with a "{" goes through the replacement; any other is returned unchanged.
std::string TOmbrinQuery::ColumnCaption(const TColData& col) {
    return col.ColumnHeading.find('{') == std::string::npos ? col.ColumnHeading
                                                            : RePlaceCaption("columncaption", col.ColumnHeading);
}

// ---- The column groups of a head row

void TOmbrinQuery::TraceWalkColumn(int number, const TColData& col) {
    TGeneralFunctions& g = gf();
    g.DoDebug().Msg("Column No : " + IntToStr(number));
    g.DoDebug().Msg("Column Name : " + col.columnname);
    g.DoDebug().Msg("Group No : " + IntToStr(col.groupno));
    g.DoDebug().Msg("Group Heading : " + col.groupheading);
}

// Turns the columns into heading entries, one per single column and one per group. Each entry
// gives its range twice: by position among all columns, and by an ordinal that leaves out the
// hidden columns the visible walk skips. The flag grouped tells the caller whether any group
// heading was met.
std::vector<TOmbrinQuery::TGroupHead> TOmbrinQuery::GroupHeadWalk(TGroupWalk walk, bool& grouped) {
    std::vector<TGroupHead> heads;
    grouped = false;
    const int count = static_cast<int>(Cols.size());
    int ordinal = 0;
    // The loop header has no step: each path moves number on itself, by one column or by a whole
    // group.
    for (int number = 1; number <= count;) {
        const TColData& col = *Cols[number - 1];
        TraceWalkColumn(number, col);
        if (walk == TGroupWalk::VisibleColumns && col.hidden) {
            if (++number >= count) break;
            continue;
        }
        ++ordinal;
        // A hidden column in a web pivot stands alone even if it has a group heading.
        const bool single = Trim(col.groupheading).empty() || (walk == TGroupWalk::WebPivot && col.hidden);
        int next = number + 1;
        if (single) {
            // A single column's end position is one past its start, but its end ordinal equals its
            // start: column 3 with ordinal 2 gives 3, 2, 4, 2.
            heads.push_back({number, ordinal, number + 1, ordinal, "", col.hidden});
            // The web walk never visits the last column; the others do after a single one.
            if ((walk == TGroupWalk::WebPivot ? next : number) >= count) break;
        } else {
            grouped = true;
            // Members are counted over all columns, not just the neighbours, and the walk then
            // jumps that far. Columns sharing a heading therefore have to stand next to each
            // other.
            int members = 0;
            for (const auto& other : Cols)
                if (!other->hidden && other->groupheading == col.groupheading) ++members;
            // A hidden column whose whole group is hidden still moves the walk on.
            members = std::max(members, 1);
            // Three visible columns from position 2, ordinal 2, give start 2 and 2, end 5 and 4.
            // The ordinal then becomes 4 and the walk goes on at column 5, which gets ordinal 5.
            heads.push_back({number, ordinal, number + members, ordinal + members - 1, col.groupheading, col.hidden});
            ordinal += members - 1;
            next = number + members;
            if (next >= count) break;
        }
        number = next;
    }
    return heads;
}

// ---- Plain JSON sink

bool TOmbrinQuery::TemplateOnlyColumn(const TColData& col) const {
    // True for a column named in the template list but not in the field list: it feeds the row
    // text and gets no member of its own. With an absent or empty field list no column counts as
    // such.
    return KvTxtList && KvFldList && KvFldList->Count() > 0 && KvFldList->IndexOf(col.columnname) < 0 &&
           KvTxtList->IndexOf(col.columnname) >= 0;
}

void TOmbrinQuery::CreateColumnsJson() {
    // Comes before the reset, so a failed check leaves the shared run state untouched.
    RequireJsonVars("CreateColumnsJson");
    TGeneralFunctions& g = gf();
    PrepareColumnsRun();
    const json::ObjectPtr head = json::Object::New();
    JsonData->Attach("headrow", head);
    // Starts empty as a placeholder; CompleteHeadrowJson fills it with the column groups or
    // removes it.
    head->Attach("pivotghead", json::Object::New());
    const json::ObjectPtr rowno = json::Object::New();
    rowno->Put("hide", TrueFalse(hideFirstCol));
    head->Attach("rowno", rowno);
    for (const auto& [name, text] : {std::pair{"kvrowtype", ""}, std::pair{"kvp__font", "kvp__fontdetails"}}) {
        const json::ObjectPtr fixed = json::Object::New();
        fixed->Put(name, text);
        fixed->Put("hide", "true");
        fixed->Put("width", "80");
        fixed->Put("dec", "0");
        fixed->Put("type", "c");
        head->Attach(name, fixed);
    }
    // Counts only the columns that are written. If the second of three is template-only, the first
    // and third get 1 and 2.
    int ordinal = 1;
    for (const auto& column : Cols) {
        ColData = column.get();
        const TColData& col = *ColData;
        if (TemplateOnlyColumn(col)) continue;
        g.DoDebug().Msg("Creating " + col.columnname);
        if (col.RunningTotal) RunningTotals.Add(IntToStr(ordinal));
        const std::string caption = ColumnCaption(col);
        const json::ObjectPtr object = json::Object::New();
        head->Attach(col.columnname, object);
        // English uses the report's own heading. Any other language uses the translated caption
        // and adds a second one, which is empty when fontCDS is not there.
        if (LowerCase(g.Applanguage) == "english") {
            object->PutAlways(col.columnname, caption);
        } else {
            object->PutAlways(col.columnname, col.langcaption);
            object->PutAlways("caption_french", fontCDS ? g.setColHeadings(col.columnname, *fontCDS) : "");
        }
        object->Put("hide", TrueFalse(col.hidden));
        object->Put("width", IntToStr(col.width));
        object->Put("dec", IntToStr(col.decimals));
        object->Put("align", col.alignment);
        object->Put("ordno", IntToStr(ordinal));
        object->Put("runningtotal", col.RunningTotal ? "True" : "False");
        // The app_desc column is declared as text because JsonCellText replaces its status number
        // with a workflow text.
        object->Put("type", col.columnname == "app_desc" ? "c" : col.datatype);
        if (!col.actname.empty()) {
            object->Put("hlaction", col.actname);
            CopyActionDesc(col.actname, *object);
        }
        PutHyperlinkMembers(*object, col.columnname, false);
        ++ordinal;
    }
    PrepareFilterExpression();
}

// Works on the last entry of Cols, so the new pivot column must be appended before this call.
void TOmbrinQuery::AddColJson() { AddPivotColumnObject(Cols.back()->columnname, ""); }

// Shared by both JSON sinks: the caller chooses the member that holds the caption and the prefix
// of the others. Without a head row there is nothing to extend, and the call does nothing.
void TOmbrinQuery::AddPivotColumnObject(const std::string& captionMember, const std::string& at) {
    const json::ObjectPtr head = JsonData ? JsonData->FindObject("headrow") : nullptr;
    if (!head) return;
    const TColData& col = *Cols.back();
    const json::ObjectPtr object = json::Object::New();
    head->Attach(col.columnname, object);
    object->PutAlways(captionMember, col.ColumnHeading);
    object->PutAlways(at + "hide", TrueFalse(col.hidden));
    object->PutAlways(at + "width", IntToStr(col.width));
    object->PutAlways(at + "dec", IntToStr(col.decimals));
    object->PutAlways(at + "type", col.datatype);
}

void TOmbrinQuery::BeginJsonRow() {
    TGeneralFunctions& g = gf();
    g.DoDebug().Msg("Creating Row");
    // While the pivot keys stay the same, JsonObj1 keeps pointing to the row under construction
    // and the cells that follow go into it.
    if (pivot >= 0 && !pivotchanged) return;
    JsonObj1 = AppendJsonRow();
    g.DoDebug().Msg("Row No" + IntToStr(xmlrow) + " Created");
    // Advanced after the row was made, so the first row carries number 1 and xmlrow stays one
    // ahead of the rows begun here.
    ++xmlrow;
    ++xmlrc;
    g.DoDebug().Msg("Displaying columns");
}

// Also leaves ColData on column i; CopyNewValuesToJson reads the column from there right after the
// call.
std::string TOmbrinQuery::NextJsonCell(int i) {
    DoEvalExprSet("beforedisplaycol", LowerCase(Cols[i]->columnname));
    ColData = Cols[i].get();
    if (ColData->displayexprn >= 0) gf().DoDebug().Msg(ColData->columnname + "- evaluating dDisplay expression");
    return JsonCellText(i);
}

void TOmbrinQuery::PutJsonCell(const std::string& name, const std::string& cell) {
    gf().DoDebug().Msg("Column Name : " + name);
    gf().DoDebug().Msg("Column Value : " + cell);
    // Covers a pivot run whose first source row arrives without a key change, when BeginJsonRow
    // has made no row.
    if (!JsonObj1) JsonObj1 = AppendJsonRow();
    PutCellMember(*JsonObj1, name, cell);
}

void TOmbrinQuery::CopyNewValuesToJson() {
    TGeneralFunctions& g = gf();
    BeginJsonRow();
    // A copy, so that the template keeps its placeholders for the next row.
    std::string text = KvTextList;
    for (int i = 0; i < static_cast<int>(Cols.size()); ++i) {
        const std::string cell = NextJsonCell(i);
        const TColData& col = *ColData;
        const std::string placeholder = ":" + LowerCase(col.columnname);
        // The form with a trailing space is replaced first, and the space goes with it. From
        // ":city :zip" with "Paris" and "75001" comes "Paris75001".
        text = g.FindAndReplace(text, placeholder + " ", cell);
        text = g.FindAndReplace(text, placeholder, cell);
        // A template-only column has already gone into the text above, so its value is not lost
        // when the member is left out.
        if (!TemplateOnlyColumn(col)) PutJsonCell(col.columnname, cell);
    }
    // Without a template the text stays blank and the row gets no such member.
    if (JsonObj1 && !Trim(text).empty()) JsonObj1->PutAlways("kvtxtlist", text);
    if (IsTrue(XMaster, "a18")) AddRows(1);
}

void TOmbrinQuery::DisplayFooterJson(int totcnt) { WriteXmlFooter(totcnt, true); }

void TOmbrinQuery::DispAdvLineJson(const pugi::xml_node& n) { WriteXmlAdvLines(n, false, true); }

json::ObjectPtr TOmbrinQuery::AppendGrandTotalRow() {
    // The null result tells the caller that no total row was made: for a list, for a run without
    // records, or when no grand total is wanted.
    if (purpose == "list" || TotRecCount == 0 || !GrandTotalWanted()) return nullptr;
    const std::vector<std::string> cells = GrandTotalCells();
    // The callback refers to the local cells, so it must not be kept beyond this call.
    return AppendWebRow("gtot", [&cells](int i) { return cells[i]; });
}

void TOmbrinQuery::DisplayGrandTotalJson() {
    // The whole array is attached, data rows included, and only if a total row was added to it.
    if (AppendGrandTotalRow()) JsonData->Attach("GrandTotal", JsonArray);
}

// Belongs at the end of the run: the counts and the final visibility of the columns are not known
// while the head row is created.
void TOmbrinQuery::CompleteHeadrowJson() {
    RequireJsonVars("CompleteHeadrowJson");
    const json::ObjectPtr head = JsonData->FindObject("headrow");
    if (!head) return;
    const TGeneralFunctions& g = gf();
    if (g.IViewSQLPagination) {
        // A paginated report gives the page size, or the rows written when that size is zero.
        // Since xmlrow is the number of the next row, 26 means 25 rows.
        head->Put("reccount", IntToStr(g.pagination_pagesize != 0 ? g.pagination_pagesize : xmlrow - 1));
        if (pagesize != -1) head->Put("pagesize", IntToStr(g.pagination_pagesize));
    } else {
        head->Put("reccount", IntToStr(xmlrow - 1));
    }
    // A total of zero is reported only on page 1; on later pages the two members are left out.
    if (g.pagination_totalrows > 0 || g.pagination_pageno == 1) {
        head->Put("totalrows", IntToStr(g.pagination_totalrows));
        head->Put("datarows", IntToStr(g.pagination_totalrows));
    }
    // Done before the group part, which can return early, so visibility is brought up to date in
    // each case.
    RehideJsonColumns(*head, "hide");
    const json::ObjectPtr groups = head->FindObject("pivotghead");
    if (!groups) return;
    // Without a pivot and with fewer than two fixed rows there is no group line, so the
    // placeholder goes.
    if (pivot < 0 && rfixedrow < 2) {
        head->Remove("pivotghead");
        return;
    }
    bool grouped = false;
    for (const TGroupHead& entry : GroupHeadWalk(TGroupWalk::VisibleColumns, grouped)) {
        const json::ObjectPtr object = json::Object::New();
        object->Put("sn", IntToStr(entry.sn));
        object->Put("snno", IntToStr(entry.snno));
        // Placeholders in a group heading are resolved only in pivot runs; otherwise the heading
        // is used as it stands.
        object->Put("ghead", pivot >= 0 && !entry.ghead.empty() ? RePlaceCaption("groupcaption", entry.ghead) : entry.ghead);
        object->Put("en", IntToStr(entry.en));
        object->Put("enno", IntToStr(entry.enno));
        groups->Attach("head", object);
    }
    // Known only after the walk: if no column had a group heading, the entries just added describe
    // single columns and are dropped with their parent.
    if (!grouped) head->Remove("pivotghead");
}

// The column's visibility at the end of the run: the member goes to the end of its object.
void TOmbrinQuery::RehideJsonColumns(json::Object& head, const std::string& member) {
    for (const auto& column : Cols) {
        gf().DoDebug().Msg("Rehiding column " + column->columnname);
        const json::ObjectPtr object = head.FindObject(column->columnname);
        // Template-only columns never got an object in the head row.
        if (!object) continue;
        object->Remove(member);
        object->Put(member, TrueFalse(column->hidden));
    }
}

}  // namespace kv
