// src/upgrade/uPropsXML.cpp
//
// The sheets as tables, one row per property in document order: code, caption, editor
// type, editor description, hide flag, default. Codes are neither consecutive nor
// sorted, and the same code means another property in another group.
#include "upgrade/uPropsXML.h"

#include <span>

#include "platform/xml/XmlNodes.h"

namespace kv {

// One row of a property table. Rows are filled by position and every column is a plain string, so
// exchanging two columns still compiles and puts the text in the wrong place of the sheet. The
// pointers refer to string literals, which live as long as the program.
struct TPropsXML::Prop {
    const char *code, *cap, *type, *desc, *hide, *def;
};

namespace {

using Prop = TPropsXML::Prop;

// The only list of choices whose values are quoted.
constexpr const char* kAddRows = R"(!"Add only when grid is empty","Initialize grid and add","Append rows to grid")";

// A description that starts with "!" spells out its choices, separated by commas; one without it,
// such as "fields" or "actions", is written as a bare word. Purpose has code a59 in every group
// and stands here between a25 and a26, because rows are written in table order.
constexpr Prop kTStruct[] = {
    {"a1", "TransId", "accept", "", "f", "TSt1"},
    {"a2", "Caption", "accept", "", "f", "TStDesc1"},
    {"a4", "SaveControlField", "select", "fields", "f", ""},
    {"a5", "DeleteControlField", "select", "fields", "f", ""},
    {"a6", "TrackChanges", "others", "trackdialog", "f", ""},
    {"a9", "DateField", "select", "fields", "t", ""},
    {"a10", "OnOpenTStruct", "select", "actions", "t", ""},
    {"a11", "AfterLoadData", "select", "actions", "t", ""},
    {"a12", "BeforeSave", "select", "actions", "t", ""},
    {"a13", "AfterSave", "select", "actions", "t", ""},
    {"a14", "BeforeDelete", "select", "actions", "t", ""},
    {"a15", "AfterDelete", "select", "actions", "t", ""},
    {"a16", "ShowNavigation", "accept", "", "t", "t"},
    {"a17", "TreeParents", "select", "fields", "t", ""},
    {"a18", "Attachment", "select", "!True,False", "f", "False"},
    {"a19", "SearchCondition", "others", "conddialog", "f", ""},
    {"a20", "ListView", "select", "!True,False", "f", "True"},
    {"a24", "Schema", "accept", "", "f", ""},
    {"a25", "WorkFlow", "select", "!True,False", "f", "False"},
    {"a59", "Purpose", "others", "purposedialog", "f", ""},
    {"a26", "SaveDraft", "select", "!True,False", "f", "False"},
    {"a27", "Traceability", "select", "!True,False", "f", "False"},
    {"a28", "CachingType", "select", "!None,InMemory,Session", "f", "None"},
    {"a29", "DC Navigation", "select", "!Default,Wizard", "f", "Default"},
    {"a30", "PosScreen", "select", "!True,False", "f", "False"},
};

// Codes a31 to a37 have the same captions here as in the field table and are hidden in both, but
// a17 is AllowEmpty here and TreeParents in the structure table. A lookup therefore needs the
// group as well as the code.
constexpr Prop kDc[] = {
    {"a1", "Name", "accept", "", "f", ""},
    {"a2", "Caption", "accept", "", "f", ""},
    {"a3", "FrameNo", "accept", "", "t", ""},
    {"a4", "PageNo", "accept", "", "t", ""},
    {"a5", "TableName", "accept", "", "f", ""},
    {"a6", "AsGrid", "select", "!True,False", "f", "False"},
    {"a7", "AllowChange", "select", "!True,False", "f", "True"},
    {"a17", "AllowEmpty", "select", "!True,False", "f", "True"},
    {"a26", "AddDcRows", "select", "!True,False", "f", "True"},
    {"a27", "DeleteDcRows", "select", "!True,False", "f", "True"},
    {"a9", "Popup", "others", "popupdialog", "f", ""},
    {"a14", "dcborder", "accept", "", "t", ""},
    {"a31", "gui", "accept", "", "t", ""},
    {"a32", "cwidth", "accept", "", "t", ""},
    {"a33", "tlhw", "accept", "", "t", ""},
    {"a34", "cfont", "accept", "", "t", ""},
    {"a35", "ccolor", "accept", "", "t", ""},
    {"a36", "bordercolor", "accept", "", "t", ""},
    {"a37", "showsno", "accept", "", "t", ""},
    {"a15", "OnEnter", "select", "actions", "t", ""},
    {"a16", "OnExit", "select", "actions", "t", ""},
    {"a59", "Purpose", "others", "purposedialog", "f", ""},
};

// Taken together, the defaults describe a visible Character field of width 10 with 0 decimals,
// whose name and caption are both inputfield1. Keep them consistent when changing one. TabStop
// offers choices but has an empty default, so its element gets no text.
constexpr Prop kField[] = {
    {"a1", "Name", "accept", "", "f", "inputfield1"},
    {"a2", "Caption", "accept", "", "f", "inputfield1"},
    {"a69", "CustomDataType", "select", "custtype", "f", ""},
    {"a3", "DataType", "select", "!Character,Numeric,Date/Time,Image,Text", "f", "Character"},
    {"a4", "DataWidth", "accept", "", "f", "10"},
    {"a5", "Decimal", "accept", "", "f", "0"},
    {"a6", "ModeOfEntry", "select", "!Accept,Calculate,AutoGenerate,Select,Fill", "f", "Accept"},
    {"a7", "Details", "others", "listdialog", "f", ""},
    {"a8", "Hidden", "select", "!True,False", "f", "False"},
    {"a9", "AllowEmpty", "select", "!True,False", "f", "True"},
    {"a10", "ReadOnly", "select", "!True,False", "f", "False"},
    {"a11", "SetCarry", "select", "!True,False", "f", "False"},
    {"a12", "SaveValue", "select", "!True,False", "f", "True"},
    {"a13", "Expression", "others", "exprdialog", "f", ""},
    {"a14", "ValidateExpression", "others", "exprdialog", "f", ""},
    {"a15", "AllowDuplicate", "select", "!True,False", "f", "True"},
    {"a16", "OnlyPositive", "select", "!True,False", "f", "True"},
    {"a17", "SourceKey", "select", "!True,False", "t", "False"},
    {"a19", "DisplayTotal", "select", "!True,False", "t", "False"},
    {"a52", "ApplyComma", "select", "!True,False", "f", "True"},
    {"a31", "gui", "accept", "", "t", ""},
    {"a32", "cwidth", "accept", "", "t", ""},
    {"a33", "tlhw", "accept", "", "t", ""},
    {"a34", "cfont", "accept", "", "t", ""},
    {"a35", "ccolor", "accept", "", "t", ""},
    {"a36", "bordercolor", "accept", "", "t", ""},
    {"a37", "showsno", "accept", "", "t", ""},
    {"a46", "OnEnter", "select", "actions", "t", ""},
    {"a47", "OnExit", "select", "actions", "t", ""},
    {"a48", "Mask", "accept", "", "f", ""},
    {"a49", "Pattern", "accept", "", "f", ""},
    {"a50", "PasswordCharacter", "accept", "", "f", ""},
    {"a51", "Hint", "accept", "", "f", ""},
    {"a55", "ClientValidation", "select", "!True,False", "f", "True"},
    {"a56", "FormControl", "accept", "", "t", ""},
    {"a57", "ExprFieldList", "accept", "", "t", ""},
    {"a58", "Dependencies", "accept", "", "t", ""},
    {"a64", "SearchSQL", "others", "searchdialog", "f", ""},
    {"a59", "Purpose", "others", "purposedialog", "f", ""},
    {"a60", "DetailStructure", "others", "detstructdialog", "t", ""},
    {"a65", "DisplayDetail", "others", "dispdetaildialog", "f", ""},
    {"a67", "TabStop", "select", "!True,False", "f", ""},
};

// The choices of AddRows stand in double quotes in kAddRows, while the default here is the first
// choice without them. A change to that wording has to be made in both places.
constexpr Prop kFillGrid[] = {
    {"a1", "Name", "accept", "", "f", ""},
    {"a2", "From Iview", "select", "False", "t", "False"},
    {"a3", "FrameNo", "accept", "", "t", ""},
    {"a4", "Caption", "accept", "", "f", ""},
    {"a5", "SQL", "others", "sqldialog", "f", ""},
    {"a6", "TargetDC", "select", "griddcs", "f", ""},
    {"a7", "MapDetails", "others", "fgmapdialog", "f", ""},
    {"a8", "MultiSelect", "select", "!True,False", "f", "True"},
    {"a9", "AutoShow", "select", "!True,False", "f", "False"},
    {"a10", "SourceDC", "select", "dcs", "f", ""},
    {"a11", "Validate", "select", "!True,False", "f", "False"},
    {"a12", "OnFill", "select", "actions", "t", ""},
    {"a13", "ExecuteOnSave", "select", "!True,False", "f", "False"},
    {"a14", "Firm Bind", "select", "!True,False", "f", "False"},
    {"a15", "SelectOn", "select", "!OnClick,OnDoubleClick", "f", "OnClick"},
    {"a16", "FooterString", "others", "footerdialog", "f", ""},
    {"a17", "ValidateExpression", "others", "valexprdiaglog", "f", ""},
    {"a18", "AddRows", "select", kAddRows, "f", "Add only when grid is empty"},
    {"a19", "ColumnProperty", "others", "fgcolpropsdialog", "f", ""},
    {"a20", "AutoSelectAllRows", "select", "!True,False", "f", "False"},
    {"a59", "Purpose", "others", "purposedialog", "f", ""},
};

// OnApprove and OnReject have codes a17 and a18, as in the mdmap table, and follow a59, so they
// are the last two elements of the group. Codes a10 to a16 have no row here.
constexpr Prop kGenMap[] = {
    {"a1", "Name", "accept", "", "f", ""},
    {"a2", "Caption", "accept", "", "f", ""},
    {"a3", "TargetTStruct", "select", "tstructs", "f", ""},
    {"a4", "Based On DC", "select", "dcs", "f", ""},
    {"a5", "ControlFieldName", "select", "fields", "f", ""},
    {"a6", "Active", "select", "!True,False", "f", "False"},
    {"a7", "Schema of Target", "select", "fields", "f", ""},
    {"a8", "Map", "others", "genmapdialog", "f", ""},
    {"a9", "OnPost", "others", "genonpost", "f", ""},
    {"a59", "Purpose", "others", "purposedialog", "f", ""},
    {"a17", "OnApprove", "select", "!True,False", "f", "False"},
    {"a18", "OnReject", "select", "!True,False", "f", "False"},
};

// The master fields choose from "transfields", the detail and control fields from "fields". Code
// a16 stands third and a15 comes before a14, so sorting the rows by code would change the
// document. UpdateType offers seven choices but has no default.
constexpr Prop kMdMap[] = {
    {"a1", "Name", "accept", "", "f", ""},
    {"a2", "Caption", "accept", "", "f", ""},
    {"a16", "Extended", "select", "!True,False", "f", "False"},
    {"a3", "MasterTransaction", "select", "tstructs", "f", ""},
    {"a4", "MasterField", "select", "transfields", "f", ""},
    {"a5", "DetailField", "select", "fields", "f", ""},
    {"a6", "MasterSearchField", "select", "transfields", "f", ""},
    {"a7", "DetailSearchField", "select", "fields", "f", ""},
    {"a8", "MasterTable", "accept", "", "f", ""},
    {"a9", "UpdateType", "select", "!Add,Less,Highest,Lowest,Inc,Dec,Replace", "f", ""},
    {"a11", "ControlField", "select", "fields", "f", ""},
    {"a12", "Append", "select", "!True,False", "f", "False"},
    {"a13", "InitOnDel", "select", "!True,False", "f", "True"},
    {"a15", "MapText", "others", "mdmapdialog", "f", ""},
    {"a14", "MasterFieldDec", "accept", "", "t", "0"},
    {"a59", "Purpose", "others", "purposedialog", "f", ""},
    {"a17", "OnApprove", "select", "!True,False", "f", "False"},
    {"a18", "OnReject", "select", "!True,False", "f", "False"},
};

}  // namespace

// Builds a fresh document on each call and hands it to the caller, who then owns it. The members
// xml and pnode are the working state that AddGroup writes through, so the group calls must stand
// between creating the root and giving the document away.
std::unique_ptr<pugi::xml_document> TPropsXML::ConstructXML() {
    xml = std::make_unique<pugi::xml_document>();
    // AddGroup appends to the document element, which an empty document does not have, so the root
    // must be loaded before the first group.
    xml->load_string("<root></root>");
    // The order of these calls is the order of the groups under the root.
    AddTStructProps();
    AddDcProps();
    AddFieldProps();
    AddFillGridProps();
    AddGenMapProps();
    AddMdMapProps();
    // A pugixml node is a bare handle into its document. The caller may destroy the document at
    // any time, so the handle to the last group is dropped here instead of being left dangling.
    pnode = pugi::xml_node();
    // A member is not moved on return by itself, hence the explicit move. Afterwards xml is null,
    // and no group can be added until the next call makes a new document.
    return std::move(xml);
}

// The tstruct row for a18 becomes an element a18 with cap "Attachment", type "select", desc
// "!True,False" and hide "f", and its text is "False": the default is the element's content, not
// an attribute.
void TPropsXML::SetPropNode(pugi::xml_node group, const std::string& code, const std::string& cap,
                            const std::string& type, const std::string& desc, const std::string& def,
                            const std::string& hide) {
    // The code is used as the element name, so it needs its leading letter: an XML name cannot
    // start with a digit.
    pugi::xml_node prop = ChildOrNew(group, code.c_str());
    AttributeOrNew(prop, "cap").set_value(cap.c_str());
    AttributeOrNew(prop, "type").set_value(type.c_str());
    // Written even when empty, so the four attributes are present on each property.
    AttributeOrNew(prop, "desc").set_value(desc.c_str());
    AttributeOrNew(prop, "hide").set_value(hide.c_str());
    // An empty default leaves the element without a text node, as a parsed sheet has none.
    if (!def.empty() || prop.text()) prop.text().set(def.c_str());
}

// Appends a new group element on each call, even if one of that name exists. The span lets tables
// of different lengths share this loop, which writes rows first to last.
void TPropsXML::AddGroup(const char* name, std::span<const Prop> props) {
    pnode = xml->document_element().append_child(name);
    // The default and the hide flag change places between the row and the parameters. Both are
    // strings, so passing them in row order would compile and write "f" as the default text.
    for (const Prop& p : props) SetPropNode(pnode, p.code, p.cap, p.type, p.desc, p.def, p.hide);
}

// Each wrapper pairs a group's element name with its table; a further group needs a table, a
// wrapper and a call in ConstructXML.
void TPropsXML::AddTStructProps() { AddGroup("tstruct", kTStruct); }

void TPropsXML::AddDcProps() { AddGroup("dc", kDc); }

void TPropsXML::AddFieldProps() { AddGroup("field", kField); }

void TPropsXML::AddFillGridProps() { AddGroup("fillgrid", kFillGrid); }

void TPropsXML::AddGenMapProps() { AddGroup("genmap", kGenMap); }

// Called last, so this group closes the document and is the one pnode still refers to when
// ConstructXML clears it.
void TPropsXML::AddMdMapProps() { AddGroup("mdmap", kMdMap); }

}  // namespace kv
