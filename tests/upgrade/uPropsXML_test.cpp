/*
 * Checks the property sheets that TPropsXML builds as an XML document. The first test compares the
 * whole text with a golden file, then looks at group names, counts and single properties, so that
 * a difference is easier to locate. The second calls the same object twice and checks that the
 * documents are equal but independent.
 */
#include "upgrade/uPropsXML.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "platform/xml/XmlNodes.h"

namespace kv {
namespace {

pugi::xml_document Golden() {
    pugi::xml_document doc;
    const auto result = doc.load_file(KV_SOURCE_DIR "/tests/fixtures/upgrade/tstruct_property_sheets.xml");
    // A file that fails to load is reported with the parser's reason, and the comparison then runs
    // against what was loaded.
    EXPECT_TRUE(result) << result.description();
    return doc;
}

std::vector<std::string> Codes(pugi::xml_node group) {
    std::vector<std::string> codes;
    for (pugi::xml_node prop : group.children()) codes.push_back(prop.name());
    return codes;
}

// The golden file holds the six sheets as typed from their tables; the whole text is
// compared, so every name, attribute, attribute order and default counts.
TEST(TPropsXML, TheSheetsAreTheSixGroupsOfTheGoldenFile) {
    TPropsXML sheets;
    const auto doc = sheets.ConstructXML();
    // Stops the test here, since the lines below dereference the document.
    ASSERT_TRUE(doc);
    EXPECT_EQ(XmlText(*doc), XmlText(Golden()));

    const pugi::xml_node root = doc->document_element();
    std::vector<std::string> groups;
    std::size_t properties = 0;
    for (pugi::xml_node group : root.children()) {
        groups.push_back(group.name());
        properties += static_cast<std::size_t>(std::distance(group.begin(), group.end()));
        for (pugi::xml_node prop : group.children()) {
            std::vector<std::string> attributes;
            for (pugi::xml_attribute a : prop.attributes()) attributes.push_back(a.name());
            // Comparing vectors checks the order of the attributes as well as their names.
            EXPECT_EQ(attributes, (std::vector<std::string>{"cap", "type", "desc", "hide"}))
                << group.name() << "/" << prop.name();
        }
    }
    EXPECT_EQ(groups, (std::vector<std::string>{"tstruct", "dc", "field", "fillgrid", "genmap", "mdmap"}));
    EXPECT_EQ(properties, 140u);

    const std::vector<std::string> field = Codes(root.child("field"));
    // This must be an ASSERT: the next check takes the first four entries, which would run past
    // the end of a shorter list.
    ASSERT_EQ(field.size(), 42u);
    EXPECT_EQ(std::vector<std::string>(field.begin(), field.begin() + 4),
              (std::vector<std::string>{"a1", "a2", "a69", "a3"}));
    EXPECT_STREQ(root.child("field").first_child().text().get(), "inputfield1");
    EXPECT_STREQ(root.child("field").last_child().name(), "a67");
    EXPECT_STREQ(root.child("field").last_child().text().get(), "");
    // The sheet order is not numeric: a59 stands between a25 and a26.
    EXPECT_STREQ(root.child("tstruct").child("a25").next_sibling().name(), "a59");
    EXPECT_STREQ(root.child("tstruct").child("a59").next_sibling().name(), "a26");
    const pugi::xml_node addRows = root.child("fillgrid").child("a18");
    EXPECT_STREQ(addRows.attribute("desc").value(),
                 R"(!"Add only when grid is empty","Initialize grid and add","Append rows to grid")");
    EXPECT_STREQ(addRows.text().get(), "Add only when grid is empty");
    EXPECT_STREQ(root.child("fillgrid").child("a2").attribute("desc").value(), "False");
}

TEST(TPropsXML, EveryCallGivesAnEqualDocumentAndLeavesTheEarlierOneAlone) {
    TPropsXML sheets;
    const auto first = sheets.ConstructXML();
    // The text is taken before the second call, so a change that call made to the first document
    // would show.
    const std::string before = XmlText(*first);
    const auto second = sheets.ConstructXML();
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(XmlText(*first), before);
    EXPECT_EQ(XmlText(*second), before);
}

}  // namespace
}  // namespace kv
