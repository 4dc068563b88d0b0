/*
 * Writes small files in several encodings to a temporary folder and checks that reading them line
 * by line gives UTF-8 text. The encoding is settled once the reader is constructed, since the
 * tests ask for it before the first ReadLine. Lines then drains the reader, so a test can compare
 * a whole file at once. A file that cannot be read must raise from the constructor.
 */
#include "platform/rtl/TextLineReader.h"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/rtl/Exception.h"
#include "support/TempDir.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Encoding = TextLineReader::Encoding;

// The bytes of a literal that holds NULs.
template <std::size_t N>
std::string Bytes(const char (&text)[N]) {
    // N also counts the NUL the compiler appends, hence N - 1. Building the string from the
    // pointer alone would stop at the first NUL, which in UTF-16 text comes after one or two
    // bytes.
    return std::string(text, N - 1);
}

std::vector<std::string> Lines(TextLineReader& reader) {
    std::vector<std::string> lines;
    // ReadLine returns false once nothing is left; an empty line still returns true and is kept.
    for (std::string line; reader.ReadLine(line);) lines.push_back(line);
    return lines;
}

TEST(TextLineReader, AByteOrderMarkDecidesElseTheContentDoes) {
    struct Case {
        std::string name, bytes;
        Encoding encoding;
    } cases[] = {
        {"utf-8 without a mark", "caf\xC3\xA9;1\r\nna\xC3\xAFve;2\r\n", Encoding::Utf8},
        {"utf-8 with a mark", "\xEF\xBB\xBF" "caf\xC3\xA9;1\r\nna\xC3\xAFve;2", Encoding::Utf8},
        {"windows-1252", "caf\xE9;1\nna\xEFve;2\n", Encoding::Windows1252},
        {"utf-16 le", Bytes("\xFF\xFE" "c\0a\0f\0\xE9\0;\0" "1\0\r\0\n\0n\0a\0\xEF\0v\0e\0;\0" "2\0"),
         Encoding::Utf16LE},
        {"utf-16 be", Bytes("\xFE\xFF\0c\0a\0f\0\xE9\0;\0" "1\0\r\0\n\0n\0a\0\xEF\0v\0e\0;\0" "2"),
         Encoding::Utf16BE},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        dir.write("in.txt", c.bytes);
        TextLineReader reader(dir.file("in.txt"));
        EXPECT_EQ(reader.encoding(), c.encoding) << c.name;
        EXPECT_THAT(Lines(reader), ElementsAre("caf\xC3\xA9;1", "na\xC3\xAFve;2")) << c.name;
    }
}

// One stray byte anywhere makes the whole file Windows-1252, also the lines before it.
TEST(TextLineReader, OneLineThatIsNoUtf8DecidesForTheWholeFile) {
    test::TempDir dir;
    std::string bytes;
    for (int i = 0; i < 20000; ++i) bytes += "\xC3\xA9 line\n";  // well past the first chunk
    // In UTF-8, E9 opens a three-byte sequence, so a line feed right after it makes the file
    // invalid as UTF-8.
    bytes += "\xE9\n";
    dir.write("in.txt", bytes);
    TextLineReader reader(dir.file("in.txt"));
    EXPECT_EQ(reader.encoding(), Encoding::Windows1252);
    const std::vector<std::string> lines = Lines(reader);
    ASSERT_EQ(lines.size(), 20001u);
    // The bytes C3 and A9 are now read as two Windows-1252 characters, and each becomes two bytes
    // of UTF-8: C3 83 and C2 A9.
    EXPECT_EQ(lines.front(), "\xC3\x83\xC2\xA9 line");
    EXPECT_EQ(lines.back(), "\xC3\xA9");
}

TEST(TextLineReader, LinesEndInLfCrLfOrALoneCrAndKeepTheirBlanks) {
    test::TempDir dir;
    dir.write("in.txt", "a\r\n\r\n b \rc\nlast");
    TextLineReader reader(dir.file("in.txt"));
    EXPECT_THAT(Lines(reader), ElementsAre("a", "", " b ", "c", "last"));
    dir.write("empty.txt", "");
    TextLineReader empty(dir.file("empty.txt"));
    EXPECT_THAT(Lines(empty), ElementsAre());
}

// A character outside the basic plane, its surrogate pair cut by the chunk boundary.
TEST(TextLineReader, Utf16PairsAcrossChunksAndBrokenUnitsAreReplaced) {
    test::TempDir dir;
    std::string bytes = "\xFF\xFE";
    // The mark's 2 bytes and 32767 units of 2 bytes make 65536 bytes, so the pair starts at that
    // offset. The count has to follow the reader's chunk size if that ever changes.
    for (int i = 0; i < 32767; ++i) bytes += std::string("x\0", 2);
    bytes += std::string("\x3D\xD8\x00\xDE", 4);  // U+1F600
    bytes += std::string("\n\0\x00\xDC", 4);       // a lone low surrogate
    bytes += "!";                                  // half a unit
    dir.write("in.txt", bytes);
    TextLineReader reader(dir.file("in.txt"));
    const std::vector<std::string> lines = Lines(reader);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::string(32767, 'x') + "\xF0\x9F\x98\x80");
    // One replacement character, EF BF BD, stands for the lone surrogate and one for the odd last
    // byte.
    EXPECT_EQ(lines[1], "\xEF\xBF\xBD\xEF\xBF\xBD");
}

std::ptrdiff_t OpenFiles() {
    // The iterator's own descriptor may be counted too, but it is so in both counts and does not
    // disturb the comparison.
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
}

// A folder opens as a file does, but its first read fails.
TEST(TextLineReader, AFileThatCannotBeReadRaisesTheSystemsReasonAndStaysClosed) {
    test::TempDir dir;
    fs::create_directory(dir.file("folder.csv"));
    struct Case {
        std::string name, reason;
    } cases[] = {{"missing.csv", "No such file or directory"}, {"folder.csv", "Is a directory"}};
    for (const Case& c : cases) {
        const std::ptrdiff_t before = OpenFiles();
        try {
            TextLineReader reader(dir.file(c.name));
            // Reached only if the constructor returned normally; the failure is not fatal, so the
            // other case still runs.
            ADD_FAILURE() << c.name;
        } catch (const EInOutError& e) {
            EXPECT_THAT(e.Message(), HasSubstr(c.reason));
            EXPECT_THAT(e.Message(), HasSubstr(c.name));
        }
        // A constructor that throws gets no destructor call, so the descriptor must be released on
        // the way out of the constructor itself.
        EXPECT_EQ(OpenFiles(), before) << c.name;
    }
}

}  // namespace
}  // namespace kv
