#include "platform/rtl/FileNames.h"

#include <gtest/gtest.h>

#include "platform/rtl/Exception.h"

namespace kv {
namespace {

TEST(FileNames, OnlyPlainNamesAreJoinedToTheFolder) {
    struct Case {
        std::string name;
        bool plain;
    };
    const Case cases[] = {
        {"a.pdf", true},     {"report 1.final.PDF", true}, {"..x", true},  {"noext", true},
        {"", false},         {".", false},                 {"..", false},  {"../x.pdf", false},
        {"a/b.pdf", false},  {"a\\b.pdf", false},          {"/etc/passwd", false},
        {std::string("a.pdf\0/../x", 11), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlainFileNameError(c.name).empty(), c.plain) << c.name;
        if (c.plain) {
            EXPECT_EQ(FileInFolder("/start/", c.name), "/start/" + c.name);
        } else {
            EXPECT_THROW(FileInFolder("/start/", c.name), Exception) << c.name;
        }
    }
}

TEST(FileNames, TheErrorNamesTheRejectedName) {
    EXPECT_EQ(PlainFileNameError("../x.pdf"),
              "Invalid file name \"../x.pdf\": only a file name without a folder is accepted.");
}

}  // namespace
}  // namespace kv
