/*
 * Checks how a report band is converted: its controls are put in order of their top value, then
 * controls that lie inside a box are given that box's name as parent. Each band goes in as XML
 * text through Converted, which runs both steps and returns the resulting text. One test compares
 * whole results from a table of cases, the other expects a conversion error for numbers that
 * cannot be read.
 */
#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <string>

#include "platform/rtl/Exception.h"
#include "structstore/KvProviderSession.h"
#include "upgrade/uPdfBands.h"

namespace kv {
namespace {

std::string Converted(const std::string& band) {
    pugi::xml_document doc;
    // An ASSERT macro returns without a value and cannot be used in a function that returns a
    // string, so a band that does not parse is reported here and the run goes on.
    EXPECT_TRUE(doc.load_string(band.c_str())) << band;
    // The sort has to come first because the parent step depends on the order: a control placed
    // before a box does not get it as parent.
    SetBoxParents(SortControlsByTop(doc.document_element()));
    return test::Text(doc);
}

TEST(PdfBands, EachCaseConvertsAsTheLayoutExpects) {
    struct Case {
        const char* what;
        const char* band;
        const char* expected;
    };
    // In the containment case the box covers left 10 to 110 and top 10 to 60. The control at 11,
    // 11 gets the parent, while those at left 10, top 10 or left 110 sit on an edge and do not.
    // Where two boxes both hold the memo at 5, 5, the later one is written.
    const Case cases[] = {
        {"no child", "<b/>", "<b/>"},
        {"one child keeps everything", "<b><t type=\"textbox\" top=\"5\" cc=\"1\" parent=\"x\"/></b>",
         "<b><t type=\"textbox\" top=\"5\" cc=\"1\" parent=\"x\"/></b>"},
        {"equal tops keep their order, untouched",
         "<b><a type=\"memo\" top=\"5\" cc=\"1\"/><c type=\"memo\" top=\"5\" cc=\"2\"/></b>",
         "<b><a type=\"memo\" top=\"5\" cc=\"1\"/><c type=\"memo\" top=\"5\" cc=\"2\"/></b>"},
        {"an exchange keeps the place and the type's attributes only; a missing one stays out",
         "<b><a name=\"a\" type=\"TextBox\" top=\"20\" left=\"1\" width=\"2\" height=\"3\" field=\"f\" cc=\"x\" "
         "parent=\"p\"><kid/></a><g name=\"g\" type=\"grid\" top=\"10\" rows=\"4\" field=\"no\" bold=\"T\"/></b>",
         "<b><g name=\"g\" type=\"grid\" top=\"10\" rows=\"4\"/><a name=\"a\" type=\"TextBox\" top=\"20\" left=\"1\" "
         "width=\"2\" height=\"3\" field=\"f\"/></b>"},
        {"image and box attributes",
         "<b><i type=\"image\" top=\"9\" left=\"3\" constant=\"c.jpg\" bold=\"T\"/><x type=\"box\" top=\"1\" left=\"0\" "
         "width=\"0\" height=\"0\" linestyle=\"s\" fontsize=\"8\"/></b>",
         "<b><x type=\"box\" top=\"1\" left=\"0\" width=\"0\" height=\"0\" linestyle=\"s\"/><i type=\"image\" "
         "top=\"9\" left=\"3\" constant=\"c.jpg\"/></b>"},
        {"strict containment: on the edge is outside",
         "<b><x type=\"box\" top=\"10\" left=\"10\" width=\"100\" height=\"50\"/>"
         "<in type=\"memo\" top=\"11\" left=\"11\"/><edge type=\"memo\" top=\"12\" left=\"10\"/>"
         "<edge2 type=\"memo\" top=\"10\" left=\"20\"/><far type=\"memo\" top=\"30\" left=\"110\"/></b>",
         "<b><x type=\"box\" top=\"10\" left=\"10\" width=\"100\" height=\"50\"/>"
         "<edge2 type=\"memo\" top=\"10\" left=\"20\"/><in type=\"memo\" top=\"11\" left=\"11\" parent=\"x\"/>"
         "<edge type=\"memo\" top=\"12\" left=\"10\"/><far type=\"memo\" top=\"30\" left=\"110\"/></b>"},
        {"a control before the box never gets it",
         "<b><c type=\"memo\" top=\"20\" left=\"20\"/><x type=\"box\" top=\"20\" left=\"10\" width=\"100\" "
         "height=\"50\"/></b>",
         "<b><c type=\"memo\" top=\"20\" left=\"20\"/><x type=\"box\" top=\"20\" left=\"10\" width=\"100\" "
         "height=\"50\"/></b>"},
        {"Box with a capital keeps its attributes when moved but is never a parent",
         "<b><m type=\"memo\" top=\"30\" left=\"20\"/><X type=\"Box\" top=\"10\" left=\"10\" width=\"100\" "
         "height=\"50\" linecolor=\"red\" cc=\"1\"/></b>",
         "<b><X type=\"Box\" top=\"10\" left=\"10\" width=\"100\" height=\"50\" linecolor=\"red\"/><m type=\"memo\" "
         "top=\"30\" left=\"20\"/></b>"},
        {"the last containing box wins",
         "<b><o type=\"box\" top=\"0\" left=\"0\" width=\"100\" height=\"100\"/><n type=\"box\" top=\"1\" left=\"1\" "
         "width=\"50\" height=\"50\"/><m type=\"memo\" top=\"5\" left=\"5\"/></b>",
         "<b><o type=\"box\" top=\"0\" left=\"0\" width=\"100\" height=\"100\"/><n type=\"box\" top=\"1\" left=\"1\" "
         "width=\"50\" height=\"50\" parent=\"o\"/><m type=\"memo\" top=\"5\" left=\"5\" parent=\"n\"/></b>"},
    };
    for (const Case& c : cases) EXPECT_EQ(Converted(c.band), c.expected) << c.what;
}

TEST(PdfBands, ATopThatIsNoWholeNumberEndsTheConversion) {
    // The first top reads as 5, so the error can only come from 12a: trailing letters are refused,
    // not cut off.
    EXPECT_THROW(Converted("<b><a type=\"memo\" top=\"5\"/><c type=\"memo\" top=\"12a\"/></b>"), EConvertError);
    // Here top, left and height are whole numbers, so it is the width that must raise the error.
    EXPECT_THROW(Converted("<b><x type=\"box\" top=\"5\" left=\"1\" width=\"w\" height=\"1\"/></b>"), EConvertError);
}

}  // namespace
}  // namespace kv
