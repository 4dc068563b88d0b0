/*
 * Checks the property sheet that TiViewXML builds as an XML tree of groups under one root, each
 * group holding its properties. Properties flattens a document into one line per property, so two
 * sheets compare as plain lists in which order counts. The built sheet is held against a stored
 * fixture, and AddProp is also tried alone on a small hand-made group.
 */
#include "reports/uiViewXML.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kv {
namespace {

// One line per property: group, code, every attribute in document order, and the text.
std::vector<std::string> Properties(const pugi::xml_document& doc) {
    std::vector<std::string> lines;
    // An empty document has a null root with no children, so it yields an empty list and not a
    // crash.
    for (pugi::xml_node group : doc.document_element().children())
        for (pugi::xml_node prop : group.children()) {
            std::string line = std::string(group.name()) + "/" + prop.name();
            for (pugi::xml_attribute a : prop.attributes()) line += " " + std::string(a.name()) + "=" + a.value();
            lines.push_back(line + " text=" + prop.text().get());
        }
    return lines;
}

pugi::xml_document Fixture() {
    pugi::xml_document doc;
    const auto result = doc.load_file(KV_SOURCE_DIR "/tests/fixtures/reports/default_property_sheet.xml");
    // gtest's ASSERT macros need a void function, so a failed load is recorded here and the test
    // runs on.
    EXPECT_TRUE(result) << result.description();
    return doc;
}

TEST(TiViewXML, TheSheetHoldsEveryPropertyInItsPlaceWithItsLastValues) {
    TiViewXML sheet;
    const auto doc = sheet.ConstructXML();
    ASSERT_TRUE(doc);
    EXPECT_STREQ(doc->document_element().name(), "root");

    std::vector<std::string> groups;
    std::vector<std::size_t> sizes;
    for (pugi::xml_node group : doc->document_element().children()) {
        groups.push_back(group.name());
        sizes.push_back(static_cast<std::size_t>(std::distance(group.begin(), group.end())));
    }
    EXPECT_EQ(groups, (std::vector<std::string>{"iview", "sql", "querycol", "column", "params", "subtotals",
                                                "buttons"}));
    EXPECT_EQ(sizes, (std::vector<std::size_t>{67, 4, 27, 26, 15, 9, 5}));
    EXPECT_EQ(Properties(*doc), Properties(Fixture()));
}

TEST(TiViewXML, EveryCallBuildsAFreshDocument) {
    TiViewXML sheet;
    const auto first = sheet.ConstructXML();
    // Emptying a group of the first document would show in the second if the two shared nodes.
    first->document_element().child("iview").remove_children();
    const auto second = sheet.ConstructXML();
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(Properties(*second), Properties(Fixture()));
}

TEST(TiViewXML, ARepeatedCodeKeepsItsFirstPlaceAndTakesItsLastValues) {
    TiViewXML sheet;
    pugi::xml_document doc;
    pugi::xml_node group = doc.append_child("root").append_child("g");
    sheet.AddProp(group, "a1", "f", "one", "d1", "select", "First");
    sheet.AddProp(group, "a2", "f", "", "", "", "");
    // The last call wins even with empty values: "one" and "d1" are cleared, while a1 stays ahead
    // of a2.
    sheet.AddProp(group, "a1", "t", "", "", "accept", "Again");
    EXPECT_EQ(Properties(doc), (std::vector<std::string>{
                                   "g/a1 cap=Again type=accept desc= hide=t text=",
                                   "g/a2 cap= type= desc= hide=f text=",
                               }));
}

}  // namespace
}  // namespace kv
