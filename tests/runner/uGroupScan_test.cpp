// The first pass's scan against the full reader it stands in for: on every file, the
// same group values (text and quotes) record for record, or the same error text.
#include <gtest/gtest.h>

#include <random>

#include "platform/rtl/CsvCopyFeed.h"
#include "platform/rtl/CsvReader.h"
#include "runner/uGroupScan.h"
#include "support/TempDir.h"

namespace kv {
namespace {

struct Job {
    char separator = ',';
    std::uint32_t skip = 0;
    std::size_t columns = 2, group = 0;
};

struct Outcome {
    std::vector<std::pair<std::string, bool>> values;
    std::string error;
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    for (const auto& [text, quoted] : o.values) out << (quoted ? "Q[" : "[") << text << "] ";
    return out << "error: " << o.error;
}

// What the load's reader makes of the file: the records as it checks them.
Outcome ByReader(const std::string& path, const Job& job) {
    Outcome o;
    try {
        CsvReader reader(path, job.separator);
        std::string line;
        for (std::uint32_t n = 0; n < job.skip && reader.ReadLine(line); ++n) {
        }
        CopyFeed(reader, job.columns, job.separator).Scan([&](const std::vector<CsvField>& fields) {
            o.values.emplace_back(fields[job.group].text, fields[job.group].quoted);
        });
    } catch (const Exception& e) {
        o.error = e.Message();
    }
    return o;
}

Outcome ByScan(const std::string& path, const Job& job, std::size_t block) {
    Outcome o;
    try {
        TGroupScan scan(path, job.separator, block);
        for (std::uint32_t n = 0; n < job.skip && scan.SkipLine(); ++n) {
        }
        for (TGroupScan::Value v; scan.Next(job.columns, job.group, v);) o.values.emplace_back(v.text, v.quoted);
    } catch (const Exception& e) {
        o.error = e.Message();
    }
    return o;
}

const std::size_t kBlocks[] = {4, 7, 64, TGroupScan::kBlockBytes};

TEST(GroupScan, NamedFilesScanAsTheReaderReadsThem) {
    const std::string longValue(300, 'v');
    struct Case {
        const char* name;
        std::string content;
        Job job;
    } cases[] = {
        {"byte-order mark, CR LF", "\xEF\xBB\xBF" "a,1\r\nb,2\r\n", {}},
        {"quoted values, doubled quotes, text after the quote", "\"a\"\"b\",1\n\"x\"y,2\n\"\",3\n,4\n", {}},
        {"line breaks in quotes count in the line numbers", "\"a\r\nb\nc\rd\",1\nb,2\n\n\rc\n", {}},
        {"header lines, one blank", "h1\n\nA,1\n", {',', 2}},
        {"a value longer than a block", longValue + ",1\n" + longValue + "x,2", {}},
        {"group is the last field", "1;a\n2;\"b;c\"\n", {';', 0, 2, 1}},
        {"a field too many", "a,1\nb,2,3\n", {}},
        {"a field too few after a quoted line break", "\"a\r\n1\",1\r\nb\r\n", {}},
        {"not UTF-8 before a wrong count", "a\xE9,1,2\n", {}},
        {"not UTF-8 before a quote never closed", "a\xE9,\"1\n", {}},
        {"not UTF-8 inside a quote never closed", "a,\"1\xE9\n", {}},
        {"not UTF-8 in a header line", "h\xE9\na,1\n", {',', 1}},
        {"a separator at the end of the file", "a,", {}},
        {"empty", "", {}},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        dir.write("d.csv", c.content);
        const Outcome expected = ByReader(dir.file("d.csv"), c.job);
        for (std::size_t block : kBlocks) EXPECT_EQ(ByScan(dir.file("d.csv"), c.job, block), expected) << c.name << " " << block;
    }
}

// Files made of the pieces that the grammar turns on, at random: the scan must never
// read one otherwise than the reader, whatever the block size.
TEST(GroupScan, RandomFilesScanAsTheReaderReadsThem) {
    const char* pieces[] = {"a", "bc", "a", "\xC3\xA4", "\xE9", ",", ",", ";", "\"", "\"\"", "\n", "\n", "\r", "\r\n", " ", "\xEF\xBB\xBF"};
    std::mt19937 random(30);
    test::TempDir dir;
    int failures = 0, withValues = 0;
    for (int n = 0; n < 3000 && failures < 5; ++n) {
        std::string content;
        for (int count = random() % 40; count > 0; --count) content += pieces[random() % std::size(pieces)];
        Job job;
        job.separator = random() % 4 ? ',' : ';';
        job.skip = random() % 3;
        job.columns = 1 + random() % 3;
        job.group = random() % job.columns;
        // A new file each time: truncating one costs the disk more than making one.
        const std::string name = "r" + std::to_string(n) + ".csv";
        dir.write(name, content);
        const Outcome expected = ByReader(dir.file(name), job);
        withValues += !expected.values.empty() && expected.error.empty();
        for (std::size_t block : {4, 7, 64}) {
            const Outcome got = ByScan(dir.file(name), job, block);
            if (got == expected) continue;
            ++failures;
            ADD_FAILURE() << "file " << testing::PrintToString(content) << " block " << block << "\nreader: " << expected
                          << "\nscan:   " << got;
        }
    }
    EXPECT_GT(withValues, 100);  // the cases are not all errors
}

}  // namespace
}  // namespace kv
