// src/reports/uOmbrinQuery_columns.cpp
//
// The report's column model: one TColData per "querycol" or "column" child of the
// definition, in document order, numbered among these children alone.
//
//   column node ──LoadColData──▶ TColData: name, SQL, type, codes a5…a62, heading,
//                                font (a9), cell fonts, hyperlink of a list view
//               ──▶ evaluator variables: name, group<name>, tot<name>, tot1..10<name>
//               ──▶ prepared display and column expressions
//               ──▶ fast XML path still allowed? (a service report of plain columns)
//
// A mobile web-service caller may limit the columns to the fields it asks for
// (FillViewColNames); the skipped columns take no number.
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "reports/uOmbrinQuery.h"
#include "reports/uOmbrinQuery_codes.h"
#include "session/uDBManager.h"
#include "structstore/uKvProvider.h"
#include "transaction/uStructDef.h"

namespace kv {

namespace {

using reportcodes::Code;
using reportcodes::IsTrue;

bool IsColumnNode(const pugi::xml_node& node) {
    const std::string cat = node.attribute("cat").value();
    return cat == "querycol" || cat == "column";
}

}  // namespace

void TOmbrinQuery::FillColNames() { LoadColumns(nullptr); }

// The limit applies only when KvTxtList exists and KvFldList holds at least one name; otherwise
// each column is loaded, as in FillColNames.
void TOmbrinQuery::FillViewColNames() {
    const bool limited = KvTxtList && KvFldList && KvFldList->Count() > 0;
    if (limited) {
        ViewList = std::make_shared<TStringList>();
        ViewList->StrictDelimiter = true;
        ViewList->AddStrings(*KvFldList);
        // Only the presence of KvTxtList counted above; its content is replaced here by the names
        // read from KvTextList, before the last loop below adds them to the view.
        KvTxtList = std::make_shared<TStringList>(ExtractColonNames(KvTextList));
        // The test is against KvFldList, so a name added twice here stands twice in ViewList.
        // LoadColumns only asks whether a name is present, so duplicates change nothing.
        const auto addMissing = [this](const std::string& name) {
            if (KvFldList->IndexOf(name) < 0) ViewList->Add(name);
        };
        // A list also keeps its key column: for the primary table "cust" that is "custid".
        if (purpose == "list" && sDef) addMissing(sDef->PrimaryTable + "id");
        addMissing("app_desc");
        for (const std::string& name : KvTxtList->Items()) addMissing(name);
    }
    LoadColumns(limited ? ViewList.get() : nullptr);
}

// ColData points into an object owned by Cols, so it is reset together with them. The width
// restarts at 0 because LoadColData adds to it column by column.
void TOmbrinQuery::ClearColumnModel() {
    ColNames.Clear();
    ColTypes.clear();
    Cols.clear();
    ColData = nullptr;
    totColWidth = 0;
}

// Rebuilds the model from nothing on each call. A null view means no limit.
void TOmbrinQuery::LoadColumns(const TStringList* view) {
    ClearColumnModel();
    QColNo = 0;
    for (const pugi::xml_node child : eNode.children()) {
        if (child.type() != pugi::node_element || !IsColumnNode(child)) continue;
        const std::string name = LowerCase(Code(child, "a2"));
        // Skipping comes before the count, so kept columns are numbered without gaps: of a, b and
        // c with b left out, c becomes number 2. "recordid" passes any limit.
        if (view && view->IndexOf(name) < 0 && name != "recordid") continue;
        // LoadColData takes its node and number from XCol and QColNo, so both must be set before
        // the call.
        XCol = child;
        ++QColNo;
        ColNames.Add(name);
        ColTypes += UpperCase(Copy(Code(child, "a4"), 1, 1));
        LoadColData(child.attribute("cat").value());
    }
}

void TOmbrinQuery::RegisterColumnVariables(TColData& c, bool own) {
    // A column without a data type is read as text, as its grid cells are.
    const char type = reportcodes::TypeLetter(c);
    // With own false only the twelve derived variables are registered and VIndex stays as it was.
    // A numeric column "qty" gets "qty", "groupqty", "totqty" and "tot1qty" to "tot10qty", all of
    // type "n".
    if (own) c.VIndex = parser->RegisterVar(c.columnname, type, "");
    for (const std::string prefix : {"group", "tot"}) parser->RegisterVar(prefix + c.columnname, type, "");
    for (int level = 1; level <= 10; ++level)
        parser->RegisterVar("tot" + IntToStr(level) + c.columnname, type, "");
}

void TOmbrinQuery::LoadColData(const std::string& ColType) {
    auto column = std::make_unique<TColData>();
    // ColData stays valid after the move into Cols at the end, since moving the unique_ptr does
    // not move the column itself.
    ColData = column.get();
    TColData& c = *column;
    c.HlinkColNo = c.pvcolno = -1;
    c.columnname = Code(XCol, "a2");
    c.QuerySQLName = ColType == "querycol" ? Code(XCol, "a1") : "";
    c.datatype = LowerCase(Copy(Code(XCol, "a4"), 1, 1));

    // Must precede the Prepare calls below, so that the column's own variables are registered when
    // its expressions are prepared.
    RegisterColumnVariables(c, true);

    const std::string where = "column \"" + c.columnname + "\"";
    c.displayexprn = -1;
    // A blank expression leaves the index at -1 and the text empty, and PlainColumn relies on that
    // empty text. The same holds for a6 below.
    if (!Trim(Code(XCol, "a18")).empty()) {
        c.DisplayExpr = Code(XCol, "a18");
        c.displayexprn = parser->Prepare(c.DisplayExpr);
    }
    c.width = CodeInteger(Code(XCol, "a17"), where, "a17");
    c.columnno = QColNo;
    c.exprid = -1;
    if (!Trim(Code(XCol, "a6")).empty()) {
        c.Expr = Code(XCol, "a6");
        c.exprid = parser->Prepare(c.Expr);
    }
    c.decimals = CodeInteger(Code(XCol, "a5"), where, "a5");

    c.RunningTotal = IsTrue(XCol, "a7");
    c.ComputePost = IsTrue(XCol, "a19");
    c.ZeroOff = IsTrue(XCol, "a16");
    c.SetFactor = IsTrue(XCol, "a11");
    c.norepeat = IsTrue(XCol, "a13");
    c.hidden = IsTrue(XCol, "a21");
    c.displaytotal = IsTrue(XCol, "a8");
    c.applycomma = IsTrue(XCol, "a10");
    c.colseperator = IsTrue(XCol, "a15");
    // Stays -1 until SetColumnsQueryIndex assigns the column to a query.
    c.QIndex = -1;
    c.alignment = Code(XCol, "a14");
    c.click = Code(XCol, "a54");
    c.dblclick = c.actname = Code(XCol, "a55");
    c.colour = Code(XCol, "a12");
    c.tablename = Code(XCol, "a58");
    c.searchname = Code(XCol, "a59");
    c.groupheading = Code(XCol, "a62");
    c.groupno = CodeInteger(Code(XCol, "a61"), where, "a61");
    if (c.groupno > 0) bGroupHeader = true;

    // The heading is first looked up in fontCDS, under "qty" for a list and "lblqty" for other
    // purposes; the definition's own a3 is used when that gives nothing.
    if (!Trim(gf().AppFontCharSet).empty() && fontCDS)
        c.ColumnHeading = gf().setColHeadings(purpose == "list" ? c.columnname : "lbl" + c.columnname, *fontCDS);
    if (c.ColumnHeading.empty()) c.ColumnHeading = Code(XCol, "a3");
    c.langcaption = Code(XCol, "a3");

    ReadColumnFont(c);
    if (!c.hidden) totColWidth += c.width;

    const pugi::xml_node cellFont = XCol.child("a22");
    // A cell font element without child elements counts as none, and the null node then tests
    // false in PlainColumn.
    c.cellFont = reportcodes::HasElementChild(cellFont) ? cellFont : pugi::xml_node();
    c.hlinknode = {};
    if (purpose == "list" && !HLinkColColor.empty() && !gf().IsService) {
        c.hlinknode = FindHyperlinkNode(c.columnname);
        // The link colour is appended after "~": "red" with link colour "blue" becomes "red~blue".
        if (c.hlinknode) c.colour += "~" + HLinkColColor;
    }

    // One column that is not plain switches the fast path off for the whole report, and nothing
    // here switches it on again. PlainColumn reads the expressions, font and cell font, so the
    // test has to follow them.
    if (gf().IsService && bPerfData && purpose != "list" && !PlainColumn(c, ColType)) bPerfData = false;
    Cols.push_back(std::move(column));
}

// The font text "[name,size,colour,,bold,italic,underline,strike]"; a leading "~" marks a
// font the fast XML path cannot give, and the text is kept whole for the outputs.
void TOmbrinQuery::ReadColumnFont(TColData& column) {
    // The defaults come first because a blank a9 returns early with them.
    column.fontbold = column.fontitalic = column.fontunderline = column.fontstrike = false;
    column.fontsize = 8;
    std::string text = Code(XCol, "a9");
    if (Trim(text).empty()) return;
    if (text.starts_with("~")) {
        column.font = text;
        text.erase(0, 1);
    }
    // Fields count from 1. "[Arial,10,red,,true,false,false,true]" gives "[Arial" as field 1,
    // whose bracket is dropped by copying from position 2, and "true]" as field 8.
    const auto field = [&](int n) { return gf().GetNthString(text, n, ','); };
    const auto on = [&](const std::string& value) { return LowerCase(value) == "true"; };
    column.fontname = Copy(field(1), 2, static_cast<int>(text.size()));
    column.fontcolor = field(3);
    column.fontbold = on(field(5));
    column.fontitalic = on(field(6));
    column.fontunderline = on(field(7));
    const std::string strike = field(8);
    // Cuts the closing bracket, so "true]" reads as "true". The test for empty keeps size() - 1
    // from wrapping round to a huge number.
    column.fontstrike = on(strike.substr(0, strike.empty() ? 0 : strike.size() - 1));
    const int size = CodeInteger(field(2), "column \"" + column.columnname + "\" (font size)", "a9");
    column.fontsize = size == 0 ? 8 : size;
}

// Whether the database can hand this column over as it stands in the fast XML path.
bool TOmbrinQuery::PlainColumn(const TColData& column, const std::string& ColType) const {
    // Several conditions concern the whole report, such as totals, pivot, a second SQL or a
    // language, and fail for each column alike. XCol must still be the node this column was loaded
    // from.
    return ColType == "querycol" && !column.cellFont && column.DisplayExpr.empty() && !GTotal && !column.RunningTotal &&
           pivot < 0 && column.Expr.empty() && XTotals.empty() && XSQLs.size() <= 1 && !column.font.starts_with("~") &&
           !XCol.attribute("org_datatype") && gf().Applanguage.empty() && !gf().multilingual && !gf().MobileWSFlag;
}

pugi::xml_node TOmbrinQuery::FindHyperlinkNode(const std::string& ColName) const {
    // The first link whose source equals the name exactly, letter case included, wins; without a
    // match the result is a null node.
    for (const pugi::xml_node link : hnode.children())
        if (link.type() == pugi::node_element && ColName == link.attribute("source").value()) return link;
    return {};
}

TStringList TOmbrinQuery::ExtractColonNames(const std::string& text) {
    TStringList names;
    std::string rest = text;
    // Each pass removes the text up to and including a colon, so the loop ends. Only a blank or
    // the end of the text closes a name: ":cust and :date" gives "cust" and "date".
    for (std::size_t colon = rest.find(':'); colon != std::string::npos; colon = rest.find(':')) {
        rest.erase(0, colon + 1);
        const std::size_t blank = rest.find(' ');
        names.Add(Trim(blank == std::string::npos ? rest : rest.substr(0, blank + 1)));
    }
    return names;
}

void TOmbrinQuery::SetColumnsQueryIndex(const std::string& QueryName, int index) {
    // Columns sharing a SQL name all get the index. Those of the "column" kind have an empty SQL
    // name, so a non-empty QueryName leaves them at -1.
    for (const auto& column : Cols)
        if (column->QuerySQLName == QueryName) column->QIndex = index;
}

}  // namespace kv
