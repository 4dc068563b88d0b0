#include "session/MessageDigest_5.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

// Expected digests were taken from `printf '<text>' | openssl dgst -md5`; the
// second-finish digest from Python's hashlib over "abc" followed by its padding.
TEST(TMD5, DigestsMatchTheCommandLineTool) {
    struct Case {
        std::string text, digest;
    } cases[] = {
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"Gr\xC3\xBC\xC3\x9F" "e", "49C5F675B49037B6044B803AC9D1A6D7"},  // "Grüße" as UTF-8 bytes
    };
    for (const Case& c : cases) {
        auto md5 = NewMd5();
        md5->Update(c.text);
        EXPECT_EQ(md5->AsString(), c.digest) << c.text;
    }
}

TEST(TMD5, GuidLayoutGroupsTheDigestBytesInOrder) {
    auto md5 = NewMd5();
    md5->Update("abc");
    EXPECT_EQ(md5->AsGUID(), "{90015098-3CD2-4FB0-D696-3F7D28E17F72}");
}

TEST(TMD5, FinishingTwiceDigestsThePaddingTooUntilInit) {
    auto md5 = NewMd5();
    md5->Update("abc");
    EXPECT_EQ(md5->AsString(), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(md5->AsString(), "2EF3C917C1C6AFE91D4CC66D8733C403");
    md5->Init();
    const std::uint8_t bytes[] = {'a', 'b', 'c', 'd'};
    md5->Update(bytes, 3);
    EXPECT_EQ(md5->AsString(), "900150983CD24FB0D6963F7D28E17F72");
}

}  // namespace
}  // namespace kv
