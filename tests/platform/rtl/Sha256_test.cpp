#include <gtest/gtest.h>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Sha256.h"
#include "support/TempDir.h"

namespace kv {
namespace {

TEST(Sha256, TextsAndFilesGiveTheStandardDigestOfWhatWasAdded) {
    EXPECT_EQ(Sha256().Hex(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256().Add("abc").Hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    test::TempDir dir;
    // Longer than one block read, so the pieces must join as one text.
    std::string big(3 << 20, 'x');
    big += "bc";
    dir.write("big.csv", big);
    EXPECT_EQ(Sha256().Add("a").AddFile(dir.file("big.csv")).Hex(), Sha256().Add("a" + big).Hex());
    EXPECT_THROW(Sha256().AddFile(dir.file("none.csv")), EInOutError);
}

}  // namespace
}  // namespace kv
