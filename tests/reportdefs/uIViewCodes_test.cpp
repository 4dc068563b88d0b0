// The rows that a report definition's elements give: conversions, lists, script texts,
// optional codes and the error of a missing code.
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "platform/rtl/Exception.h"
#include "reportdefs/uIViewCodes.h"

namespace kv {
namespace {

using ::testing::HasSubstr;

// The root of `xml`, kept alive by the caller's document.
pugi::xml_node Root(pugi::xml_document& doc, const std::string& xml) {
    // A text that does not parse is recorded as a failure but does not stop the test, which then
    // goes on with whatever root there is. Loading into a document discards its former content, so
    // rows to be compared need a document each.
    EXPECT_TRUE(doc.load_string(xml.c_str()));
    return doc.document_element();
}

// Tells a column that was left out of the row from one written with an empty value, which
// comparing the value with "" would not show. Names are compared with their letter case.
bool HasColumn(const TIViewRow& row, const std::string& column) {
    for (const TIViewValue& v : row)
        if (v.column == column) return true;
    return false;
}

// The first match counts, and a column that is not in the row gives an empty string, which equals
// neither of the type letters "n" and "c".
std::string TypeOf(const TIViewRow& row, const std::string& column) {
    for (const TIViewValue& v : row)
        if (v.column == column) return v.type;
    return "";
}

// Every code a column reads, with `more` first (a later duplicate is never read).
std::string Column(const std::string& cat, const std::string& more) {
    std::string xml = "<c cat=\"" + cat + "\">" + more;
    // a22 is left out of the list, so a test sees it as absent unless it passes one in `more`.
    for (const char* code : {"a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "a9", "a10", "a11", "a12", "a13", "a14",
                             "a15", "a16", "a17", "a18", "a19", "a21", "a53", "a54", "a55", "a58", "a59", "a61", "a62"})
        xml += std::string("<") + code + "/>";
    return xml + "</c>";
}

// A flag is T only for the word true, in any letter case and with no blanks around it; empty or
// other text gives F. The type letter is stricter: Date/Time must match in its exact case, so
// "date/time" falls back to N, as an empty type does. An empty number becomes 0, and a caption
// keeps its blanks.
TEST(TIViewCodes, FlagsTypeLettersAndNumbersConvertAsTheTablesStoreThem) {
    struct Case {
        std::string more, column, expected;
    } cases[] = {
        {"<a7>TRUE</a7>", "RUNNING_TOTAL", "T"},   {"<a7>tRuE</a7>", "RUNNING_TOTAL", "T"},
        {"<a7> True</a7>", "RUNNING_TOTAL", "F"},  {"<a7>True </a7>", "RUNNING_TOTAL", "F"},
        {"<a7/>", "RUNNING_TOTAL", "F"},           {"<a7>yes</a7>", "RUNNING_TOTAL", "F"},
        {"<a4>Date/Time</a4>", "DATATYPE", "D"},   {"<a4>Character</a4>", "DATATYPE", "C"},
        {"<a4>Numeric</a4>", "DATATYPE", "N"},     {"<a4/>", "DATATYPE", "N"},
        {"<a4>date/time</a4>", "DATATYPE", "N"},   {"<a5/>", "DECIMALS", "0"},
        {"<a5>3</a5>", "DECIMALS", "3"},           {"<a3> Net </a3>", "F_CAPTION", " Net "},
    };
    for (const Case& c : cases) {
        pugi::xml_document doc;
        const TIViewRow row = TIViewCodes::ColumnRow(Root(doc, Column("querycol", c.more)), "R", "Cap", 1);
        EXPECT_EQ(TIViewCodes::ValueOf(row, c.column), c.expected) << c.more;
    }
}

TEST(TIViewCodes, AColumnRowStartsWithItsKeysAndCountsItsPosition) {
    pugi::xml_document doc;
    const TIViewRow row =
        TIViewCodes::ColumnRow(Root(doc, Column("querycol", "<a1>main</a1><a2>amt</a2>")), "SALES", "Sales", 4);
    // Stops the test before the indexing below could read past the end of a short row.
    ASSERT_GE(row.size(), 4u);
    // Position matters for these two, so they are read by index: the report name and caption lead
    // the row. The other columns are looked up by name.
    EXPECT_EQ(row[0].column, "INAME");
    EXPECT_EQ(row[0].value, "SALES");
    EXPECT_EQ(row[1].column, "ICAPTION");
    EXPECT_EQ(row[1].value, "Sales");
    EXPECT_EQ(TIViewCodes::ValueOf(row, "QUERY_NAME"), "main");
    EXPECT_EQ(TIViewCodes::ValueOf(row, "Colcat"), "querycol");
    EXPECT_EQ(TIViewCodes::ValueOf(row, "ordno"), "4");
    // The type goes with the column and not with its content: ordno and DECIMALS are numbers,
    // while DATATYPE holds a letter and is text.
    EXPECT_EQ(TypeOf(row, "ordno"), "n");
    EXPECT_EQ(TypeOf(row, "DECIMALS"), "n");
    EXPECT_EQ(TypeOf(row, "DATATYPE"), "c");
    EXPECT_EQ(TIViewCodes::ValueOf(row, "SET_CELLFONT"), "");  // a22 absent
}

TEST(TIViewCodes, AComputedColumnNeverReadsAQuery) {
    pugi::xml_document doc;
    const TIViewRow row =
        TIViewCodes::ColumnRow(Root(doc, Column("column", "<a1>main</a1><a2>amt</a2>")), "SALES", "Sales", 1);
    // a1 is filled with "main" here, so the column is missing because the category is "column" and
    // not because there was nothing to read.
    EXPECT_FALSE(HasColumn(row, "QUERY_NAME"));
    pugi::xml_document bare;
    std::string noA1 = Column("column", "");
    // Cuts out the five characters of the empty a1 element. A required code that is missing raises
    // an error, so getting a row without one proves that a1 is not even looked at for a computed
    // column.
    noA1.erase(noA1.find("<a1/>"), 5);
    EXPECT_NO_THROW(TIViewCodes::ColumnRow(Root(bare, noA1), "R", "", 1));
}

TEST(TIViewCodes, ListsJoinTheirEntriesWithTildeAndMarker) {
    pugi::xml_document doc;
    const TIViewRow column = TIViewCodes::ColumnRow(
        Root(doc, Column("column", "<a22><s textstyle=\"b\">[Arial,8]</s><s textstyle=\"\">x</s></a22>")), "R", "", 1);
    // Each entry is its text, a tilde, its style and then the marker "@#", which also closes the
    // last entry. The first gives "[Arial,8]~b@#"; the second has an empty style and gives "x~@#",
    // with nothing between tilde and marker.
    EXPECT_EQ(TIViewCodes::ValueOf(column, "SET_CELLFONT"), "[Arial,8]~b@#x~@#");

    pugi::xml_document params;
    // The ord attribute is 2 while the call below passes 3, so PORD and ordno cannot be confused:
    // PORD comes from the element and ordno from the caller.
    pugi::xml_node root = Root(params, "<root><p1 cat=\"params\" ord=\"2\"><a0>p1</a0><a1/><a2/><a4>Date/Time</a4><a5/>"
                                       "<a6 sugg=\"True\">e</a6><a9/><a10/><a11>select 1</a11><a12/><a13/><a14/><a21/>"
                                       "<a56>v</a56><a15><s>p2,p3</s></a15><a16><x ci=\"ci1\" cn=\"cn1\"/>"
                                       "<x ci=\"ci2\" cn=\"cn2\"/></a16></p1></root>");
    const TIViewRow param = TIViewCodes::ParamRow(root.first_child(), "R", 3);
    // Built like the font list, but from the attributes ci and cn: "ci1~cn1@#" followed by
    // "ci2~cn2@#".
    EXPECT_EQ(TIViewCodes::ValueOf(param, "Picklist_cols"), "ci1~cn1@#ci2~cn2@#");
    EXPECT_EQ(TIViewCodes::ValueOf(param, "DEPS"), "p2,p3");
    EXPECT_EQ(TIViewCodes::ValueOf(param, "PORD"), "2");
    EXPECT_EQ(TIViewCodes::ValueOf(param, "DTYPE"), "D");
    EXPECT_EQ(TIViewCodes::ValueOf(param, "SUGGESTIVE"), "T");
    EXPECT_EQ(TIViewCodes::ValueOf(param, "VALUE"), "v");
    EXPECT_EQ(TIViewCodes::ValueOf(param, "BLOBNO"), "1");
    EXPECT_EQ(TIViewCodes::ValueOf(param, "ordno"), "3");
    // Two ways of treating an absent code: clrcache is still written, as F, while PARAM_WIDTH is
    // left out of the row altogether.
    EXPECT_EQ(TIViewCodes::ValueOf(param, "clrcache"), "F");  // a68 absent
    EXPECT_FALSE(HasColumn(param, "PARAM_WIDTH"));             // a67 absent

    pugi::xml_document bare;
    // The opposite case: no ord attribute and no a15 or a16, but a67 and a68 present. The missing
    // lists give empty strings, the missing ord gives 0, and the two optional codes now reach the
    // row.
    const std::string plain = "<p1 cat=\"params\"><a0>p1</a0><a1/><a2/><a4/><a5/><a6/><a9/><a10/><a11/><a12/><a13/>"
                              "<a14/><a21/><a56/><a67>9</a67><a68>TRUE</a68></p1>";
    const TIViewRow other = TIViewCodes::ParamRow(Root(bare, plain), "R", 1);
    EXPECT_EQ(TIViewCodes::ValueOf(other, "Picklist_cols"), "");
    EXPECT_EQ(TIViewCodes::ValueOf(other, "DEPS"), "");
    EXPECT_EQ(TIViewCodes::ValueOf(other, "PORD"), "0");
    EXPECT_EQ(TIViewCodes::ValueOf(other, "PARAM_WIDTH"), "9");
    EXPECT_EQ(TIViewCodes::ValueOf(other, "clrcache"), "T");
}

TEST(TIViewCodes, ScriptTextsJoinTheirLinesEachEndedByCrLf) {
    pugi::xml_document doc;
    // The script is stored in two forms. In q the a2 element has one child per line, and each line
    // gets a CR LF, the last one too. In e it is plain text, which is taken as it stands with no
    // line end added.
    pugi::xml_node root = Root(doc, "<root><q cat=\"sql\"><a1>main</a1><a2><l0>line0</l0><l1>line1</l1></a2><a3/>"
                                    "<a4>ReportSQL</a4></q><e cat=\"expr\"><a1>x</a1><a2>select 1</a2><a3/><a4/></e></root>");
    const TIViewRow lines = TIViewCodes::SqlRow(root.child("q"), "R", 1);
    EXPECT_EQ(TIViewCodes::ValueOf(lines, "SCRIPTTEXT"), "line0\r\nline1\r\n");
    EXPECT_EQ(TIViewCodes::ValueOf(lines, "SNAME"), "q");
    EXPECT_EQ(TIViewCodes::ValueOf(lines, "CAT"), "sql");
    EXPECT_EQ(TIViewCodes::ValueOf(lines, "ORDNO"), "1");
    EXPECT_EQ(TIViewCodes::ValueOf(TIViewCodes::SqlRow(root.child("e"), "R", 2), "SCRIPTTEXT"), "select 1");
}

// The main element with every required code; `more` replaces or adds codes.
std::string Main(const std::string& more, const std::string& attributes = "") {
    // The attributes are put directly behind the element name, so the text passed must begin with
    // a blank.
    std::string xml = "<iview" + attributes + ">" + more;
    // The codes that may be absent, such as a65, b35, b36 and b38, are not listed, so they appear
    // only if a test passes them in `more`. A newly required code has to be added here, or each
    // test that builds a main row fails with an error.
    for (const char* code :
         {"a3", "a4", "a5", "a6", "a7", "a8", "a9", "a10", "a11", "a12", "a13", "a14", "a15", "a16", "a17", "a18", "a19",
          "a21", "a31", "a32", "a33", "a34", "a35", "a36", "a37", "a38", "a39", "a40", "a41", "a42", "a43", "a44",
          "a45", "a46", "a47", "a48", "a49", "a50", "a51", "a52", "a53", "a54", "a55", "a57", "a60", "a63", "a64", "b9",
          "b10", "b11", "b12", "b13", "b14", "b15", "b16", "b17", "b18", "b21", "b22", "b23"})
        xml += std::string("<") + code + "/>";
    return xml + "</iview>";
}

TEST(TIViewCodes, TheMainRowWritesOptionalCodesOnlyWhenPresent) {
    pugi::xml_document doc;
    const TIViewRow bare = TIViewCodes::MainRow(Root(doc, Main("<a51>25</a51>")), "SALES", "Sales");
    EXPECT_EQ(bare[1].column, "CAPTION");
    // Unlike the columns in the loop below, this one is written as F even when its code is absent.
    EXPECT_EQ(TIViewCodes::ValueOf(bare, "DETAILS_IN_FOOTER"), "F");
    for (const char* column : {"SH_GRAPH", "FITTOPAGE", "HEADER_ALIGN", "FOOTER_ALIGN", "ViewType", "Caching_Type"})
        EXPECT_FALSE(HasColumn(bare, column)) << column;
    // The single code a51 fills two columns, once as text and once as a number, so changing how it
    // is read affects both.
    EXPECT_EQ(TIViewCodes::ValueOf(bare, "OPEN_FORM"), "25");
    EXPECT_EQ(TypeOf(bare, "OPEN_FORM"), "c");
    EXPECT_EQ(TIViewCodes::ValueOf(bare, "Page_Size"), "25");
    EXPECT_EQ(TypeOf(bare, "Page_Size"), "n");
    // With no parrange attribute the row gets 1. The second half of the test gives " 3 " and
    // expects 3, so a given value is trimmed.
    EXPECT_EQ(TIViewCodes::ValueOf(bare, "parrange"), "1");

    pugi::xml_document full;
    const TIViewRow row = TIViewCodes::MainRow(
        Root(full, Main("<a3 ptable=\"hdr\">salor</a3><b35>True</b35><b36>Center</b36><b38/><a65>TRUE</a65>",
                        " parrange=\" 3 \"")),
        "SALES", "Sales");
    EXPECT_EQ(TIViewCodes::ValueOf(row, "LOAD_TSTRUCT"), "salor");
    EXPECT_EQ(TIViewCodes::ValueOf(row, "pTable"), "hdr");
    EXPECT_EQ(TIViewCodes::ValueOf(row, "DETAILS_IN_FOOTER"), "T");
    EXPECT_EQ(TIViewCodes::ValueOf(row, "HEADER_ALIGN"), "Center");
    // Being present is enough: b38 is empty, and the column is written all the same.
    EXPECT_TRUE(HasColumn(row, "ViewType"));
    EXPECT_EQ(TIViewCodes::ValueOf(row, "SH_GRAPH"), "T");
    EXPECT_EQ(TIViewCodes::ValueOf(row, "parrange"), "3");
}

TEST(TIViewCodes, AMissingRequiredCodeNamesTheElementAndTheCode) {
    pugi::xml_document doc;
    // The element has the codes around a13 but not a13 itself, so the message can be checked for
    // that exact code.
    pugi::xml_node root = Root(doc, "<root><lvl cat=\"subtotals\"><a1>k</a1><a4/><a5/><a7/><a12/><a18/></lvl></root>");
    try {
        TIViewCodes::SubtotalRow(root.child("lvl"), "R", 1);
        // Reached only if no error was raised. It ends the test as failed, which a bare try block
        // would not do.
        FAIL() << "no error";
    } catch (const Exception& e) {
        // Both names must be in the message, since the element name alone would not tell the user
        // which of its codes is missing.
        EXPECT_THAT(e.Message(), HasSubstr("\"lvl\""));
        EXPECT_THAT(e.Message(), HasSubstr("\"a13\""));
    }
    pugi::xml_document main;
    EXPECT_THROW(TIViewCodes::MainRow(Root(main, "<iview><a3/></iview>"), "R", ""), Exception);
}

TEST(TIViewCodes, ButtonsHyperlinksAndLinkParametersReadTheirAttributes) {
    pugi::xml_document doc;
    // Mixes filled, empty and absent attributes. The empty pnlheight and the count missing from
    // comps both become 0, as numbers do, whereas the missing down of b2 stays an empty text.
    pugi::xml_node root = Root(doc, "<root><comps LocalNum=\"3\" pnlheight=\"\"><b1 caption=\"Print\" down=\"x\"/><b2/>"
                                    "</comps><l sname=\"isales\" pop=\"TRUE\" load=\"no\"><p n=\"f\" v=\"1\"/></l></root>");
    const TIViewRow comps = TIViewCodes::CompsRow(root.child("comps"), "R");
    EXPECT_EQ(TIViewCodes::ValueOf(comps, "LocalNum"), "3");
    EXPECT_EQ(TIViewCodes::ValueOf(comps, "ABTN"), "0");
    EXPECT_EQ(TIViewCodes::ValueOf(comps, "pnl_height"), "0");
    const TIViewRow button = TIViewCodes::ButtonRow(root.child("comps").child("b2"), "R", 2);
    EXPECT_EQ(TIViewCodes::ValueOf(button, "BUTTON_NAME"), "b2");
    EXPECT_EQ(TIViewCodes::ValueOf(button, "DOWN"), "");
    EXPECT_EQ(TIViewCodes::ValueOf(button, "ordno"), "2");
    const TIViewRow link = TIViewCodes::HyperlinkRow(root.child("l"), "R", 1);
    // The link flags follow the same rule as the column flags: TRUE gives T, while the "no" in
    // load and the refresh attribute that is not there both give F.
    EXPECT_EQ(TIViewCodes::ValueOf(link, "POPUP"), "T");
    EXPECT_EQ(TIViewCodes::ValueOf(link, "HYPREFRESH"), "F");
    EXPECT_EQ(TIViewCodes::ValueOf(link, "LOADNAME"), "F");
    // The link's name is passed in by the caller; the parameter element itself supplies only the
    // field and the value.
    const TIViewRow param = TIViewCodes::LinkParamRow(root.child("l").child("p"), "R", "l");
    EXPECT_EQ(TIViewCodes::ValueOf(param, "HYPNAME"), "l");
    EXPECT_EQ(TIViewCodes::ValueOf(param, "FIELD"), "f");
    EXPECT_EQ(TIViewCodes::ValueOf(param, "PARVALUE"), "1");
}

}  // namespace
}  // namespace kv
