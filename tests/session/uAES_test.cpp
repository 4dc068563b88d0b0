/*
 * Checks AES-128 encryption in ECB mode, as hex text and on streams. The hex form is a four-byte
 * length, lowest byte first, followed by the cipher blocks of the zero-filled text. Decryption
 * checks the form but returns whole blocks, so callers cut the filling themselves.
 */
#include "session/uAES.h"

#include <gtest/gtest.h>

#include "session/uElAES.h"

namespace kv {
namespace {

const std::string kKeyText = "0123456789ABCDEFxyz";  // only the first 16 bytes count

// Cipher blocks from the command line tool over the zero-filled text:
//   (printf '<text>'; head -c <fill> /dev/zero) | openssl enc -aes-128-ecb -nopad
//       -K 30313233343536373839414243444546 | xxd -p -u
TEST(TAesHexForm, MatchesTheCommandLineToolBehindTheLengthField) {
    struct Case {
        std::string text, hex;
    } cases[] = {
        {"", "00000000"},
        {"Hello", "05000000" "8CA4BF3A91A276A210B6C329AEBA5232"},
        {"exactly16bytes!!", "10000000" "D0AD746401C098A5BD219125033D6319"},
        {"exactly17bytes!!!", "11000000" "BDA60BF4A49202505BF1C43B2926AD865EB4642B893768074FE893C7312D46DC"},
    };
    // The length field of 17 bytes is 11000000 and the text fills two blocks; 16 bytes need just
    // one, and an empty text none.
    for (const Case& c : cases) {
        EXPECT_EQ(AesEncryptToHex(c.text, kKeyText), c.hex) << c.text;
        std::string back = AesDecryptFromHex(c.hex, kKeyText);
        EXPECT_EQ(back.substr(0, c.text.size()), c.text);
        EXPECT_EQ(back.size() % 16, 0u);
    }
}

TEST(TAesHexForm, DecryptionKeepsTheFillingZeroBytesAndReadsLowerCase) {
    EXPECT_EQ(AesDecryptFromHex("050000008ca4bf3a91a276a210b6c329aeba5232", kKeyText),
              std::string("Hello") + std::string(11, '\0'));
}

TEST(TAesHexForm, ShortKeysAreZeroFilledAndLongKeysCutAt16) {
    // Key "abc" is 616263 followed by thirteen zero bytes for the command line tool.
    EXPECT_EQ(AesEncryptToHex("secret", "abc"), "061179C7E19BB77A46C43C1F03416AEF1860651F");
    EXPECT_EQ(AesEncryptToHex("secret", "0123456789ABCDEF-one"), AesEncryptToHex("secret", "0123456789ABCDEF-two"));
}

TEST(TAesHexForm, BadLengthsAndBadDigitsRaise) {
    try {
        // Eight digits after the length field are 4 bytes, not a full block of 16.
        AesDecryptFromHex("05000000" "8CA4BF3A", kKeyText);
        FAIL() << "no error for a partial block";
    } catch (const EAESError& e) {
        EXPECT_STREQ(e.what(), "Invalid buffer size for decryption");
    }
    EXPECT_THROW(AesDecryptFromHex("0500000Z8CA4BF3A91A276A210B6C329AEBA5232", kKeyText), EConvertError);
}

TEST(TAesHexForm, HexToBytesReadsPairsAndALoneLastDigit) {
    // The explicit length 3 keeps the zero byte that the lone last digit yields.
    EXPECT_EQ(HexToBytes("41ff0"), std::string("\x41\xFF\x00", 3));
    EXPECT_EQ(BytesToHex(std::string("\x00\xAB\x7f", 3)), "00AB7F");
}

TEST(TElAES, StreamCountZeroTakesTheWholeSourceAndCountBoundsTheRest) {
    TAESKey128 key{};
    TMemoryStream source(std::string(40, 'a'));
    source.SetPosition(30);
    TMemoryStream all, part;
    // Count 0 ignores position 30 and takes all 40 bytes, filled to 48. Count 100 below starts at
    // 30, finds 10 bytes and fills them to 16.
    EncryptAesStreamEcb(source, 0, key, all);
    EXPECT_EQ(all.Size(), 48);
    source.SetPosition(30);
    EncryptAesStreamEcb(source, 100, key, part);
    EXPECT_EQ(part.Size(), 16);

    TMemoryStream plain;
    all.SetPosition(0);
    DecryptAesStreamEcb(all, 0, key, plain);
    EXPECT_EQ(plain.Bytes(), std::string(40, 'a') + std::string(8, '\0'));
}

}  // namespace
}  // namespace kv
