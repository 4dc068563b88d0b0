// src/reports/uOmbrinQuery_jsonweb.cpp
//
// The JSON sink of the web client's smart view, and the answer the web host sends.
//
//   host: InitJsonVars, ShowAsJsonForWeb, SmartView, firsttime/structxml ──▶ StringGrid := nil
//   CallCreateColumns      ──▶ CreateColumnsJsonForWeb: on a first request "reporthf" and
//                              "headrow" ("@" members for attributes, "#text" for texts)
//   CallCopyNewValues      ──▶ CopyNewValuesToJsonForWeb: a row object with kvp__color, kvp__font
//   breaks                 ──▶ PrintSubTotalsJsonForWeb ──▶ footer, empty, header row objects
//   CallPrintFirstHeading, CallDispAdvLine, CallDisplayGrandTotal ──▶ row objects
//   end of a first request ──▶ CompleteHeadrowJsonForWeb: visibility, column groups
//   host ──▶ SetCompPropsJSONforWeb (definition node into "reporthf")
//        ──▶ SetTotalRowsJSONforWeb: {"data":…,"pagesize":…,"reccount":…,"pivot":…} as text
//
// Every row object sits in JsonArray in the order the run writes it; data rows are those
// without "kvrowtype". Cells keep their text (line breaks as LF); the writer escapes it.
#include "platform/rtl/Exception.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"
#include "reports/uOmbrinQuery.h"
#include "reports/uOmbrinQuery_codes.h"

namespace kv {

namespace {

using namespace reportcodes;

// CR LF and a lone CR of a data cell become LF, the one line break a web page knows.
std::string WebCellText(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    // With the pair rule below, "a\r\nb" becomes "a\nb" and "a\r\rb" becomes "a\n\nb"; an LF
    // without a CR is copied like any other character.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            result += text[i];
            continue;
        }
        result += '\n';
        // The CR has already written the line break, so the LF of the pair is stepped over;
        // without this each CR LF would show as two breaks.
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    return result;
}

// The name a definition node's child shows in JSON: the DOM's names of text and comments.
std::string NodeName(const pugi::xml_node& node) {
    switch (node.type()) {
        case pugi::node_pcdata:
        case pugi::node_cdata:
            return "#text";
        case pugi::node_comment:
            return "#comment";
        default:
            return node.name();
    }
}

// The text of a text node, or of an element that holds only text.
std::string NodeText(const pugi::xml_node& node) {
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) return node.value();
    std::string text;
    for (const pugi::xml_node child : node.children()) {
        // One child of another kind, a comment included, empties the whole result, even text
        // gathered before it: mixed content such as "a<b/>" gives "".
        if (child.type() != pugi::node_pcdata && child.type() != pugi::node_cdata) return "";
        text += child.value();
    }
    return text;
}

void PutAttributes(json::Object& target, const pugi::xml_node& node) {
    for (const pugi::xml_attribute attribute : node.attributes())
        target.Put(attribute.name(), std::string("@") + attribute.value());
}

// An object for the node under its name: its attributes and, when it has any, its text.
json::ObjectPtr AttachNodeObject(json::Object& parent, const pugi::xml_node& node, bool withText) {
    // The object is attached before it is filled, and SetCompPropsJSONforWeb adds grandchildren to
    // it later still, so both count on the parent holding this same object.
    const json::ObjectPtr object = json::Object::New();
    parent.Attach(NodeName(node), object);
    PutAttributes(*object, node);
    const std::string text = withText ? NodeText(node) : "";
    if (!text.empty()) object->PutAlways("text", text);
    return object;
}

}  // namespace

// ---- The head row of a first request

bool TOmbrinQuery::FirstWebRequest() const { return firsttime == "yes" && structxml.empty(); }

// Only a first request gets a head row; later requests just run PrepareColumnsRun and
// PrepareFilterExpression. The order of the two attached members matters: SetCompPropsJSONforWeb
// takes member 0 as "reporthf", and CompleteHeadrowJsonForWeb expects "headrow" as member 1.
void TOmbrinQuery::CreateColumnsJsonForWeb() {
    RequireJsonVars("CreateColumnsJsonForWeb");
    TGeneralFunctions& g = gf();
    PrepareColumnsRun();
    if (FirstWebRequest()) {
        g.DoDebug().Msg("Creating Columns for first time");
        JsonData->Attach("reporthf", json::Object::New());
        const json::ObjectPtr head = json::Object::New();
        JsonData->Attach("headrow", head);
        // A placeholder in front of the columns: CompleteHeadrowJsonForWeb later fills it with the
        // column groups or removes it.
        head->Attach("pivotghead", json::Object::New());
        const json::ObjectPtr rowno = json::Object::New();
        rowno->Put("@hide", TrueFalse(hideFirstCol));
        head->Attach("rowno", rowno);
        // Two hidden members that are no report columns. They carry the names under which the rows
        // store their kind and their font details, so the client finds a head entry for both.
        for (const auto& [name, text] : {std::pair{"kvrowtype", "kvrowtype"}, std::pair{"kvp__font", "kvp__fontdetails"}}) {
            const json::ObjectPtr fixed = json::Object::New();
            fixed->Put("@hide", "true");
            fixed->Put("@width", "80");
            fixed->Put("@dec", "0");
            fixed->Put("@type", "c");
            fixed->Put("#text", text);
            head->Attach(name, fixed);
        }
        // The counter starts at 1 because RunningTotals keeps column positions from 1: a running
        // total in the third column adds "3", while its data is Cols[2].
        for (int l = 1; l <= static_cast<int>(Cols.size()); ++l) {
            ColData = Cols[l - 1].get();
            const TColData& col = *ColData;
            g.DoDebug().Msg("Creating " + col.columnname);
            if (col.RunningTotal) RunningTotals.Add(IntToStr(l));
            std::string caption = ColumnCaption(col);
            // The caption from ColumnCaption stays in place for English, without a font dataset,
            // or when the translation comes back empty.
            if (LowerCase(g.Applanguage) != "english" && fontCDS) {
                const std::string translated = g.setColHeadings(col.columnname, *fontCDS);
                if (!translated.empty()) caption = translated;
            }
            const json::ObjectPtr object = json::Object::New();
            head->Attach(col.columnname, object);
            object->PutAlways("#text", caption);
            object->Put("@hide", TrueFalse(col.hidden));
            object->Put("@width", IntToStr(col.width));
            object->Put("@dec", IntToStr(col.decimals));
            object->Put("@align", col.alignment);
            // The column "app_desc" is sent as character data whatever data type it has.
            object->Put("@type", col.columnname == "app_desc" ? "c" : col.datatype);
            if (!col.actname.empty()) {
                object->Put("@hlaction", col.actname);
                CopyActionDesc(col.actname, *object);
            }
            PutHyperlinkMembers(*object, col.columnname, true);
            g.DoDebug().Msg("Creating Columns for first time completed");
        }
    }
    PrepareFilterExpression();
}

// The two arguments give a pivot column the member naming of the fixed head row: "#text" for the
// caption and "@" before the attribute names.
void TOmbrinQuery::AddColJsonForWeb() { AddPivotColumnObject("#text", "@"); }

// ---- Rows

void TOmbrinQuery::CopyNewValuesToJsonForWeb() {
    // Starts the row that the cells and the two "kvp__" members below go into; those two are put
    // into JsonObj1 after the loop, once every column has been seen.
    BeginJsonRow();
    std::string fonts, colours;
    for (int i = 0; i < static_cast<int>(Cols.size()); ++i) {
        const std::string cell = NextJsonCell(i);
        // ColData is read after NextJsonCell, which the loop relies on to point it at column i.
        // Moving this line up would pair the cell with another column's name, font and colour.
        pColData col = ColData;
        PutJsonCell(col->columnname, WebCellText(cell));
        std::string font;
        GetFontDetails(col, font);
        if (!font.empty()) fonts += font + "~";
        // Only a colour marked with a leading "~" is sent, without that mark. Column "qty" with
        // "~red" and column "rate" with "~blue" build "qty,red~rate,blue~", and the last "~" is
        // cut after the loop.
        if (col->colour.starts_with("~")) colours += col->columnname + "," + col->colour.substr(1) + "~";
    }
    if (!colours.empty()) {
        colours.pop_back();
        JsonObj1->Put("kvp__color", colours);
    }
    if (!fonts.empty()) {
        fonts.pop_back();
        JsonObj1->Put("kvp__font", fonts);
    }
    if (IsTrue(XMaster, "a18")) AddRows(1);
}

void TOmbrinQuery::AppendWebEmptyRow() {
    const json::ObjectPtr row = AppendJsonRow();
    if (!gf().DisplayTotRows) {
        row->Put("kvrowtype", "emptyrow");
        for (const auto& column : Cols) row->PutAlways(column->columnname, "");
    }
    // Both counters move here, while AppendWebRow moves only xmlrow; SetTotalRowsJSONforWeb
    // derives the record count from the two.
    ++xmlrow;
    ++xmlrc;
}

// A row of the given kind with one member per column: `cell` gives each column's text.
json::ObjectPtr TOmbrinQuery::AppendWebRow(const std::string& rowtype,
                                           const std::function<std::string(int)>& cell) {
    // The row is counted before its cells are asked for, so a caller that needs this row's own
    // number must read xmlrow before calling. The kind put in "kvrowtype" also keeps the row out
    // of the value lookups, which read only rows without it.
    const json::ObjectPtr row = AppendJsonRow();
    ++xmlrow;
    row->Put("kvrowtype", rowtype);
    for (int i = 0; i < static_cast<int>(Cols.size()); ++i) row->PutAlways(Cols[i]->columnname, cell(i));
    return row;
}

// With totals on top, the heading's place is noted as "level=row", for example "2=15" for level 2
// at row 15. This must happen before AppendWebRow raises xmlrow.
json::ObjectPtr TOmbrinQuery::AppendWebSubheadRow(int level, const std::string& caption) {
    if (totalontop) headrows.Add(IntToStr(level) + "=" + IntToStr(xmlrow));
    // Taken before the append for the same reason: it is the key under which
    // DisplayFooterJsonForWeb finds this row again to write the totals into it.
    const int rowno = xmlrow;
    const std::string captionColumn = CaptionColumnName();
    const json::ObjectPtr row = AppendWebRow("subhead", [&](int i) {
        return SameText(Cols[i]->columnname, captionColumn) ? caption : std::string();
    });
    if (totalontop) TopTotalJsonRows.emplace(rowno, row);
    return row;
}

// The "h" expressions are evaluated before the caption is built, and the optional empty row goes
// out ahead of the heading. A blank a4 or an empty caption drops only the subhead row;
// DispAdvHeader still runs.
void TOmbrinQuery::DisplayHeaderJsonForWeb(int totcnt) {
    EvalAdvExprs("h");
    if (IsTrue(XTotal, "a12")) AppendWebEmptyRow();
    if (!Trim(Code(XTotal, "a4")).empty()) {
        const std::string caption = HeaderCaption();
        if (!caption.empty()) AppendWebSubheadRow(totcnt, caption);
    }
    DispAdvHeader();
}

// FirstHeadings supplies level and caption, and each call writes one subhead row. JsonObj1 is left
// on the last row written.
void TOmbrinQuery::PrintFirstHeadingJsonForWeb() {
    FirstHeadings(
        [this](int level, const std::string& caption) { JsonObj1 = AppendWebSubheadRow(level, caption); });
}

void TOmbrinQuery::PrintSubTotalsJsonForWeb(int level) {
    BreakLevels(level, [this] { AppendWebEmptyRow(); });
}

// An empty caption ends the footer at once, so neither the totals nor DispAdvFooter are written.
// Otherwise the totals form a row of their own or, with totalontop, go back into the heading rows
// written earlier.
void TOmbrinQuery::DisplayFooterJsonForWeb(int totcnt) {
    const std::string caption = FooterCaption(totcnt, false);
    if (caption.empty()) return;
    const std::vector<std::string> cells = FooterCells(totcnt, caption, true);
    if (!totalontop) {
        AppendWebRow("stot", [&cells](int i) { return cells[i]; });
    } else {
        for (int i = 0; i < static_cast<int>(Cols.size()); ++i) {
            const TColData& col = *Cols[i];
            // Only numeric columns that show totals are touched, so the other cells of the heading
            // row, such as a caption in a text column, stay as they were.
            if (!IsNumeric(col) || !col.displaytotal) continue;
            for (const int rowno : TopTotalRowNumbers(totcnt)) {
                const auto header = TopTotalJsonRows.find(rowno);
                if (header == TopTotalJsonRows.end()) continue;
                // AppendWebSubheadRow has already given the heading row a member for this column,
                // so that one goes first and the row keeps a single member per column.
                header->second->Remove(col.columnname);
                header->second->PutAlways(col.columnname, cells[i]);
            }
        }
    }
    DispAdvFooter();
}

void TOmbrinQuery::DispAdvLineJsonForWeb(const pugi::xml_node& n) {
    gf().DoDebug().Msg("DispAdvLineXML1");
    // Each element child becomes a "stot" row of its own; text and comments between the elements
    // make no row.
    for (const pugi::xml_node line : n.children())
        if (line.type() == pugi::node_element)
            AppendWebRow("stot", [&](int i) { return AdvLineCell(line, i, false, true); });
    gf().DoDebug().Msg("DispAdvLineXML4");
}

void TOmbrinQuery::DisplayGrandTotalJsonForWeb() { AppendGrandTotalRow(); }

// ---- Completing the first request's head row

void TOmbrinQuery::CompleteHeadrowJsonForWeb() {
    RequireJsonVars("CompleteHeadrowJsonForWeb");
    // The head row is recognised by position and name together, and anything else there raises the
    // exception below.
    const json::Member* second = JsonData->At(1);
    const auto* found = second && second->name == "headrow" ? std::get_if<json::ObjectPtr>(&second->value) : nullptr;
    if (!found)
        throw Exception("CompleteHeadrowJsonForWeb: the JSON result has no \"headrow\" after \"reporthf\"; only the "
                        "run of a first request makes them");
    json::Object& head = **found;
    // Done before the group heading is looked at, so the visibility is brought up to date even
    // when one of the returns below is taken.
    RehideJsonColumns(head, "@hide");
    json::ObjectPtr groups = head.FindObject("pivotghead");
    if (!groups) {
        const json::Member* first = head.At(0);
        const auto* object = first ? std::get_if<json::ObjectPtr>(&first->value) : nullptr;
        groups = object ? *object : nullptr;
    }
    if (!groups) return;
    const json::ArrayPtr entries = json::Array::New();
    groups->Attach("head", entries);
    // Without a pivot and with fewer than two fixed rows there is no group line to show, so the
    // placeholder goes. A pivot of 0 counts as a pivot; only negative values mean none.
    if (pivot < 0 && rfixedrow < 2) {
        head.Remove("pivotghead");
        return;
    }
    gf().DoDebug().Msg("Creating Pivot Group Heading");
    bool grouped = false;
    const TGroupWalk walk = pivot >= 0 ? TGroupWalk::WebPivot : TGroupWalk::AllColumns;
    for (const TGroupHead& entry : GroupHeadWalk(walk, grouped)) {
        const json::ObjectPtr object = json::Object::New();
        object->Put("sn", IntToStr(entry.sn));
        object->Put("@snno", IntToStr(entry.snno));
        // Placeholders are replaced only in the captions of a pivot; column groups without a pivot
        // pass their text on unchanged.
        object->Put("ghead", pivot >= 0 && !entry.ghead.empty() ? RePlaceCaption("groupcaption", entry.ghead) : entry.ghead);
        object->Put("en", IntToStr(entry.en));
        object->Put("@enno", IntToStr(entry.enno));
        entries->Add(object);
    }
    // GroupHeadWalk reports through this flag whether there was a real group. If not, the entries
    // just added are dropped with their parent.
    if (!grouped) head.Remove("pivotghead");
}

// ---- The answer

void TOmbrinQuery::SetCompPropsJSONforWeb(const pugi::xml_node& cnode) {
    const json::Member* first = JsonData ? JsonData->At(0) : nullptr;
    const auto* found = first ? std::get_if<json::ObjectPtr>(&first->value) : nullptr;
    if (!found)
        throw Exception("SetCompPropsJSONforWeb: the JSON result does not begin with \"reporthf\"; only the run of a "
                        "first request makes it");
    json::Object& target = **found;
    // The attributes of the definition's root go straight into "reporthf", beside the objects made
    // for its children.
    PutAttributes(target, cnode);
    for (const pugi::xml_node child : cnode.children()) {
        // A child without content is attached as it is. One with content becomes an object holding
        // its children, so <a0>Sales</a0> gives "a0":{"#text":{"text":"Sales"}}. Below the
        // grandchildren only plain text is taken over, no further elements.
        if (!child.first_child()) {
            AttachNodeObject(target, child, true);
            continue;
        }
        const json::ObjectPtr object = AttachNodeObject(target, child, false);
        for (const pugi::xml_node grandchild : child.children()) AttachNodeObject(*object, grandchild, true);
    }
}

std::string TOmbrinQuery::SetTotalRowsJSONforWeb() {
    RequireJsonVars("SetTotalRowsJSONforWeb");
    const TGeneralFunctions& g = gf();
    const json::ObjectPtr answer = json::Object::New();
    answer->Attach("data", JsonData);
    // Starts from the page size, or from the rows written when there is none, and is lowered for a
    // page that is not full. Page size 50 with xmlrc 21 gives 20; with xmlrc 51 it stays 50; page
    // size 0 with xmlrow 31 gives 30.
    int reccount = g.pagination_pagesize != 0 ? g.pagination_pagesize : xmlrow - 1;
    if (xmlrc > 1 && g.pagination_pagesize > xmlrc - 1) reccount = xmlrc - 1;
    // Wraps a value in an object of the same name, so a count of 20 is sent as
    // "reccount":{"reccount":"20"}.
    const auto single = [&answer](const std::string& name, const std::string& text) {
        const json::ObjectPtr object = json::Object::New();
        object->PutAlways(name, text);
        answer->Attach(name, object);
    };
    if (pagesize != -1) single("pagesize", IntToStr(g.pagination_pagesize));
    single("reccount", IntToStr(reccount));
    if (pivot >= 0) single("pivot", "true");
    return answer->ToString();
}

}  // namespace kv
