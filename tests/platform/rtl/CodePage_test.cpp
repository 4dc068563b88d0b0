// Bytes that are not UTF-8 written as U+FFFD, one per byte, with every well-formed
// sequence around them kept as it is.
#include <gtest/gtest.h>

#include "platform/rtl/CodePage.h"

namespace kv {
namespace {

const std::string kReplaced = "\xEF\xBF\xBD";

TEST(WithBadUtf8Replaced, EachByteOutsideAWellFormedSequenceBecomesOneReplacementCharacter) {
    struct Case {
        const char* name;
        std::string in, out;
    } cases[] = {
        {"valid text stays", "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80", "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80"},
        {"Latin-1 letters", "Gr\xFC\xDF" "e", "Gr" + kReplaced + kReplaced + "e"},
        {"a sequence cut at the end", "ab\xE2\x82", "ab" + kReplaced + kReplaced},
        {"an overlong slash", "\xC0\xAF", kReplaced + kReplaced},
        {"a surrogate", "\xED\xA0\x80!", kReplaced + kReplaced + kReplaced + "!"},
        {"a stray continuation byte", "a\x80" "b", "a" + kReplaced + "b"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        const std::string out = WithBadUtf8Replaced(c.in);
        EXPECT_EQ(out, c.out) << c.name;
        EXPECT_TRUE(IsValidUtf8(out)) << c.name;
    }
}

}  // namespace
}  // namespace kv
