/*
 * Checks the text codecs of the settings object: password scrambling, Base64, picture loading,
 * hashing and the string cipher. Reversible codecs are tested by a round trip, the others against
 * fixed results. Scrambling works on a bare settings object, whereas the cipher key and the
 * default database password are read from local properties, which a helper fills from XML.
 */
#include <gtest/gtest.h>

#include "platform/rtl/Base64.h"
#include "session/uGeneralFunctions.h"

namespace kv {
namespace {

// A settings object whose local properties hold `children` (XML text).
std::unique_ptr<TGeneralFunctions> WithLocalProps(const std::string& children) {
    auto gf = std::make_unique<TGeneralFunctions>();
    gf->KvProps->load_string(("<root>" + children + "</root>").c_str());
    // The node is only a handle into the KvProps document, so it is taken after loading and stays
    // valid only as long as that document does.
    gf->LocalProps = gf->KvProps->document_element();
    return gf;
}

// Taking a scrambled text apart: count, codes, then the key digits and their length.
std::string Unscramble(const TGeneralFunctions& gf, const std::string& scrambled) {
    // The first four digits give the number of characters n, followed by four digits for each. For
    // a three-character password the codes fill positions 4 to 15, the key starts at 16, and the
    // last four digits, its length, are cut off.
    int n = std::stoi(scrambled.substr(0, 4));
    std::string mid = scrambled.substr(4, 4 * n);
    std::string rest = scrambled.substr(4 + 4 * n);
    return gf.Get_Password(rest.substr(0, rest.size() - 4), mid);
}

TEST(TGeneralFunctionsCodecs, ScrambledPasswordsComeBackWhole) {
    TGeneralFunctions gf;
    // Covers texts shorter and longer than the key, blanks at both ends and characters beyond
    // ASCII. The euro sign has code 8364, so adding a key digit's code, at most 57, still fits
    // four digits.
    for (std::string pwd : {"jqz", "a much longer password than the key is", "Grüße €", " lead and trail "}) {
        std::string scrambled = gf.EncryptPwd(pwd);
        EXPECT_EQ(Unscramble(gf, scrambled), pwd);
        EXPECT_EQ(scrambled.find_first_not_of("0123456789"), std::string::npos);
    }
    std::string empty = gf.EncryptPwd("");
    EXPECT_EQ(empty.substr(0, 4), "0000");
    EXPECT_EQ(std::stoul(empty.substr(empty.size() - 4)), empty.size() - 8);
}

TEST(TGeneralFunctionsCodecs, ScramblingReadsTheKeyFromTheTextItself) {
    TGeneralFunctions gf;
    // Made with another key: "12" (codes 49, 50), then "0" characters for the rest.
    EXPECT_EQ(gf.Get_Password("12", "0146" "0148" "0147"), "abc");
    // A character whose code would need a fifth digit cannot be scrambled.
    EXPECT_THROW(gf.EncryptPwd("\xF0\x9F\x98\x80"), EConvertError);
}

TEST(TGeneralFunctionsCodecs, Encode64LeavesOutThePadding) {
    TGeneralFunctions gf;
    // The last case shows that text is encoded in the ANSI code page: é becomes the single byte E9
    // and gives 6Q, where its two UTF-8 bytes would give w6k.
    struct Case {
        std::string in, out;
    } cases[] = {{"", ""}, {"ab", "YWI"}, {"abcd", "YWJjZA"}, {"abc", "YWJj"}, {"\xC3\xA9", "6Q"}};
    for (const Case& c : cases) EXPECT_EQ(gf.Encode64(c.in), c.out) << c.in;
}

TEST(TGeneralFunctionsCodecs, DecodeB64WritesAtTheStreamPosition) {
    TGeneralFunctions gf;
    TMemoryStream stream(std::string("xx"));
    stream.SetPosition(2);
    gf.DecodeB64ToStream("YWJj\r\nZA==", stream);
    EXPECT_EQ(stream.Bytes(), "xxabcd");
    gf.DecodeB64ToStream("", stream);
    EXPECT_EQ(stream.Size(), 6);
}

TEST(TGeneralFunctionsCodecs, PicturesFromBase64KnowTheirFormatAndSize) {
    TGeneralFunctions gf;
    // A 3 x 2 PNG and a 5 x 4 GIF, made with Python's zlib and struct modules.
    const std::string png =
        "iVBORw0KGgoAAAANSUhEUgAAAAMAAAACCAIAAAASFvFNAAAAEElEQVR4nGP4z8AAQQxwFgBB0gX7h/C5SAAAAABJRU5ErkJggg==";
    auto picture = gf.PNGfromBase64(png);
    EXPECT_EQ(picture->format, ui::ImageFormat::Png);
    EXPECT_EQ(picture->width, 3);
    EXPECT_EQ(picture->height, 2);

    auto gif = gf.BitmapFromBase64("R0lGODlhBQAEAAAAACwAAAAABQAEAAACAkQBADs=\n");
    EXPECT_EQ(gif->format, ui::ImageFormat::Gif);
    EXPECT_EQ(gif->width, 5);
    // The length 17 is passed because the bytes contain zeros, at which a plain C string would
    // end. In the frame header the height (4) stands before the width (6).
    const std::string jpegHeader("\xFF\xD8\xFF\xE0\x00\x04\x00\x00\xFF\xC0\x00\x0B\x08\x00\x04\x00\x06", 17);
    auto jpeg = gf.BitmapFromBase64(Base64Encode(jpegHeader));
    EXPECT_EQ(jpeg->format, ui::ImageFormat::Jpeg);
    EXPECT_EQ(jpeg->width, 6);
    EXPECT_EQ(jpeg->height, 4);

    EXPECT_THROW(gf.PNGfromBase64("R0lGODlhBQAEAAAAACwAAAAABQAEAAACAkQBADs="), ui::EInvalidGraphic);
    EXPECT_THROW(gf.BitmapFromBase64(gf.Encode64("plain text")), ui::EInvalidGraphic);
}

TEST(TGeneralFunctionsCodecs, Sha256IsLowerCaseHex) {
    TGeneralFunctions gf;
    EXPECT_EQ(gf.GetSHA256Str("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(TGeneralFunctionsCodecs, StringCipherUsesTheKeyFromTheLocalProperties) {
    auto gf = WithLocalProps("<cipherkey>0123456789ABCDEF</cipherkey>");
    // The length prefix is little-endian and counts the blanks: 2 + 12 + 1 = 15, with é as one
    // byte. Decrypting returns the text without its outer blanks.
    std::string hex = gf->EncryptStr("  café au lait ");
    EXPECT_EQ(hex.substr(0, 8), "0F000000");  // 15 bytes in the ANSI code page
    EXPECT_EQ(gf->DecryptStr(hex), "café au lait");

    auto without = WithLocalProps("");
    EXPECT_THROW(without->EncryptStr("x"), Exception);
}

TEST(TGeneralFunctionsCodecs, DefaultDbPasswordComesFromTheSettingWithItsDefault) {
    EXPECT_EQ(WithLocalProps("")->DefaultDbPassword(), "jqz");
    EXPECT_EQ(TGeneralFunctions().DefaultDbPassword(), "jqz");
    EXPECT_EQ(WithLocalProps("<dbpassword>s3cret</dbpassword>")->DefaultDbPassword(), "s3cret");
}

}  // namespace
}  // namespace kv
