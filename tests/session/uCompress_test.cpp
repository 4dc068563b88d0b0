/*
 * Checks TCompress against Python's zlib, so that a fault shared by both directions here cannot
 * hide. The compressed form is a four-byte little-endian length followed by a zlib stream. The
 * helpers turn files and text into raw byte strings, which the tests compare directly or damage at
 * a known offset. CompressStream takes its whole input, but DecompressStream starts at the current
 * position, which is why the tests set that position first. On bad data DecompressStream raises,
 * while DecompressFile logs the error and removes its partial output.
 */
#include "session/uCompress.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace kv {
namespace {

using test::TempDir;

const std::string kFixtures = std::string(KV_SOURCE_DIR) + "/tests/fixtures/compress/";

std::string ReadFile(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // A missing file comes back as this marker, so it cannot pass for an empty one.
    if (!f) return "<missing>";
    std::string data;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) data.append(buffer, n);
    std::fclose(f);
    return data;
}

// Inflates a compressed-form file with Python's zlib module, an independent implementation.
std::string InflateWithPython(const std::string& path) {
    // The script checks the length field as well as the data: the assert fails when the first four
    // bytes disagree with the inflated size. Writing through stdout.buffer keeps the bytes free of
    // any text encoding.
    std::string command = "python3 -c \"import sys,zlib,struct; d=open(sys.argv[1],'rb').read(); "
                          "n=struct.unpack('<I',d[:4])[0]; o=zlib.decompress(d[4:]); "
                          "assert len(o)==n; sys.stdout.buffer.write(o)\" '" + path + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "<no python3>";
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    int status = pclose(pipe);
    // A failed assert or a zlib error ends Python with a nonzero status, and then partial output
    // is dropped for the marker.
    return status == 0 ? out : "<python3 failed>";
}

std::string Compressed(const std::string& text) {
    TStringStream in(text, TTextEncoding::Utf8);
    return TCompress().CompressStream(in)->Bytes();
}

TEST(TCompress, FormMadeByPythonInflatesHereByStreamAndByFile) {
    const std::string original = ReadFile(kFixtures + "definition.xml");
    TStringStream in(ReadFile(kFixtures + "definition.xml.z"), TTextEncoding::Utf8);
    in.SetPosition(0);
    auto out = TCompress().DecompressStream(in, true);
    EXPECT_EQ(out->DataString(), original);
    EXPECT_EQ(out->Position(), out->Size());

    TempDir dir;
    TCompress().DecompressFile(kFixtures + "definition.xml.z", dir.file("out.xml"));
    EXPECT_EQ(dir.read("out.xml"), original);
}

TEST(TCompress, FormMadeHereIsTheLengthAndADefaultLevelZlibStream) {
    TempDir dir;
    const std::string original = ReadFile(kFixtures + "definition.xml");
    TCompress().CompressFile(kFixtures + "definition.xml", dir.file("def.z"));
    EXPECT_EQ(InflateWithPython(dir.file("def.z")), original);
    // The same deflate settings as the fixture: level 6, 15-bit window, memory level 8.
    EXPECT_EQ(dir.read("def.z"), ReadFile(kFixtures + "definition.xml.z"));
    EXPECT_EQ(Compressed(original), dir.read("def.z"));
}

TEST(TCompress, LengthFieldIsLittleEndianAndEmptyInputRoundTrips) {
    // 1000 is 0x03E8, so the low byte E8 comes first. The explicit size 4 keeps the zero bytes, at
    // which a plain C string would end.
    EXPECT_EQ(Compressed(std::string(1000, 'x')).substr(0, 4), std::string("\xE8\x03\x00\x00", 4));

    TempDir dir;
    dir.write("empty.txt", "");
    TCompress().CompressFile(dir.file("empty.txt"), dir.file("empty.z"));
    const std::string form = dir.read("empty.z");
    EXPECT_EQ(form.substr(0, 4), std::string(4, '\0'));
    EXPECT_EQ(form.substr(4), std::string("\x78\x9C\x03\x00\x00\x00\x00\x01", 8));
    // The old content must go even though there is nothing to write in its place.
    dir.write("out.txt", "old content");
    TCompress().DecompressFile(dir.file("empty.z"), dir.file("out.txt"));
    EXPECT_EQ(dir.read("out.txt"), "");
}

TEST(TCompress, CompressStreamTakesTheWholeInputWhateverItsPosition) {
    TMemoryStream in(std::string("abcdef"));
    // Compressing from here would give just "ef".
    in.SetPosition(4);
    auto form = TCompress().CompressStream(in);
    EXPECT_EQ(form->Position(), form->Size());
    TStringStream back(form->Bytes(), TTextEncoding::Utf8);
    back.SetPosition(0);
    EXPECT_EQ(TCompress().DecompressStream(back, true)->DataString(), "abcdef");
}

TEST(TCompress, DecompressStreamReadsFromTheCurrentPosition) {
    // Read from position 0, the letters HEAD would be taken for the length field.
    TStringStream in("HEAD" + Compressed("payload"), TTextEncoding::Utf8);
    in.SetPosition(4);
    EXPECT_EQ(TCompress().DecompressStream(in, true)->DataString(), "payload");
}

TEST(TCompress, WithoutUtfDecodeTheBytesAreReadInTheAnsiCodePage) {
    std::string form = Compressed("caf\xE9");  // "café" as stored by an ANSI writer
    TStringStream in(form, TTextEncoding::Utf8);
    in.SetPosition(0);
    EXPECT_EQ(TCompress().DecompressStream(in, false)->DataString(), "caf\xC3\xA9");
}

TEST(TCompress, DamagedOrShortStreamsRaise) {
    std::string form = Compressed("abc");
    std::string longer = form;
    // The low byte of the length goes from 3 to 10, so the reader still wants seven bytes when the
    // stream ends.
    longer[0] = 10;  // promises more than the zlib stream holds
    TStringStream shortStream(longer, TTextEncoding::Utf8);
    shortStream.SetPosition(0);
    EXPECT_THROW(TCompress().DecompressStream(shortStream, true), EReadError);

    std::string damaged = form;
    // Offset 4 is the first byte after the length field, which stays valid here.
    damaged[4] = 0x12;  // not a zlib header
    TStringStream bad(damaged, TTextEncoding::Utf8);
    bad.SetPosition(0);
    EXPECT_THROW(TCompress().DecompressStream(bad, true), EZDecompressionError);

    TStringStream tooShort(std::string("\x01\x00", 2), TTextEncoding::Utf8);
    tooShort.SetPosition(0);
    EXPECT_THROW(TCompress().DecompressStream(tooShort, true), EReadError);
}

TEST(TCompress, CompressFileWithAMissingInputLeavesTheOutputUntouched) {
    TempDir dir;
    dir.write("out.z", "kept");
    TCompress().CompressFile(dir.file("missing.txt"), dir.file("out.z"));
    EXPECT_EQ(dir.read("out.z"), "kept");
    TCompress().CompressFile(dir.file("missing.txt"), dir.file("none.z"));
    EXPECT_FALSE(dir.exists("none.z"));
}

TEST(TCompress, DecompressFileOfATruncatedInputRemovesThePartialOutputAndLogs) {
    TempDir dir;
    std::string big;
    // The remainders jump about, which keeps the text from shrinking to almost nothing. The
    // largest product, 39999 * 7919 = 316752081, still fits a 32-bit int.
    for (int i = 0; i < 40000; ++i) big += std::to_string(i * 7919 % 100003) + ",";
    std::string form = Compressed(big);
    // The length field survives the cut and still promises the full text, but the zlib data stops
    // partway.
    dir.write("cut.z", form.substr(0, form.size() / 2));
    TDoDebug log;
    log.Kvp_logfname = dir.file("error.log");

    TCompress(&log).DecompressFile(dir.file("cut.z"), dir.file("out.txt"));

    EXPECT_FALSE(dir.exists("out.txt"));
    EXPECT_EQ(dir.read("error.log"), "\\uCompress\\DecompressFile - Stream read error\r\n");
}

TEST(TCompress, DecompressFileWithAMissingInputNeverRaises) {
    TempDir dir;
    dir.write("out.txt", "kept");
    EXPECT_NO_THROW(TCompress().DecompressFile(dir.file("missing.z"), dir.file("out.txt")));
    EXPECT_EQ(dir.read("out.txt"), "kept");
    TCompress().DecompressFile(dir.file("missing.z"), dir.file("new.txt"));
    EXPECT_EQ(dir.read("new.txt"), "");
}

}  // namespace
}  // namespace kv
