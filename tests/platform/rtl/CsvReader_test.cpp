/*
 * Writes small CSV files into a temporary folder and checks the records read from them, the line
 * on which a record starts, and the errors raised for bad content. Records() flattens a whole file
 * into strings such as "2:1|2", so one comparison covers line number, field split and quoted flag
 * together. Raw lines can be taken with ReadLine before the records, and both calls advance the
 * same position and line count.
 */
#include "platform/rtl/CsvReader.h"

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace kv {
namespace {

// The records of `content` as "field|field" lines, a quoted field marked with "q:".
std::vector<std::string> Records(const std::string& content, char separator = ',', int skipLines = 0) {
    test::TempDir dir;
    dir.write("d.csv", content);
    CsvReader reader(dir.file("d.csv"), separator);
    std::string line;
    for (int i = 0; i < skipLines; ++i) reader.ReadLine(line);
    std::vector<std::string> out;
    std::vector<CsvField> fields;
    while (reader.ReadRecord(fields)) {
        std::string record = std::to_string(reader.RecordLine()) + ":";
        for (size_t i = 0; i < fields.size(); ++i)
            record += (i ? "|" : "") + std::string(fields[i].quoted ? "q:" : "") + fields[i].text;
        out.push_back(record);
    }
    return out;
}

using Lines = std::vector<std::string>;

TEST(CsvReader, LineEndsQuotesAndTheByteOrderMark) {
    struct Case {
        const char* name;
        std::string content;
        char separator;
        Lines expected;
    } cases[] = {
        {"LF", "a,b\n1,2\n", ',', {"1:a|b", "2:1|2"}},
        {"CR LF, no end on the last line", "a,b\r\n1,2", ',', {"1:a|b", "2:1|2"}},
        {"lone CR", "a,b\r1,2\r", ',', {"1:a|b", "2:1|2"}},
        {"byte-order mark", "\xEF\xBB\xBF" "a,b\n", ',', {"1:a|b"}},
        {"blank lines pass", "\n\r\na\n\n\nb\n\n", ',', {"3:a", "6:b"}},
        {"separator and line breaks in quotes", "\"x,y\",\"l1\r\nl2\"\nz,\"\"\n", ',', {"1:q:x,y|q:l1\r\nl2", "3:z|q:"}},
        {"doubled quotes", "\"say \"\"hi\"\"\",2\n", ',', {"1:q:say \"hi\"|2"}},
        {"quote inside an unquoted field", "5\" pipe,2\n", ',', {"1:5\" pipe|2"}},
        {"text after the closing quote", "\"ab\"cd,2\n", ',', {"1:q:abcd|2"}},
        {"empty fields", ",,\n", ',', {"1:||"}},
        {"tab separator", "a\tb,c\n", '\t', {"1:a|b,c"}},
        {"non-ASCII text", "caf\xC3\xA9;\xE2\x82\xAC\n", ';', {"1:caf\xC3\xA9|\xE2\x82\xAC"}},
        {"empty file", "", ',', {}},
        {"only a mark", "\xEF\xBB\xBF", ',', {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Records(c.content, c.separator), c.expected) << c.name;
}

TEST(CsvReader, LinesAreReadWholeBeforeRecordsAndCountTowardsTheirNumbers) {
    // The header holds a quote that is never closed. Read as a record it would swallow the next
    // line and fail; taken raw by ReadLine it does no harm.
    EXPECT_EQ(Records("\xEF\xBB\xBF" "name,\"x\r\n1,2\r\n", ',', 1), (Lines{"2:1|2"}));
    test::TempDir dir;
    dir.write("d.csv", "\xEF\xBB\xBF" "a||b\r\n");
    CsvReader reader(dir.file("d.csv"), ',');
    std::string line;
    ASSERT_TRUE(reader.ReadLine(line));
    EXPECT_EQ(line, "a||b");
    // The final CR LF ends the first line and does not open an empty second one.
    EXPECT_FALSE(reader.ReadLine(line));
}

TEST(CsvReader, BadInputFailsNamingTheLine) {
    struct Case {
        const char* name;
        // The UTF-16 case contains NUL bytes, so it is built with an explicit length of 6; a plain
        // literal would stop at the first NUL.
        std::string content;
        const char* message;
    } cases[] = {
        {"unclosed quote", "a,b\n1,\"2\n3,4\n", "Line 2 of d.csv has a quoted field that is never closed"},
        {"Latin-1 byte", "a,b\nx,caf\xE9\n", "Line 2 of d.csv is not UTF-8 text: save the file as UTF-8"},
        {"UTF-16", std::string("\xFF\xFE" "a\0,\0", 6), "Line 1 of d.csv is not UTF-8 text"},
        {"overlong form", "\xC0\xAF\n", "Line 1 of d.csv is not UTF-8 text"},
        {"surrogate", "\xED\xA0\x80\n", "Line 1 of d.csv is not UTF-8 text"},
        {"no lead byte", "\xF8\x88\x80\n", "Line 1 of d.csv is not UTF-8 text"},
        {"past U+10FFFF", "\xF4\x90\x80\x80\n", "Line 1 of d.csv is not UTF-8 text"},
    };
    for (const Case& c : cases) {
        try {
            Records(c.content);
            ADD_FAILURE() << c.name;
        } catch (const Exception& e) {
            // rfind from position 0 matches only a prefix, so a message may go on after the
            // expected text.
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << c.name << ": " << e.what();
        }
    }
    EXPECT_THROW(CsvReader("/nonexistent/d.csv", ','), EInOutError);
}

TEST(CsvReader, RecordsLongerThanTheReadBufferComeWhole) {
    // One field alone is 1 MiB and 100 bytes, once quoted and once bare.
    const std::string big((1 << 20) + 100, 'x');
    EXPECT_EQ(Records("\"" + big + "\"," + big + "\n1,2\n"), (Lines{"1:q:" + big + "|" + big, "2:1|2"}));
}

}  // namespace
}  // namespace kv
