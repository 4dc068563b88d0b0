// The rebuild of a report's definition document from its table rows: the property
// sheet's templates, one loader per table, and the settings that turn a row's columns
// into codes and attributes. Each table below lists its settings in setting order.
#include "reportdefs/uCreateIviewStructure.h"

#include <exception>
#include <utility>
#include <vector>

#include "platform/rtl/Exception.h"
#include "platform/rtl/NameRule.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Text.h"
#include "platform/xml/XmlNodes.h"
#include "reports/uiViewXML.h"
#include "session/uDBManager.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"
#include "session/uXDS.h"
#include "structstore/uKvProvider.h"

namespace kv {

// Apply splits these in two: Text, Flag and Type pass through Converted and give one text, while
// CellFonts and Picklist go to SetList and rebuild child elements. A new value needs a branch of
// its own, because Converted returns the text unchanged for a value it does not test, and SetList
// treats everything but CellFonts as a picklist.
enum class TConversion {
    Text,
    Flag,       // "t" in any case gives "True", anything else "False"
    // The letters are compared with their case, unlike the "t" of Flag, so "d" gives "Numeric".
    Type,       // "D" "Date/Time", "C" "Character", anything else "Numeric"
    CellFonts,  // pieces "text~textstyle" "@#" …: children s of the code
    Picklist,   // pieces "ci~cn" "@#" …: children l of the code
};

// One column of a row and where it goes: the code element `code` of the node, an
// attribute of that code element, or (with an empty code) an attribute of the node.
struct TCreateIviewStructure::TSetting {
    const char* column;
    // "No code" is written as an empty string and not as a null pointer, because Apply reads the
    // first character. A setting with an empty code needs an attribute, or Apply would ask for a
    // code element without a name.
    const char* code;
    TConversion conversion = TConversion::Text;
    const char* attribute = nullptr;
    // Without this flag an empty column clears the text that the template gave the code. The
    // column table sets it for QUERY_NAME, so an empty one keeps the template's a1.
    bool onlyWhenSet = false;  // an empty text sets nothing
};

namespace {

using C = TConversion;
using S = TCreateIviewStructure;

// Table A: the iview node from the main row.
const S::TSetting kMainSettings[] = {
    {"iname", "a0"},
    {"caption", "a2"},
    {"header1", "b9"},
    {"header2", "b10"},
    {"header3", "b11"},
    {"header_align", "b36"},
    {"footer1", "b15"},
    {"footer2", "b16"},
    {"footer_align", "b37"},
    {"ROW_SEPERATOR", "a10", C::Flag},
    {"ROW_HEIGHT", "a50"},
    {"grand_total", "a11", C::Flag},
    {"display_params", "a57", C::Flag},
    {"HIDE_FIRSTCOL", "a63", C::Flag},
    {"HIDE_COLUMN_LINES", "a64", C::Flag},
    {"SH_GRAPH", "a65", C::Flag},
    {"FITTOPAGE", "a66", C::Flag},
    {"DETAILS_IN_FOOTER", "b35", C::Flag},
    {"GROUP_FIELD", "a7"},
    {"CAPTION_COLUMN", "a12"},
    {"load_tstruct", "a3"},
    {"pTable", "a3", C::Text, "ptable"},
    {"CLICK", "a54"},
    {"DBLCLICK", "a55"},
    {"parrange", "", C::Text, "parrange"},
    {"OPTION_TYPE", "a15"},
    {"ViewType", "b38"},
    {"Caching_Type", "b39"},
    {"Page_Size", "a51"},
    {"TRAILING_PAGE", "a4"},
    {"PRINTPAGE_TOTAL", "a5", C::Flag},
    {"EXPRESSION_SET", "a6"},
    {"LINES_PER_PAGE", "a8"},
    {"FONT", "a9"},
    {"FOLDER", "a13"},
    {"PRINTER_SETTINGS", "a14"},
    {"TOTAL_SEPERATOR", "a16"},
    {"DOS_GRAPHIC_MODE", "a17"},
    {"LINE_SPACE", "a18", C::Flag},
    {"CONDENSED", "a19", C::Flag},
    {"PAGE_FOOTER1", "b12"},
    {"PAGE_FOOTER2", "b13"},
    {"PAGE_FOOTER3", "b14"},
    {"REPORT_FOOTER3", "b17"},
    {"RECORDID_COLUMN", "a35"},
    {"FILTER_EXPRESSION", "a31"},
    {"FACTOR", "a32"},
    {"PRINT_LOGO", "a33", C::Flag},
    {"HEADING_LINE_SPACE", "a34", C::Flag},
    {"NEXT_QUERYNAME", "a36"},
    {"TRANSID", "a37"},
    {"PRINTER_NAME", "a38"},
    {"REPORT_STYLE", "a39", C::Flag},
    {"PRINT_INDEXPAGE", "a40", C::Flag},
    {"HIDDEN", "a21", C::Flag},
    {"ABSOLUTE_CHECK", "a41", C::Flag},
    {"HEADING_COLOR", "a42"},
    {"HEADING1_FONT", "a43"},
    {"HEADING2_FONT", "a44"},
    {"HEADING3_FONT", "a45"},
    {"HEAD_ROWCOLOR", "a46"},
    {"HEAD_ROWFONT", "a47"},
    {"ODD_COLOR", "a48"},
    {"EVEN_COLOR", "a49"},
    {"FIXED_ROWS", "a60"},
    {"PAPER_SIZE", "b18"},
    {"SOURCE_KEY", "b21"},
    {"ORIENTATION", "b23"},
    {"NO_OF_COPIES", "b22"},
    {"OPEN_FORM", "a51"},  // the second text of a51 is the one that stays
    {"EXTRACT_DATA", "a52"},
    {"BEFORE_FILL", "a53"},
};

// Table B: a column node.
const S::TSetting kColumnSettings[] = {
    {"f_Name", "a2"},
    {"f_Caption", "a3"},
    {"DataType", "a4", C::Type},
    {"QUERY_NAME", "a1", C::Text, nullptr, true},
    {"Decimals", "a5"},
    {"Expression", "a6"},
    {"DISP_EXPR", "a18"},
    {"BEFORE_FILL", "a53"},
    {"CLICK", "a54"},
    {"DBLCLICK", "a55"},
    {"TABLE_NAME", "a58"},
    {"SEARCH_NAME", "a59"},
    {"FONT", "a9"},
    {"COLOR", "a12"},
    {"RUNNING_TOTAL", "a7", C::Flag},
    {"DISPLAY_TOTAL", "a8", C::Flag},
    {"HIDDEN", "a21", C::Flag},
    {"NO_REPEAT", "a13", C::Flag},
    {"APPLY_COMMA", "a10", C::Flag},
    {"SET_FACTOR", "a11", C::Flag},
    {"ALIGNMENT", "a14"},
    {"COL_SEPERATOR", "a15", C::Flag},
    {"ZERO_OFF", "a16", C::Flag},
    {"COLUMN_WIDTH", "a17"},
    {"COMPUTE_POST", "a19", C::Flag},
    {"SET_CELLFONT", "a22", C::CellFonts},
};

// Table C: the comps node from the comps row, and a button by its CAT.
const S::TSetting kCompsSettings[] = {
    {"LocalNum", "", C::Text, "LocalNum"},
    {"ABTN", "", C::Text, "btn"},
    {"VUPD", "", C::Text, "vupd"},
    {"pnl_height", "", C::Text, "pnlheight"},
};
const S::TSetting kButtonSettings[] = {
    {"CAPTION", "", C::Text, "caption"},
    {"CAT", "", C::Text, "cat"},
    {"TLHW", "", C::Text, "tlhw"},
    {"BPARENT", "", C::Text, "parent"},
};
// Applied after kButtonSettings, and only to a button whose CAT is exactly "btn".
const S::TSetting kBtnSettings[] = {
    {"FONT", "", C::Text, "font"},         {"BDEF", "", C::Text, "def"},
    {"BTASK", "", C::Text, "task"},        {"ACTION", "", C::Text, "action"},
    {"BCONTAINER", "", C::Text, "container"}, {"SNAME", "", C::Text, "sname"},
    {"FLAT", "", C::Text, "flat"},         {"POSITION", "", C::Text, "position"},
    {"IMG", "", C::Text, "img"},           {"HINT", "", C::Text, "hint"},
    {"DOWN", "", C::Text, "down"},
};
// HINT is listed here as well because an "img" button never passes through kBtnSettings.
const S::TSetting kImgSettings[] = {
    {"HINT", "", C::Text, "hint"},
    {"BFILE", "", C::Text, "file"},
};
const S::TSetting kTxtSettings[] = {
    {"FONT", "", C::Text, "font"},  {"BDEF", "", C::Text, "def"},      {"PTYPE", "", C::Text, "type"},
    {"BALIGN", "", C::Text, "align"}, {"BCOLOR", "", C::Text, "color"},
};

// Table D: a subtotal level.
const S::TSetting kSubtotalSettings[] = {
    {"KEY_COLUMN", "a1"},
    {"CAPTION", "a12"},
    {"HEADER", "a4"},
    {"FOOTER", "a5"},
    {"SUBTOTAL_ORDER", "a13"},
    {"LINE_SPACE", "a18", C::Flag},
    {"PAGESKIP", "a7", C::Flag},
    {"Total_Ontop", "", C::Flag, "totalontop"},
    {"HEADER_COLOR", "a4", C::Text, "fcolor"},
    {"FOOTER_COLOR", "a5", C::Text, "fcolor"},
};

// Table F: a parameter.
const S::TSetting kParamSettings[] = {
    {"QUERY_NAME", "a1"},
    {"PNAME", "a0"},
    {"PCAPTION", "a2"},
    {"DTYPE", "a4", C::Type},
    {"EXP", "a6"},
    {"SUGGESTIVE", "a6", C::Flag, "sugg"},
    {"VAL_EXP", "a10"},
    {"HIDDEN", "a21", C::Flag},
    {"SCRIPTTEXT", "a11"},
    {"DECIMALS", "a5"},
    {"PARAM_WIDTH", "a67"},
    {"PVALUE", "a56"},
    {"MOE", "a13"},
    {"DEPS", "a15"},  // rebuilt on saving
    {"MULTISELECT", "a9", C::Flag},
    {"DYNAMIC_PARAM", "a14", C::Flag},
    {"SAVE_VALUE", "a12", C::Flag},
    {"clrcache", "a68", C::Flag},
    {"Picklist_cols", "a16", C::Picklist},
};

// Table G: a hyperlink, and one of its parameter values.
const S::TSetting kLinkSettings[] = {
    {"SNAME", "", C::Text, "sname"},
    {"HYPSOURCE", "", C::Text, "source"},
    {"POPUP", "", C::Flag, "pop"},
    {"HYPREFRESH", "", C::Flag, "refresh"},
    {"LOADNAME", "", C::Flag, "load"},
};
// LoadHLinkParams walks this table itself instead of calling Apply and uses only the column and
// the attribute, so a code or a conversion entered here would have no effect.
const S::TSetting kLinkParamSettings[] = {
    {"FIELD", "", C::Text, "n"},
    {"PARVALUE", "", C::Text, "v"},
};

// Columns that older schemas of the tables lack; they read as empty.
bool MayBeAbsent(const std::string& column) {
    // The settings spell column names in mixed case ("pTable", "PARAM_WIDTH"), so the names
    // compared below must be written in lower case to match.
    const std::string lower = LowerCase(column);
    // What the empty reading turns into depends on the setting: a missing clrcache is a Flag and
    // gives "False" in a68, a missing PARAM_WIDTH leaves a67 without text, and a missing pTable
    // gives a3 an empty ptable attribute.
    return lower == "param_width" || lower == "clrcache" || lower == "caching_type" || lower == "viewtype" ||
           lower == "ptable";
}

// Text nodes go as well as elements, while the attributes of the node stay.
void RemoveChildren(pugi::xml_node node) {
    while (node.first_child()) node.remove_child(node.first_child());
}

// An empty text leaves the element without a text node, as the template's empty codes are.
void SetText(pugi::xml_node node, const std::string& text) {
    if (!text.empty()) {
        // Only the text changes; attributes and child elements stay. Two settings can therefore
        // share one code, as HEADER writes the text of a4 and HEADER_COLOR its fcolor attribute.
        node.text().set(text.c_str());
        return;
    }
    for (pugi::xml_node child = node.first_child(); child;) {
        // Taken before the removal, because a removed node is freed and can no longer lead to its
        // sibling.
        const pugi::xml_node next = child.next_sibling();
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) node.remove_child(child);
        child = next;
    }
}

void SetAttribute(pugi::xml_node node, const char* name, const std::string& value) {
    AttributeOrNew(node, name).set_value(value.c_str());
}

// An empty text has no special case: as a Flag it gives "False" and as a Type "Numeric", so such a
// code is never left blank.
std::string Converted(const std::string& text, TConversion conversion) {
    if (conversion == C::Flag) return LowerCase(text) == "t" ? "True" : "False";
    if (conversion == C::Type) return text == "D" ? "Date/Time" : text == "C" ? "Character" : "Numeric";
    return text;
}

// The pieces of a list value up to, not including, the first empty one.
std::vector<std::string> ListPieces(const std::string& value) {
    // For "1~id@#2~name" the first separator is at 4, which gives "1~id" and moves on to 6; no
    // separator follows, so "2~name" is the last piece. For "a@#@#b" the second piece is empty and
    // "b" is not reached.
    std::vector<std::string> pieces;
    for (std::size_t at = 0;;) {
        const std::size_t end = value.find("@#", at);
        const std::string piece = value.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // This also ends a value with a trailing "@#": the position then equals the length, where
        // substr still returns an empty text instead of throwing. An empty value gives no pieces
        // at all.
        if (piece.empty()) break;
        pieces.push_back(piece);
        if (end == std::string::npos) break;
        at = end + 2;
    }
    return pieces;
}

// The text before the first "~", and the text between the first and the second.
std::pair<std::string, std::string> PieceParts(const std::string& piece) {
    // "Arial~bold~x" gives "Arial" and "bold", and whatever follows the second "~" is dropped. A
    // piece without "~" becomes the first part, with an empty second one.
    const std::size_t first = piece.find('~');
    if (first == std::string::npos) return {piece, ""};
    const std::size_t second = piece.find('~', first + 1);
    return {piece.substr(0, first),
            piece.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1)};
}

void SetList(pugi::xml_node node, const char* code, const std::string& value, TConversion conversion) {
    pugi::xml_node list = node.child(code);
    // A list that came with the template is emptied first, so the row's pieces replace the default
    // ones instead of following them. The element keeps its place among the codes, and it stays,
    // without children, when the value is empty.
    if (list) RemoveChildren(list);
    else list = node.append_child(code);
    for (const std::string& piece : ListPieces(value)) {
        const auto [first, second] = PieceParts(piece);
        if (conversion == C::CellFonts) {
            pugi::xml_node font = list.append_child("s");
            SetText(font, first);
            SetAttribute(font, "textstyle", second);
        } else {
            pugi::xml_node column = list.append_child("l");
            SetAttribute(column, "ci", first);
            SetAttribute(column, "cn", second);
        }
    }
}

// The code `code` of the node with the text; appended as the last child when missing.
pugi::xml_node SetCode(pugi::xml_node node, const char* code, const std::string& text) {
    // A code that the template supplied is reused where it stands, so the template decides the
    // order of the codes it knows.
    pugi::xml_node child = ChildOrNew(node, code);
    SetText(child, text);
    return child;
}

}  // namespace

TCreateIviewStructure::TCreateIviewStructure(TKvProvider* Kvp) : Kvpro(Kvp) {}

// Both pointers are still null when loading the property sheet failed, because Build creates the
// datasets later. A failure while link values are read leaves dxds open, and it is closed here.
TCreateIviewStructure::~TCreateIviewStructure() {
    if (vxds) vxds->close();
    if (dxds) dxds->close();
}

TGeneralFunctions& TCreateIviewStructure::gf() const { return *Kvpro->dbm->gf; }

std::string TCreateIviewStructure::Q(const std::string& value) const {
    return gf().SqlTextLiteral(Kvpro->dbm->Connection->DbType, value);
}

void TCreateIviewStructure::Trace(const std::string& line) const { gf().DoDebug().Msg(line); }

void TCreateIviewStructure::CreateAndSaveIviewStructure(const std::string& sName, const std::string& DefPg) {
    Trace("CreateAndSaveIviewStructure Method Starts");
    LoadPropertySheet();
    try {
        // An error in Build skips the saving step, so a document built only in part is never
        // handed on. Errors of both steps end up in errormsg, and the closing trace line is
        // written either way.
        Build(sName);
        SaveIviewStructure(DefPg);
    } catch (const std::exception& e) {
        errormsg = e.what();
    }
    Trace("CreateAndSaveIviewStructure Method ends");
}

void TCreateIviewStructure::LoadPropertySheet() {
    // The document is kept in a member because xenode is only a handle into it;
    // CopyDefaultChildren reads the templates through that handle during the whole build.
    pxml = TiViewXML().ConstructXML();
    xenode = pxml->document_element();
}

void TCreateIviewStructure::Build(const std::string& sName) {
    // The reset destroys the nodes of the document, so enode has to be taken anew right after it.
    ivxml.reset();
    enode = ivxml.append_child("root");
    SetAttribute(enode, "pform", "no");
    iviewname = sName;
    vxds = Kvpro->dbm->GetXDS();
    vxds->Setbuffered(true);
    // A second dataset is needed because the values of a hyperlink are read while vxds still
    // stands on that link's row.
    dxds = Kvpro->dbm->GetXDS();
    dxds->Setbuffered(true);
    // Each step appends to the root, so the order of these calls is the order of the groups in the
    // document. They share vxds and the loader fields, so they have to run one after the other.
    AddIViewNode();
    AddButtonNodes();
    AddSQLNodes();
    AddParamNodes();
    AddColumnNodes();
    AddSubTotalNodes();
    AddHyperLinkNodes();
    // The node is copied, so the tree it comes from is left unchanged; an empty handle adds
    // nothing.
    if (actnode) enode.append_copy(actnode);
    if (dtasknode) enode.append_copy(dtasknode);
}

void TCreateIviewStructure::CopyDefaultChildren(const std::string& name, pugi::xml_node node) {
    // When the sheet has no group of this name, the handle is null, the loop does not run and the
    // node simply gets no defaults. Of each code only the name and the text are copied, not its
    // attributes or child elements.
    pugi::xml_node group = xenode.child(name.c_str());
    for (pugi::xml_node code = group.first_child(); code; code = code.next_sibling())
        if (code.type() == pugi::node_element) SetText(node.append_child(code.name()), code.text().get());
}

// ---- Reading the tables

void TCreateIviewStructure::ReadTable(const TLoader& loader, const std::function<void()>& row,
                                      const std::function<void()>& before) {
    // Reads one table from query to close. With TblPrefix "dwb_", the loader of AddParamNodes
    // selects from dwb_iviewparams the rows of this report, ordered by ordno. The callback finds
    // vxds on the current row and must not move or reopen it.
    const std::string method = loader.method;
    Trace(method + " Method Starts");
    // This has to come before the fields below are set and the query is opened: AddButtonNodes
    // uses it to run LoadCompAttr, a complete ReadTable of its own on the same vxds, which
    // overwrites TblName and loaderMethod. An error in it is logged by that inner call only, as
    // the guard of this one has not begun.
    if (before) before();
    TblName = TblPrefix + loader.table;
    loaderMethod = method;
    // Emptied for each loader, so a missing column gives one error line per table read and not one
    // per row.
    reportedMissing.clear();
    try {
        vxds->close();
        vxds->Setbuffered(true);
        vxds->CDS->SetSql("select * from " + TblName + " where iname = " + Q(iviewname) +
                          (loader.ordered ? " order by ordno" : ""));
        vxds->open();
        for (; !vxds->eof(); vxds->next()) {
            row();
            // For iviewmain and iviewcomps, where one node takes the values of one row, further
            // rows are ignored. A table without rows leaves the node with its template values.
            if (!loader.allRows) break;
        }
    } catch (const std::exception& e) {
        // A table read only in part would store a definition with pieces missing.
        ReportLoaderError(e.what());
        // Closed before the error goes on, which ends the whole build in
        // CreateAndSaveIviewStructure.
        vxds->close();
        Trace(method + " Method Ends");
        throw;
    }
    vxds->close();
    Trace(method + " Method Ends");
}

void TCreateIviewStructure::ReportLoaderError(const std::string& message) {
    gf().DoDebug().Log(gf().Kvp_logstr + "\\uCreateIviewStructure\\" + loaderMethod + " - " + message);
    Trace(message);
}

std::string TCreateIviewStructure::Column(TXDS& ds, const std::string& name) {
    // Both conditions are needed: a listed column that the table does have is read normally, and a
    // missing column that is not listed goes on to fieldbyname like any other.
    if (!HasColumn(ds, name) && MayBeAbsent(name)) {
        // The insert reports whether the name is new to the set, so only the first row that lacks
        // the column writes the line.
        if (reportedMissing.insert(LowerCase(name)).second)
            ReportLoaderError("The table " + TblName + " has no column " + name + "; it reads as empty");
        return "";
    }
    return ds.fieldbyname(name)->value;
}

std::string TCreateIviewStructure::Column(const std::string& name) { return Column(*vxds, name); }

pugi::xml_node TCreateIviewStructure::NewNode(pugi::xml_node parent, const std::string& name) {
    // The document library writes any name, and a definition under a name that is no
    // XML name could not be read back.
    if (!IsXmlName(name))
        throw Exception("The name \"" + name + "\" read from " + TblName + " for the report \"" + iviewname +
                        "\" is no valid XML element name");
    return parent.append_child(name.c_str());
}

template <std::size_t N>
void TCreateIviewStructure::Apply(pugi::xml_node node, const TSetting (&settings)[N]) {
    // The settings run in table order, so when two of them write the same text, the later one
    // stays, and codes missing from the template are appended in that order.
    for (const TSetting& s : settings) {
        const std::string text = Column(s.column);
        // The test is on the text as read, before conversion, because a converted Flag or Type is
        // never empty.
        if (s.onlyWhenSet && text.empty()) continue;
        // These two build child elements from the raw text, so they bypass Converted, and an
        // attribute given in such a setting is ignored.
        if (s.conversion == C::CellFonts || s.conversion == C::Picklist) {
            SetList(node, s.code, text, s.conversion);
            continue;
        }
        const std::string value = Converted(text, s.conversion);
        // Without an attribute the value becomes the text of the code. With one it goes to the
        // code element, created if it is missing, or to the node itself when the code is empty, as
        // for parrange.
        if (!s.attribute) SetCode(node, s.code, value);
        else SetAttribute(*s.code ? ChildOrNew(node, s.code) : node, s.attribute, value);
    }
}

// ---- The nodes

void TCreateIviewStructure::AddIViewNode() {
    Trace("AddIViewNode Method Starts");
    pugi::xml_node iview = enode.append_child("iview");
    SetAttribute(iview, "cat", "iview");
    // The template has to come first: its children are appended without looking for existing ones,
    // while the row's settings then find and overwrite them.
    CopyDefaultChildren("iview", iview);
    LoadIViewProps();
    Trace("AddIViewNode Method Ends");
}

void TCreateIviewStructure::LoadIViewProps() {
    ReadTable({"LoadIViewProps", "iviewmain", false, false}, [this] {
        Apply(enode.child("iview"), kMainSettings);
        // Kept apart from the document for the saving step; it stays empty when the report has no
        // main row.
        iviewCap = Column("caption");
    });
}

void TCreateIviewStructure::AddButtonNodes() {
    // Declared outside both callbacks and captured by reference, because the one that runs first
    // creates the node and the one that runs per button adds to it. The comps node therefore
    // exists even for a report without buttons.
    pugi::xml_node comps;
    ReadTable(
        {"AddButtonNodes", "iviewbuttons", true, true},
        [&] { LoadButtonProps(NewNode(comps, Column("BUTTON_NAME"))); },
        [&] {
            comps = enode.append_child("comps");
            SetAttribute(comps, "cat", "comps");
            LoadCompAttr(comps);
        });
}

void TCreateIviewStructure::LoadCompAttr(pugi::xml_node comps) {
    ReadTable({"LoadCompAttr", "iviewcomps", false, false}, [&] { Apply(comps, kCompsSettings); });
}

void TCreateIviewStructure::LoadButtonProps(pugi::xml_node button) {
    Trace("LoadButtonProps Method Starts");
    Apply(button, kButtonSettings);
    // Any other category keeps just the common attributes set above.
    const std::string cat = Column("CAT");
    if (cat == "btn") Apply(button, kBtnSettings);
    else if (cat == "img") Apply(button, kImgSettings);
    else if (cat == "txt") Apply(button, kTxtSettings);
    Trace("LoadButtonProps Method Ends");
}

void TCreateIviewStructure::AddSQLNodes() {
    ReadTable({"AddSQLNodes", "iviewsql", true, true}, [this] {
        // The statement's own name becomes the element name, directly under the root beside
        // parameters and columns, so a name that is no XML name ends the build here.
        pugi::xml_node statement = NewNode(enode, Column("sname"));
        SetAttribute(statement, "cat", Column("cat"));
        CopyDefaultChildren("sql", statement);
        LoadSQLProps(statement);
    });
}

void TCreateIviewStructure::LoadSQLProps(pugi::xml_node statement) {
    Trace("LoadSQLProps Method Starts");
    SetCode(statement, "a1", Column("TASK"));
    TStringList lines;
    lines.SetText(Column("SCRIPTTEXT"));
    pugi::xml_node text = ChildOrNew(statement, "a2");
    // The lines become l0, l1 and so on, so a text of two lines, "select a" and "from b", gives l0
    // and l1. An empty line still gets its element, which keeps the numbering and the line breaks
    // recoverable.
    for (int i = 0; i < lines.Count(); ++i) SetText(text.append_child(("l" + std::to_string(i)).c_str()), lines[i]);
    SetCode(statement, "a3", Column("RELATION_FIELD"));
    SetCode(statement, "a4", Column("TYPE"));
    Trace("LoadSQLProps Method Ends");
}

void TCreateIviewStructure::AddParamNodes() {
    ReadTable({"AddParamNodes", "iviewparams", true, true}, [this] {
        pugi::xml_node param = NewNode(enode, Column("PNAME"));
        SetAttribute(param, "cat", "params");
        // The position is stored as an attribute taken from PORD, while the order of the nodes
        // themselves comes from ordno in the query.
        SetAttribute(param, "ord", Column("PORD"));
        CopyDefaultChildren("params", param);
        LoadParamProps(param);
    });
}

void TCreateIviewStructure::LoadParamProps(pugi::xml_node param) {
    Trace("LoadParamProps Method Starts");
    Apply(param, kParamSettings);
    Trace("LoadParamProps Method Ends");
}

void TCreateIviewStructure::AddColumnNodes() {
    ReadTable({"AddColumnNodes", "iviewcols", true, true}, [this] {
        pugi::xml_node column = NewNode(enode, Column("f_name"));
        // One value serves twice: it is written as the cat attribute and names the template group
        // whose defaults the column receives.
        const std::string cat = Column("colcat");
        SetAttribute(column, "cat", cat);
        CopyDefaultChildren(cat, column);
        LoadColProps(column);
    });
}

void TCreateIviewStructure::LoadColProps(pugi::xml_node column) {
    Trace("LoadColProps Method Starts");
    Apply(column, kColumnSettings);
    Trace("LoadColProps Method Ends");
}

void TCreateIviewStructure::AddSubTotalNodes() {
    ReadTable({"AddSubTotalNodes", "iviewsubtotals", true, true}, [this] {
        // The suffix keeps a level apart from the column it groups by, as both are children of the
        // root: key column "cust" gives the node "custst".
        pugi::xml_node level = NewNode(enode, Column("KEY_COLUMN") + "st");
        SetAttribute(level, "cat", "subtotals");
        CopyDefaultChildren("subtotals", level);
        LoadSobTotalProps(level);
    });
}

void TCreateIviewStructure::LoadSobTotalProps(pugi::xml_node level) {
    Trace("LoadSobTotalProps Method Starts");
    Apply(level, kSubtotalSettings);
    Trace("LoadSobTotalProps Method Ends");
}

void TCreateIviewStructure::AddHyperLinkNodes() {
    // Shared by the two callbacks in the same way as the comps node, so the hyperlinks element is
    // present even when the report has no links.
    pugi::xml_node links;
    ReadTable(
        {"AddHyperLinkNodes", "IVIEWHYPLINK", true, true},
        [&] { LoadHLinkProps(NewNode(links, Column("HYPNAME"))); },
        [&] {
            links = enode.append_child("hyperlinks");
            SetAttribute(links, "cat", "hyperlinks");
        });
}

void TCreateIviewStructure::LoadHLinkProps(pugi::xml_node link) {
    Trace("LoadHLinkProps Method Starts");
    Apply(link, kLinkSettings);
    // Runs while the outer loop is still on this link's row, so an error in it is logged under
    // AddHyperLinkNodes and ends the build.
    LoadHLinkParams(link);
}

void TCreateIviewStructure::LoadHLinkParams(pugi::xml_node link) {
    // The dataset is used again for every link, so it is closed before the new query text is set.
    dxds->close();
    dxds->Setbuffered(true);
    dxds->CDS->SetSql("select * from " + TblPrefix + "IVIEWHYPPARVAL" + " where iname = " + Q(iviewname) +
                      "and HYPNAME = " + Q(link.name()));
    dxds->open();
    int number = 0;
    for (; !dxds->eof(); dxds->next()) {
        // The count starts again for each link, so three values give p1, p2 and p3 under that
        // link.
        pugi::xml_node value = link.append_child(("p" + std::to_string(++number)).c_str());
        for (const TSetting& s : kLinkParamSettings) SetAttribute(value, s.attribute, Column(*dxds, s.column));
    }
    dxds->close();
}

}  // namespace kv
