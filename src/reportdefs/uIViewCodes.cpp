// The code tables of the report definition and the reader that turns one element into
// its row. A table lists, per column, where the value comes from and how it is
// converted; the order of a table is the order in which its columns are written.
#include "reportdefs/uIViewCodes.h"

#include <initializer_list>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"

namespace kv {

namespace {

// Where a column's raw value is read. RawValue has a case for each member, and ReadsCodeElement
// must name those that look up a child element, so a new member has to be considered in both.
enum class Source {
    Code,           // the text of the code element
    CodeAttribute,  // an attribute of the code element (the code must be there)
    Attribute,      // an attribute of the element itself
    ElementName,
    Position,
    Fixed,       // `code` holds the value
    ScriptText,  // the text of the code element, or its l0, l1 … lines each ended by CR LF
    CellFonts,   // children `s` of the code: text "~" textstyle "@#"
    Picklist,    // children of the code: ci "~" cn "@#"
    ChildS,      // the text of the code's child `s`
};

// How the raw text is turned into the stored one. It also settles the type letter of the column:
// Number and Range go out as "n", the others as "c".
enum class Form { Text, Number, Flag, TypeLetter, Range };

// Applies only to sources that read a code element. A missing attribute never fails a row: it
// reads as empty text and is then converted, so a Number becomes "0" and a Flag "F".
enum class Absent {
    Required,  // a missing code element fails the row
    Skip,      // a missing code element leaves the column unwritten
    Default,   // a missing code element gives `fallback`
};

// One column of a table. The members are plain pointers kept in static tables, so they must point
// to string literals or to something that lives as long.
struct Code {
    const char* column;
    Source source;
    // Its meaning depends on the source: the child element's name for the code sources, the
    // attribute's name for Attribute, the value itself for Fixed. ElementName and Position do not
    // read it.
    const char* code;
    Form form = Form::Text;
    Absent absent = Absent::Required;
    // Written without conversion, so it must already have its stored form: "F", not "false".
    const char* fallback = "";
    // Read for CodeAttribute only; Attribute takes its name from `code`.
    const char* attribute = "";
};

// These short forms fill only the leading members, so a column made by them is Required until
// Optional says otherwise.
Code Plain(const char* column, const char* code) { return {column, Source::Code, code}; }
Code Number(const char* column, const char* code) { return {column, Source::Code, code, Form::Number}; }
Code FlagOf(const char* column, const char* code) { return {column, Source::Code, code, Form::Flag}; }
// Puts the attribute's name into `code`, where RawValue looks for it.
Code Attr(const char* column, const char* attribute, Form form = Form::Text) {
    return {column, Source::Attribute, attribute, form};
}
// Wraps an entry made by one of the forms above and changes only what happens when its element is
// missing. The fallback matters for Default alone; left out, it writes empty text.
Code Optional(Code code, Absent absent, const char* fallback = "") {
    code.absent = absent;
    code.fallback = fallback;
    return code;
}

// One element may feed two columns: a3 gives LOAD_TSTRUCT by its text and pTable by its attribute,
// and a51 gives OPEN_FORM as text and Page_Size as a number. INAME and CAPTION are not listed
// because Read and MainRow add them. The table is built on the first call and shared afterwards,
// as are the ones below.
const std::vector<Code>& MainCodes() {
    static const std::vector<Code> codes = {
        Plain("LOAD_TSTRUCT", "a3"),
        {"pTable", Source::CodeAttribute, "a3", Form::Text, Absent::Required, "", "ptable"},
        Number("TRAILING_PAGE", "a4"), FlagOf("PRINTPAGE_TOTAL", "a5"), Plain("EXPRESSION_SET", "a6"),
        Plain("GROUP_FIELD", "a7"), Number("LINES_PER_PAGE", "a8"), Plain("FONT", "a9"),
        FlagOf("ROW_SEPERATOR", "a10"), FlagOf("GRAND_TOTAL", "a11"), Plain("CAPTION_COLUMN", "a12"),
        Plain("FOLDER", "a13"), Plain("PRINTER_SETTINGS", "a14"), Plain("OPTION_TYPE", "a15"),
        Plain("TOTAL_SEPERATOR", "a16"), Plain("DOS_GRAPHIC_MODE", "a17"), FlagOf("LINE_SPACE", "a18"),
        FlagOf("CONDENSED", "a19"), FlagOf("HIDDEN", "a21"), Plain("FILTER_EXPRESSION", "a31"),
        Number("FACTOR", "a32"), FlagOf("PRINT_LOGO", "a33"), FlagOf("HEADING_LINE_SPACE", "a34"),
        Number("RECORDID_COLUMN", "a35"), Plain("NEXT_QUERYNAME", "a36"), Plain("TRANSID", "a37"),
        Plain("PRINTER_NAME", "a38"), FlagOf("REPORT_STYLE", "a39"), FlagOf("PRINT_INDEXPAGE", "a40"),
        FlagOf("ABSOLUTE_CHECK", "a41"), Plain("HEADING_COLOR", "a42"), Plain("HEADING1_FONT", "a43"),
        Plain("HEADING2_FONT", "a44"), Plain("HEADING3_FONT", "a45"), Plain("HEAD_ROWCOLOR", "a46"),
        Plain("HEAD_ROWFONT", "a47"), Plain("ODD_COLOR", "a48"), Plain("EVEN_COLOR", "a49"),
        Number("ROW_HEIGHT", "a50"), Plain("OPEN_FORM", "a51"), Number("Page_Size", "a51"),
        Plain("EXTRACT_DATA", "a52"), Plain("BEFORE_FILL", "a53"), Plain("CLICK", "a54"), Plain("DBLCLICK", "a55"),
        FlagOf("DISPLAY_PARAMS", "a57"), Number("FIXED_ROWS", "a60"), FlagOf("HIDE_FIRSTCOL", "a63"),
        FlagOf("HIDE_COLUMN_LINES", "a64"), Optional(FlagOf("SH_GRAPH", "a65"), Absent::Skip),
        Optional(FlagOf("FITTOPAGE", "a66"), Absent::Skip), Plain("HEADER1", "b9"), Plain("HEADER2", "b10"),
        Plain("HEADER3", "b11"), Plain("PAGE_FOOTER1", "b12"), Plain("PAGE_FOOTER2", "b13"),
        Plain("PAGE_FOOTER3", "b14"), Plain("FOOTER1", "b15"), Plain("FOOTER2", "b16"),
        Plain("REPORT_FOOTER3", "b17"), Plain("PAPER_SIZE", "b18"), Plain("SOURCE_KEY", "b21"),
        Number("NO_OF_COPIES", "b22"), Plain("ORIENTATION", "b23"),
        Optional(FlagOf("DETAILS_IN_FOOTER", "b35"), Absent::Default, "F"),
        Optional(Plain("HEADER_ALIGN", "b36"), Absent::Skip), Optional(Plain("FOOTER_ALIGN", "b37"), Absent::Skip),
        Optional(Plain("ViewType", "b38"), Absent::Skip), Optional(Plain("Caching_Type", "b39"), Absent::Skip),
        Attr("parrange", "parrange", Form::Range),
    };
    return codes;
}

// The spelling of QUERY_NAME matters beyond the table, since ColumnRow leaves that column out by
// this name. A column without a22 gets an empty SET_CELLFONT instead of failing.
const std::vector<Code>& ColumnCodes() {
    static const std::vector<Code> codes = {
        Plain("QUERY_NAME", "a1"), Plain("F_NAME", "a2"), Plain("F_CAPTION", "a3"),
        {"DATATYPE", Source::Code, "a4", Form::TypeLetter}, Number("DECIMALS", "a5"), Plain("EXPRESSION", "a6"),
        FlagOf("RUNNING_TOTAL", "a7"), FlagOf("DISPLAY_TOTAL", "a8"), Plain("FONT", "a9"),
        FlagOf("APPLY_COMMA", "a10"), FlagOf("SET_FACTOR", "a11"), Plain("COLOR", "a12"), FlagOf("NO_REPEAT", "a13"),
        Plain("ALIGNMENT", "a14"), FlagOf("COL_SEPERATOR", "a15"), FlagOf("ZERO_OFF", "a16"),
        Number("COLUMN_WIDTH", "a17"), Plain("DISP_EXPR", "a18"), FlagOf("COMPUTE_POST", "a19"),
        FlagOf("HIDDEN", "a21"), Optional({"SET_CELLFONT", Source::CellFonts, "a22"}, Absent::Default),
        Plain("BEFORE_FILL", "a53"), Plain("CLICK", "a54"), Plain("DBLCLICK", "a55"), Plain("TABLE_NAME", "a58"),
        Plain("SEARCH_NAME", "a59"), Number("GROUP_NO", "a61"), Plain("GROUP_HEADING", "a62"), Attr("Colcat", "cat"),
        {"ordno", Source::Position, "", Form::Number},
    };
    return codes;
}

// PORD comes from the element's own ord attribute, while ordno is the position the caller passes;
// they agree only if the caller passes the same number. The default value is called VALUE here,
// and StoreParamDetails renames it before writing.
const std::vector<Code>& ParamCodes() {
    static const std::vector<Code> codes = {
        Attr("PORD", "ord", Form::Number), Plain("PNAME", "a0"), Plain("QUERY_NAME", "a1"), Plain("PCAPTION", "a2"),
        {"DTYPE", Source::Code, "a4", Form::TypeLetter}, Number("DECIMALS", "a5"), Plain("EXP", "a6"),
        {"SUGGESTIVE", Source::CodeAttribute, "a6", Form::Flag, Absent::Required, "", "sugg"},
        FlagOf("MULTISELECT", "a9"), Plain("VAL_EXP", "a10"), {"SCRIPTTEXT", Source::ScriptText, "a11"},
        FlagOf("SAVE_VALUE", "a12"), Plain("MOE", "a13"), FlagOf("DYNAMIC_PARAM", "a14"),
        Optional({"DEPS", Source::ChildS, "a15"}, Absent::Default),
        Optional({"Picklist_cols", Source::Picklist, "a16"}, Absent::Default), FlagOf("HIDDEN", "a21"),
        Plain("VALUE", "a56"), Optional(Number("PARAM_WIDTH", "a67"), Absent::Skip),
        Optional(FlagOf("clrcache", "a68"), Absent::Default, "F"), {"BLOBNO", Source::Fixed, "1", Form::Number},
        {"ordno", Source::Position, "", Form::Number},
    };
    return codes;
}

// a4 and a5 are each read twice, for the text and for its fcolor attribute. Total_Ontop is an
// attribute of the level itself, so a level without it is stored as "F" and does not fail.
const std::vector<Code>& SubtotalCodes() {
    static const std::vector<Code> codes = {
        Plain("KEY_COLUMN", "a1"),
        Plain("HEADER", "a4"),
        {"HEADER_COLOR", Source::CodeAttribute, "a4", Form::Text, Absent::Required, "", "fcolor"},
        Plain("FOOTER", "a5"),
        {"FOOTER_COLOR", Source::CodeAttribute, "a5", Form::Text, Absent::Required, "", "fcolor"},
        FlagOf("PAGESKIP", "a7"),
        Plain("CAPTION", "a12"),
        Plain("SUBTOTAL_ORDER", "a13"),
        FlagOf("LINE_SPACE", "a18"),
        Attr("Total_Ontop", "totalontop", Form::Flag),
        {"ordno", Source::Position, "", Form::Number},
    };
    return codes;
}

// All four codes are required. StoreSqlDetails looks its row up by TASK 'Task1' and TYPE
// 'reportsql', so a1 and a4 of the node must hold these values for the row to be found again.
const std::vector<Code>& SqlCodes() {
    static const std::vector<Code> codes = {
        {"SNAME", Source::ElementName, ""},
        Attr("CAT", "cat"),
        Plain("TASK", "a1"),
        {"SCRIPTTEXT", Source::ScriptText, "a2"},
        Plain("RELATION_FIELD", "a3"),
        Plain("TYPE", "a4"),
        {"BLOBNO", Source::Fixed, "1", Form::Number},
        {"ORDNO", Source::Position, "", Form::Number},
    };
    return codes;
}

// Attributes only, so no element can fail here: one without them gives "0" for the numbers and
// empty text for VUPD.
const std::vector<Code>& CompsCodes() {
    static const std::vector<Code> codes = {
        Attr("LocalNum", "LocalNum", Form::Number),
        Attr("ABTN", "btn", Form::Number),
        Attr("VUPD", "vupd"),
        Attr("pnl_height", "pnlheight", Form::Number),
    };
    return codes;
}

// The element's name becomes BUTTON_NAME, which is part of the condition under which
// StoreDefaultButtons writes the row; two buttons with one name would share a row.
const std::vector<Code>& ButtonCodes() {
    static const std::vector<Code> codes = {
        {"BUTTON_NAME", Source::ElementName, ""}, Attr("CAPTION", "caption"), Attr("HINT", "hint"),
        {"ordno", Source::Position, "", Form::Number}, Attr("IMG", "img"), Attr("POSITION", "position"), Attr("FLAT", "flat"),
        Attr("DOWN", "down"), Attr("SNAME", "sname"), Attr("BCONTAINER", "container"), Attr("ACTION", "action"),
        Attr("BTASK", "task"), Attr("BDEF", "def"), Attr("CAT", "cat"), Attr("BPARENT", "parent"),
        Attr("TLHW", "tlhw"), Attr("FONT", "font"), Attr("BFILE", "file"), Attr("BALIGN", "align"),
    };
    return codes;
}

// A link without pop, refresh or load gets "F" in the matching column.
const std::vector<Code>& HyperlinkCodes() {
    static const std::vector<Code> codes = {
        {"HYPNAME", Source::ElementName, ""},       Attr("SNAME", "sname"),
        Attr("HYPSOURCE", "source"),                Attr("POPUP", "pop", Form::Flag),
        Attr("HYPREFRESH", "refresh", Form::Flag),  Attr("LOADNAME", "load", Form::Flag),
        {"ordno", Source::Position, "", Form::Number},
    };
    return codes;
}

// Holds only the pair itself; LinkParamRow adds the name of the link it belongs to.
const std::vector<Code>& LinkParamCodes() {
    static const std::vector<Code> codes = {Attr("FIELD", "n"), Attr("PARVALUE", "v")};
    return codes;
}

std::string Converted(const std::string& text, Form form) {
    switch (form) {
        case Form::Number:
            // Only empty text is replaced; other text goes on as it stands, with no check that it
            // is a number.
            return text.empty() ? "0" : text;
        case Form::Flag:
            return TIViewCodes::Flag(text);
        case Form::TypeLetter:
            // The comparison is exact: "Date/Time" gives D, "Character" gives C, and everything
            // else, empty text included, gives N.
            return text == "Date/Time" ? "D" : text == "Character" ? "C" : "N";
        case Form::Range: {
            const std::string range = Trim(text);
            // Blank text falls back to "1", and " 2 " is stored as "2".
            return range.empty() ? "1" : range;
        }
        case Form::Text:
            break;
    }
    return text;
}

// The letter travels with the value in the row and is handed to Submit as the column's type. Flags
// and type letters are characters, hence "c".
std::string TypeOf(Form form) { return form == Form::Number || form == Form::Range ? "n" : "c"; }

// Lines l0, l1 … of a text each end with CR LF; a text without them is taken whole.
std::string ScriptTextOf(pugi::xml_node code) {
    // The presence of l0 decides. Once it is there, the element children are joined in document
    // order whatever their names: l0 "select a" and l1 "from b" give "select a", CR LF, "from b",
    // CR LF.
    if (!code.child("l0")) return code.text().get();
    std::string text;
    for (pugi::xml_node line : TIViewCodes::Elements(code)) text += std::string(line.text().get()) + "\r\n";
    return text;
}

// Each entry carries its own closing "@#", the last one too: a child with ci "1" and cn "Name"
// gives "1~Name@#". Without element children the list is empty.
std::string PairsOf(pugi::xml_node code, bool cellFonts) {
    std::string list;
    for (pugi::xml_node entry : TIViewCodes::Elements(code)) {
        if (cellFonts)
            list += std::string(entry.text().get()) + "~" + entry.attribute("textstyle").value() + "@#";
        else
            list += std::string(entry.attribute("ci").value()) + "~" + entry.attribute("cn").value() + "@#";
    }
    return list;
}

// `code` is an empty node for sources that do not read one, so only the cases named in
// ReadsCodeElement may use it. A missing attribute or child reads as empty text, which is why a15
// without an s gives an empty DEPS.
std::string RawValue(const Code& c, pugi::xml_node element, pugi::xml_node code, int position) {
    switch (c.source) {
        case Source::Code:
            return code.text().get();
        case Source::CodeAttribute:
            return code.attribute(c.attribute).value();
        case Source::Attribute:
            return element.attribute(c.code).value();
        case Source::ElementName:
            return element.name();
        case Source::Position:
            return std::to_string(position);
        case Source::Fixed:
            return c.code;
        case Source::ScriptText:
            return ScriptTextOf(code);
        case Source::CellFonts:
            return PairsOf(code, true);
        case Source::Picklist:
            return PairsOf(code, false);
        case Source::ChildS:
            return code.child("s").text().get();
    }
    return "";
}

// A source that uses the code element but is left out here would be given an empty node, and the
// row would silently get empty text where an error is due.
bool ReadsCodeElement(Source source) {
    return source == Source::Code || source == Source::CodeAttribute || source == Source::ScriptText ||
           source == Source::CellFonts || source == Source::Picklist || source == Source::ChildS;
}

// Builds a row in table order behind INAME, which always stands first; the row methods below rely
// on that when they insert at the second place. An empty skipColumn matches no column, so nothing
// is left out.
TIViewRow Read(const std::vector<Code>& codes, pugi::xml_node element, const std::string& name, int position,
               const char* skipColumn = "") {
    TIViewRow row{{"INAME", name, "c"}};
    for (const Code& c : codes) {
        // Comes before the lookup, so a skipped column does not fail the row when its element is
        // missing.
        if (std::string(c.column) == skipColumn) continue;
        pugi::xml_node code;
        if (ReadsCodeElement(c.source)) {
            code = element.child(c.code);
            if (!code && c.absent == Absent::Skip) continue;
            if (!code && c.absent == Absent::Default) {
                // The fallback bypasses Converted but still gets the type letter of its form.
                row.push_back({c.column, c.fallback, TypeOf(c.form)});
                continue;
            }
            // The exception leaves before any row is returned, so a caller never gets half a row
            // to write.
            if (!code)
                throw Exception("The element \"" + std::string(element.name()) + "\" has no code \"" + c.code + "\"");
        }
        row.push_back({c.column, Converted(RawValue(c, element, code, position), c.form), TypeOf(c.form)});
    }
    return row;
}

}  // namespace

// Case does not matter, but the word does: "True" gives T, while "yes", "1" and empty text give F.
std::string TIViewCodes::Flag(const std::string& text) { return LowerCase(text) == "true" ? "T" : "F"; }

TIViewRow TIViewCodes::MainRow(pugi::xml_node iview, const std::string& name, const std::string& caption) {
    // The position 0 goes nowhere, since the main table has no Position column.
    TIViewRow row = Read(MainCodes(), iview, name, 0);
    // Inserted after the reading, directly behind INAME, because the caption comes from the caller
    // and not from the element.
    row.insert(row.begin() + 1, {"CAPTION", caption, "c"});
    return row;
}

TIViewRow TIViewCodes::ColumnRow(pugi::xml_node column, const std::string& name, const std::string& caption,
                                 int position) {
    // Only a column of a query names the query that delivers it.
    const bool ofQuery = std::string(column.attribute("cat").value()) == "querycol";
    // For other categories a1 is not even looked up, so such a column may lack it.
    TIViewRow row = Read(ColumnCodes(), column, name, position, ofQuery ? "" : "QUERY_NAME");
    row.insert(row.begin() + 1, {"ICAPTION", caption, "c"});
    return row;
}

TIViewRow TIViewCodes::SubtotalRow(pugi::xml_node level, const std::string& name, int position) {
    return Read(SubtotalCodes(), level, name, position);
}

// The stored value is delivered as VALUE; a table that names the column differently needs it
// renamed by the caller.
TIViewRow TIViewCodes::ParamRow(pugi::xml_node param, const std::string& name, int position) {
    return Read(ParamCodes(), param, name, position);
}

TIViewRow TIViewCodes::SqlRow(pugi::xml_node statement, const std::string& name, int position) {
    return Read(SqlCodes(), statement, name, position);
}

TIViewRow TIViewCodes::CompsRow(pugi::xml_node comps, const std::string& name) {
    return Read(CompsCodes(), comps, name, 0);
}

TIViewRow TIViewCodes::ButtonRow(pugi::xml_node button, const std::string& name, int position) {
    return Read(ButtonCodes(), button, name, position);
}

TIViewRow TIViewCodes::HyperlinkRow(pugi::xml_node link, const std::string& name, int position) {
    return Read(HyperlinkCodes(), link, name, position);
}

// The second column ties the pair to its hyperlink: `link` has to be the element name that
// HyperlinkRow stores as HYPNAME.
TIViewRow TIViewCodes::LinkParamRow(pugi::xml_node param, const std::string& name, const std::string& link) {
    TIViewRow row = Read(LinkParamCodes(), param, name, 0);
    row.insert(row.begin() + 1, {"HYPNAME", link, "c"});
    return row;
}

// The result follows document order, not the order of `cats`. A child without a cat attribute
// compares as empty text, so it is left out unless that is asked for.
std::vector<pugi::xml_node> TIViewCodes::ChildrenOf(pugi::xml_node root, std::initializer_list<const char*> cats) {
    std::vector<pugi::xml_node> children;
    for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
        const std::string cat = child.attribute("cat").value();
        for (const char* wanted : cats)
            if (cat == wanted) {
                children.push_back(child);
                // Keeps a child from being added twice if a category is listed twice.
                break;
            }
    }
    return children;
}

// Skips comments and loose text between the elements, so they neither add a line to a script nor
// shift the position of a button.
std::vector<pugi::xml_node> TIViewCodes::Elements(pugi::xml_node parent) {
    std::vector<pugi::xml_node> elements;
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element) elements.push_back(child);
    return elements;
}

// Takes the first match, compared with case. Empty text may mean an empty value or a column the
// row does not have.
std::string TIViewCodes::ValueOf(const TIViewRow& row, const std::string& column) {
    for (const TIViewValue& v : row)
        if (v.column == column) return v.value;
    return "";
}

}  // namespace kv
