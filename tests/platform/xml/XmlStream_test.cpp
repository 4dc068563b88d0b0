/*
 * Checks the streaming XML reader, which pulls its text from a source function and moves one node
 * per call of Next. A source returns the number of bytes it wrote, 0 at the end and a negative
 * number on failure.
 */
#include "platform/xml/XmlStream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/rtl/Exception.h"

namespace kv::xml {
namespace {

// A source that hands the text over one byte at a time, so every node crosses a read.
StreamReader::Source ByteByByte(const std::string& text) {
    // The lambda holds its own copy of the text and its position, so it must be mutable and does
    // not depend on the caller's string.
    return [text, at = std::size_t{0}](char* buffer, int size) mutable {
        if (at == text.size() || size < 1) return 0;
        buffer[0] = text[at++];
        return 1;
    };
}

TEST(XmlStream, NodesArriveWithDepthLocalNameAttributesAndTextWhitespaceKept) {
    StreamReader xml(ByteByByte("<x:a xmlns:x=\"urn:x\" xmlns:r=\"urn:r\"><b r:id=\"7\" n=\"&amp;\"/>"
                                "<t xml:space=\"preserve\"> </t><t>1<![CDATA[<2>]]>&lt;3</t></x:a>"));
    std::vector<std::string> seen;
    while (xml.Next()) {
        if (!xml.IsStart()) continue;
        std::string line = std::to_string(xml.Depth()) + " " + std::string(xml.LocalName());
        // Attributes are found by local name, so "id" matches r:id.
        if (auto id = xml.Attribute("id")) line += " id=" + *id + " n=" + xml.Attribute("n").value_or("?");
        if (xml.IsEmpty()) line += " empty";
        // ReadText joins plain text, CDATA and entities: 1, <2>, < and 3 give "1<2><3".
        if (xml.LocalName() == "t") line += " [" + xml.ReadText() + "]";
        seen.push_back(line);
    }
    EXPECT_THAT(seen, ::testing::ElementsAre("0 a", "1 b id=7 n=& empty", "1 t [ ]", "1 t [1<2><3]"));
}

TEST(XmlStream, ADocumentThatIsNotWellFormedRaisesWithTheParsersReasonAndLine) {
    StreamReader xml(ByteByByte("<a>\n<b></c></a>"));
    try {
        while (xml.Next()) {
        }
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_THAT(e.Message(), ::testing::HasSubstr("on line 2"));
    }
    StreamReader failing([](char*, int) { return -1; });
    // After the first error the reader stays failed, and a further Next raises again.
    EXPECT_THROW(xml.Next(), Exception);
    EXPECT_THROW(failing.Next(), Exception);
}

}  // namespace
}  // namespace kv::xml
