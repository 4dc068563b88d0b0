#include "platform/json/JsonRead.h"

#include <gtest/gtest.h>

namespace kv::json {
namespace {

TEST(JsonRead, AMemberWrittenTwiceKeepsItsFirstPlaceAndItsLastValue) {
    const std::optional<Tree> tree = Read(R"({"b":"1","x":{"y":2,"y":[3]},"b":"2"})");
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->dump(), R"({"b":"2","x":{"y":[3]}})");
}

// A tree as deep as the parser reads, beside a member after it, neither read nor freed by
// recursion; without its closing brackets it is refused.
TEST(JsonRead, DeepNestingIsReadWithoutRecursion) {
    const std::size_t depth = 200000;
    std::string deepObject;
    for (std::size_t i = 0; i < depth; ++i) deepObject += R"({"a":)";
    deepObject += "1" + std::string(depth, '}');
    for (const std::string& deep : {std::string(depth, '[') + std::string(depth, ']'), deepObject}) {
        const std::optional<Tree> tree = Read(R"({"a":)" + deep + R"(,"b":"keep"})");
        ASSERT_TRUE(tree);
        EXPECT_EQ(ValueText((*tree)["b"]), "keep");
        EXPECT_FALSE(Read(deep.substr(0, deep.size() - 1)));
    }
}

}  // namespace
}  // namespace kv::json
