/*
 * Checks which texts are accepted as XML names, including non-ASCII letters.
 */
#include "platform/rtl/NameRule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kv {
namespace {

TEST(NameRule, XmlNamesStartWithALetterOrUnderscore) {
    struct Case {
        std::string name;
        bool valid;
    };
    // Digits, "-" and "." may follow the first character but the digit and "-" may not be first.
    // The colon is refused, so a prefixed name such as "a:b" does not pass.
    for (const Case& c : std::vector<Case>{{"amount", true},
                                           {"_x1.y-z", true},
                                           {"größe", true},
                                           {"", false},
                                           {"1st", false},
                                           {"-a", false},
                                           {"due date", false},
                                           {"a<b", false},
                                           {"a:b", false}})
        EXPECT_EQ(IsXmlName(c.name), c.valid) << c.name;
}

}  // namespace
}  // namespace kv
