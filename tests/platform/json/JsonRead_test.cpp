#include "platform/json/JsonRead.h"

#include <gtest/gtest.h>

namespace kv::json {
namespace {

// What a member of a JSON text reads as, or "unreadable" when the whole text is refused.
std::string MemberText(const std::string& text, const std::string& name) {
    const std::optional<Tree> tree = Read(text);
    if (!tree) return "unreadable";
    return tree->contains(name) ? ValueText((*tree)[name]) : "missing";
}

// Texts that other programs write: each one's odd value "a", and "b" beside it, read as a
// browser's JSON.parse reads them; what is not JSON at all stays refused.
TEST(JsonRead, OddValuesReadAsABrowserReadsThemAndTheRestOfTheTextWithThem) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string a, aText;
    } cases[] = {
        {R"("Caf\ud83d")", "Caf" + fffd},            // a cut emoji: its high half alone
        {R"("\ud83d\n")", fffd + "\n"},              // a high half before another escape
        {R"("\ud83d\ud83d\ude00")", fffd + "\xF0\x9F\x98\x80"},
        {R"("\ude00x")", fffd + "x"},                // a low half alone
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},   // a whole pair
        {R"("\\ud83d")", R"(\ud83d)"},               // an escaped backslash, not an escape
        {"\"M\xFCller\"", "M" + fffd + "ller"},      // Windows-1252, not UTF-8
        {"\"M\xC3\xBCller\"", "M\xC3\xBCller"},
        {"1E400", "1E400"},                          // beyond double range: as written
        {"-1.5e+999", "-1.5e+999"},
        {"1E-400", "1E-400"},
        {"1.50", "1.50"},
        {"12345678901234567890123", "12345678901234567890123"},
        {R"("1E400")", "1E400"},
        {"NaN", "unreadable"},                       // not JSON
        {"Infinity", "unreadable"},
        {"-Infinity", "unreadable"},
        {"1E", "unreadable"},
        {"-.5E400", "unreadable"},
        {"01E400", "unreadable"},
        {"1E400.5", "unreadable"},
        {R"("\u12")", "unreadable"},
        {"\"a\x01\"", "unreadable"},
    };
    for (const Case& c : cases) {
        const std::string text = R"({"a":)" + c.a + R"(,"b":"keep"})";
        EXPECT_EQ(MemberText(text, "a"), c.aText) << text;
        EXPECT_EQ(MemberText(text, "b"), c.aText == "unreadable" ? "unreadable" : "keep") << text;
    }
    EXPECT_EQ(MemberText(R"({"\ud83d":"k"})", "\xEF\xBF\xBD"), "k");
    EXPECT_EQ(MemberText(R"({1E400:"k"})", "1E400"), "unreadable");  // a number is no name
    const std::optional<Tree> numbers = Read("[1, 1E400, 2.50, -2E999, 7]");
    ASSERT_TRUE(numbers);
    EXPECT_EQ(numbers->dump(), R"([1,"1E400","2.50","-2E999",7])");
    EXPECT_EQ(MemberText("\xEF\xBB\xBF{\"b\":\"keep\"}", "b"), "keep");  // a byte-order mark
}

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
