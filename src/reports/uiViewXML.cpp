// src/reports/uiViewXML.cpp
#include "reports/uiViewXML.h"

#include <initializer_list>
#include <span>

namespace kv {

namespace {

// One property as the designer shows it: code, caption, editor type, editor description,
// hide flag and default.
struct Prop {
    // Rows fill these six fields by position, and AddProp takes the same strings in another order
    // (code, hide, def, desc, type, cap). All are plain text, so two swapped values still compile
    // and land in the wrong attribute. Give all six in a row: a field left out would be a null
    // pointer, from which AddProp's std::string arguments cannot be built.
    const char *code, *cap, *type, *desc, *hide, *def;
};

constexpr const char* kBool = "!True,False";
constexpr const char* kDataType = "!Numeric,Character,Date/Time";
// Shared by a44, a45 and a47 of the iview group, which change together with it. The a43 row spells
// out its own font, with 9 in place of 8.
constexpr const char* kHeadingFont = "[Tahoma,8,clBlack,,True,False,False,False]";

// Adds the group to the sheet as its working group and fills it, part after part.
void AddGroup(TiViewXML& sheet, const char* name, std::initializer_list<std::span<const Prop>> parts) {
    // Needs `xml` to hold a document with a root element, as ConstructXML sets up before the first
    // group. append_child does not look for a group of the same name, so filling one kind twice on
    // a sheet would leave two sibling groups, not a merged one.
    sheet.pnode = sheet.xml->document_element().append_child(name);
    // Parts go through AddProp in the order given, into the same group, so a code in a later part
    // overrides the same code from an earlier part.
    for (const std::span<const Prop> part : parts)
        for (const Prop& p : part) sheet.AddProp(sheet.pnode, p.code, p.hide, p.def, p.desc, p.type, p.cap);
}

}  // namespace

std::unique_ptr<pugi::xml_document> TiViewXML::ConstructXML() {
    xml = std::make_unique<pugi::xml_document>();
    // The groups hang under this root. Without it document_element() would be a null node, and
    // pugixml ignores appends to a null node: the sheet would come out empty with no error.
    xml->load_string("<root></root>");
    // Groups are appended at the end of the root, so the order of these seven calls is the order
    // of the groups in the document.
    AddIviewProps();
    AddSqlProps();
    AddQueryColProps();
    AddColumnProps();
    AddParamProps();
    AddSubtotalProps();
    AddButtonProps();
    // The node is a bare handle into the document and keeps nothing alive. It is cleared before
    // the document leaves, since it would dangle once the caller frees the sheet.
    pnode = pugi::xml_node();
    // A member is not moved implicitly on return and a unique_ptr cannot be copied, hence the
    // explicit move. It leaves `xml` null, so the public Add...Props methods cannot be called on
    // their own afterwards: AddGroup would dereference the null pointer.
    return std::move(xml);
}

void TiViewXML::AddProp(pugi::xml_node group, const std::string& code, const std::string& hide,
                        const std::string& def, const std::string& desc, const std::string& type,
                        const std::string& cap) {
    // The search covers the direct children of this group alone, so the same code in another group
    // is a separate property: a2 is Caption under iview and SqlText under sql.
    pugi::xml_node prop = group.child(code.c_str());
    if (!prop) prop = group.append_child(code.c_str());
    // Pointers to the arguments spare copying the strings. The order of this list is the order of
    // the attributes on a newly added element.
    const std::pair<const char*, const std::string*> attributes[] = {
        {"cap", &cap}, {"type", &type}, {"desc", &desc}, {"hide", &hide}};
    for (const auto& [name, value] : attributes) {
        // Looked up first because append_attribute does not check for duplicates. A repeated code
        // would otherwise carry two `cap` attributes, and a look-up by name would still find the
        // older one.
        pugi::xml_attribute attribute = prop.attribute(name);
        if (!attribute) attribute = prop.append_attribute(name);
        // Empty values are written too, so a property has all four attributes and a repeated code
        // keeps nothing from its earlier row.
        attribute.set_value(value->c_str());
    }
    // Replaces the text already there. It runs for an empty default as well, so the default of an
    // earlier row cannot survive under a new caption.
    prop.text().set(def.c_str());
}

void TiViewXML::AddIviewProps() {
    // Row order, not code number, sets the order of the elements: a21 comes between a40 and a41.
    // Captions do not identify a property here, as CaptionColumn stands under a12 and a52 to a55,
    // so look properties up by code.
    static const Prop props[] = {
        {"a0", "Name", "accept", "iview", "f", "iView1"},
        {"a2", "Caption", "accept", "", "f", "iView1"},
        {"a3", "LoadTStruct", "select", "", "f", ""},
        {"a4", "TrailingSpace", "accept", "", "f", "0"},
        {"a5", "PrintPageTotal", "select", kBool, "f", "True"},
        {"a6", "ExpressionSet", "accept", "", "f", ""},
        {"a7", "GroupField", "select", "", "f", ""},
        {"a8", "LinesPerPage", "accept", "", "f", "0"},
        {"a9", "Font", "others", "fonddialog", "f", ""},
        {"a10", "RowSeparator", "select", kBool, "f", "False"},
        {"a11", "GrandTotal", "select", kBool, "f", "False"},
        {"a12", "CaptionColumn", "select", "", "f", ""},
        {"a13", "Folder", "select", "folders", "f", ""},
        {"a14", "PrinterSettings", "others", "printdialog", "f", ""},
        {"a15", "OptionType", "select", "!,Query,TreeQuery,RefQuery,Report,FormReport", "f", ""},
        {"a16", "TotalSeparator", "select", "", "f", ""},
        {"a17", "DosGraphicMode", "select", "!Enabled,Disabled", "f", "Enabled"},
        {"a18", "LineSpace", "select", kBool, "f", "False"},
        {"a19", "Condensed", "select", kBool, "f", "False"},
        {"a51", "CaptionColumn", "select", "", "f", ""},
        {"a52", "CaptionColumn", "select", "", "f", ""},
        {"a53", "CaptionColumn", "select", "", "f", ""},
        {"a54", "CaptionColumn", "select", "", "f", ""},
        {"a55", "CaptionColumn", "select", "", "f", ""},
        {"a57", "DisplayParam", "select", kBool, "f", "False"},
        {"a63", "DisplayParam", "select", kBool, "f", "False"},
        {"a64", "DisplayParam", "select", kBool, "f", "False"},
        {"b9", "reportheading1", "accept", "", "f", ""},
        {"b10", "reportheading2", "accept", "", "f", ""},
        {"b11", "reportheading3", "accept", "", "f", ""},
        {"b12", "pagefooter1", "accept", "", "f", ""},
        {"b13", "pagefooter2", "accept", "", "f", ""},
        {"b14", "pagefooter3", "accept", "", "f", ""},
        {"b15", "reportfooter1", "accept", "", "f", ""},
        {"b16", "reportfooter2", "accept", "", "f", ""},
        {"b17", "reportfooter3", "accept", "", "f", ""},
        {"b35", "detailsinfooter", "select", kBool, "f", "False"},
        {"b36", "headeralign", "select", "Center,Right,Left", "f", "Center"},
        {"b37", "footeralign", "select", "Center,Right,Left", "f", "Center"},
        {"a31", "FilterExpression", "accept", "", "t", ""},
        {"a32", "Factor", "accept", "", "t", "1"},
        {"a33", "PrintLogo", "select", kBool, "t", "False"},
        {"a34", "HeadingLineSpace", "select", kBool, "t", "False"},
        {"a35", "RecordIdColumn", "accept", "", "t", ""},
        {"a36", "NextQueryName", "accept", "", "t", ""},
        {"a37", "TransId", "accept", "", "t", ""},
        {"a38", "PrinterName", "accept", "", "t", ""},
        {"a39", "ReportStyle", "select", kBool, "t", "False"},
        {"a40", "PrintIndexPage", "select", kBool, "t", "False"},
        {"a21", "Hidden", "select", kBool, "t", "False"},
        {"a41", "AbsoluteCheck", "select", kBool, "t", "False"},
        {"a42", "HeadingColor", "accept", "", "t", "clskyblue"},
        {"a43", "Heading1Font", "accept", "", "t", "[Tahoma,9,clBlack,,True,False,False,False]"},
        {"a44", "Heading2Font", "accept", "", "t", kHeadingFont},
        {"a45", "Heading3Font", "accept", "", "t", kHeadingFont},
        {"a46", "HeadRowColor", "accept", "", "t", "$00F3AFA0"},
        {"a47", "HeadRowFont", "accept", "", "t", kHeadingFont},
        {"a48", "OddRowColor", "accept", "", "t", "$00EEF1F2"},
        {"a49", "EvenRowColor", "accept", "", "t", "$00E2E8E9"},
        {"a50", "RowHeight", "accept", "", "t", "18"},
        // The page size took over a51 from the old caption columns: it keeps their place.
        {"a51", "pagesize", "accept", "", "t", ""},
        {"a60", "Fixedrows", "accept", "", "f", "1"},
        {"b18", "", "", "", "f", ""},
        {"b21", "", "", "", "f", ""},
        {"b23", "", "", "", "f", ""},
        {"b22", "", "", "", "f", ""},
        {"b38", "ViewType", "select", "!Classic,Interactive", "f", "Classic"},
        {"b39", "CachingType", "select", "!None,InMemory,Session", "f", "None"},
    };
    AddGroup(*this, "iview", {props});
}

void TiViewXML::AddSqlProps() {
    static const Prop props[] = {
        {"a1", "QueryName", "accept", "", "f", "sqlid"},
        {"a2", "SqlText", "others", "sqltext", "f", ""},
        {"a3", "RelationField", "accept", "", "f", ""},
        {"a4", "SqlType", "Select", "!ReportSQL,ParamSQL,UtilSQL,FunctionSQL,TreeSQL", "f", "ReportSQL"},
    };
    AddGroup(*this, "sql", {props});
}

// The properties that a query column and a computed column share, after their heads.
namespace {
// A change here reaches both the querycol and the column group. These rows are added after the
// heads, so a head cannot override them: a8 with "False" in a head would still end as "True". A
// default for one group alone would need a further part after this one.
const Prop kColumnProps[] = {
    {"a7", "RunningTotal", "select", kBool, "f", "False"},
    {"a8", "DisplayTotal", "select", kBool, "f", "True"},
    {"a21", "Hidden", "select", kBool, "f", "False"},
    {"a13", "NoRepeat", "select", kBool, "f", "False"},
    {"a10", "ApplyComma", "select", kBool, "f", "True"},
    {"a11", "SetFactor", "select", kBool, "f", "False"},
    {"a12", "Color", "others", "colordialog", "f", "Clwindow"},
    {"a9", "Font", "others", "fonddialog", "f", "[Arial,8,clBlack,,False,False,False,False]"},
    {"a14", "Alignment", "select", "!Right,Left,Centre", "f", "Left"},
    {"a15", "ColSeparator", "select", kBool, "f", "True"},
    {"a16", "ZeroOff", "select", kBool, "f", "False"},
    {"a17", "ColumnWidth", "accept", "", "f", "80"},
    {"a18", "DisplayExpression", "others", "displayexprdialog", "f", ""},
    {"a19", "ComputePost", "select", kBool, "f", "False"},
    {"a53", "BeforeFill", "select", "", "f", ""},
    {"a54", "Click", "select", "", "f", ""},
    {"a55", "DblClick", "select", "", "f", ""},
    {"a58", "TableName", "accept", "", "f", ""},
    {"a59", "SearchName", "accept", "", "f", ""},
    {"a61", "GroupNo", "accept", "", "f", "0"},
    {"a62", "GroupHeading", "accept", "", "f", ""},
};
}  // namespace

void TiViewXML::AddQueryColProps() {
    // Unlike the head for `column`, this one has a QueryName row, describes a2 as sqlcolumn, and
    // defaults DataType to Numeric and Expression to empty.
    static const Prop head[] = {
        {"a2", "ColumnName", "accept", "sqlcolumn", "f", ""},
        {"a3", "ColumnHeading", "accept", "", "f", ""},
        {"a1", "QueryName", "accept", "", "f", ""},
        {"a4", "DataType", "select", kDataType, "f", "Numeric"},
        {"a5", "Decimals", "accept", "", "f", "0"},
        {"a6", "Expression", "others", "exprdialog", "f", ""},
    };
    // The head's codes a1 to a6 do not occur in the shared rows, so nothing is overridden: 6 + 21
    // rows give 27 elements.
    AddGroup(*this, "querycol", {head, kColumnProps});
}

void TiViewXML::AddColumnProps() {
    // There is no a1 row, so looking up a1 in this group gives a null node. Expression defaults to
    // "0" here, not to empty text.
    static const Prop head[] = {
        {"a2", "ColumnName", "accept", "column", "f", ""},
        {"a3", "ColumnHeading", "accept", "", "f", ""},
        {"a4", "DataType", "select", kDataType, "f", "Character"},
        {"a5", "Decimals", "accept", "", "f", "0"},
        {"a6", "Expression", "others", "exprdialog", "f", "0"},
    };
    AddGroup(*this, "column", {head, kColumnProps});
}

void TiViewXML::AddParamProps() {
    // Codes shared with the column groups can mean something else here: a9 is MultiSelect, not
    // Font, and a10 is ValidateExpression, not ApplyComma. Read a code together with its group.
    static const Prop props[] = {
        {"a1", "QueryName", "accept", "", "f", ""},
        {"a0", "Name", "accept", "param", "f", ""},
        {"a2", "ParamCaption", "accept", "", "f", ""},
        {"a4", "DataType", "select", kDataType, "f", ""},
        {"a9", "MultiSelect", "select", "!False", "f", "False"},
        {"a6", "Expression", "others", "exprdialog", "f", ""},
        {"a10", "ValidateExpression", "others", "validateexprdialog", "f", ""},
        {"a21", "Hidden", "select", kBool, "f", "False"},
        {"a11", "ParamSqlName", "accept", "", "f", ""},
        {"a5", "Decimals", "accept", "", "f", "0"},
        {"a12", "SaveValue", "select", kBool, "f", "True"},
        {"a14", "DynamicParam", "select", kBool, "f", "False"},
        {"a56", "pvalue", "accept", "", "f", ""},
        {"a13", "ModeOfEntry", "others", "mof", "t", "accept"},
        {"a15", "Dependencies", "accept", "", "t", ""},
    };
    AddGroup(*this, "params", {props});
}

void TiViewXML::AddSubtotalProps() {
    // The ten rows give nine elements. The first a12 row places the element between a1 and a4 with
    // hide "f" and an empty default; the second finds it there and turns it into LineSeperator,
    // hide "t", default "False".
    static const Prop props[] = {
        {"a1", "BlockedColumn", "select", "blockedcolumn", "f", ""},
        {"a12", "CaptionColumn", "select", "captioncolumn", "f", ""},
        {"a4", "HeaderCaption", "accept", "", "f", ""},
        {"a5", "FooterCaption", "accept", "", "f", ""},
        {"a18", "LineSpace", "select", kBool, "f", "False"},
        {"a7", "PageSkip", "select", kBool, "f", "False"},
        {"a10", "OpCaption", "accept", "", "t", ""},
        {"a11", "ClCaption", "accept", "", "t", ""},
        // The line separator took over a12 from the caption column: it keeps its place.
        {"a12", "LineSeperator", "select", kBool, "t", "False"},
        {"a13", "TotalOrder", "accept", "", "t", "1"},
    };
    AddGroup(*this, "subtotals", {props});
}

void TiViewXML::AddButtonProps() {
    // Hidden (a21) is a property with its own default, "False". It is separate from the `hide`
    // attribute, spelled "t" or "f", which belongs to the row itself.
    static const Prop props[] = {
        {"a0", "Caption", "accept", "", "f", "button1"},
        {"a21", "Hidden", "select", kBool, "f", "False"},
        {"a3", "Details", "others", "detaildialog", "f", ""},
        {"a15", "OptionType", "select", kBool, "f", "False"},
        {"a5", "OptionValue", "select", kBool, "f", "False"},
    };
    AddGroup(*this, "buttons", {props});
}

}  // namespace kv
