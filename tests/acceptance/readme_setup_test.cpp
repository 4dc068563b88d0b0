// The README's "Setting up a project for kvimport", followed as written on a fresh
// PostgreSQL database by the real programs. Its statements, its kvprops.xml and its data
// file are read out of README.md, so the test follows the text.
//
//   README.md ──the section's code blocks──▶ kvprops.xml, statements, data file
//   sql/postgres ──▶ fresh database ──kvupgrade──▶ the README's tables ──demo_store──▶ the form
//   ──the README's import definition and job──▶ kvimport ──▶ the invoices stored
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rtl/Text.h"
#include "runner/RunnerProject.h"

namespace kv {
namespace {

// Where the README's examples keep the data files.
constexpr char kReadmeRoot[] = "/srv/imports";

// The indented code blocks of the README's section `heading`, each without its indent.
std::vector<std::string> CodeBlocks(const std::string& heading) {
    const std::string readme = test::ReadFile(test::SourceDir() + "/README.md");
    const std::size_t begin = readme.find("\n" + heading + "\n");
    if (begin == std::string::npos) return {};
    const std::size_t end = readme.find("\n## ", begin + 1);
    std::istringstream section(readme.substr(begin, end - begin));
    std::vector<std::string> blocks;
    std::vector<std::string> lines;
    bool afterBlank = false;
    const auto close = [&] {
        if (lines.empty()) return;
        std::size_t indent = std::string::npos;
        for (const std::string& l : lines)
            if (!l.empty()) indent = std::min(indent, l.find_first_not_of(' '));
        std::string block;
        for (const std::string& l : lines) block += (l.empty() ? "" : l.substr(indent)) + "\n";
        blocks.push_back(block);
        lines.clear();
    };
    for (std::string line; std::getline(section, line);) {
        const std::size_t indent = line.find_first_not_of(' ');
        if (indent == std::string::npos) {
            if (!lines.empty()) lines.push_back("");
            afterBlank = true;
            continue;
        }
        // A list item's text runs on at three blanks; its code, like the section's, at four or more.
        if (indent >= 4 && (afterBlank || !lines.empty())) {
            lines.push_back(line);
        } else {
            close();
        }
        afterBlank = false;
    }
    close();
    for (std::string& block : blocks)
        while (block.size() > 1 && block[block.size() - 2] == '\n') block.pop_back();
    return blocks;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::vector<std::string> Statements(const std::string& block) {
    std::vector<std::string> out;
    std::istringstream in(block);
    for (std::string statement; std::getline(in, statement, ';');)
        if (statement.find_first_not_of(" \n") != std::string::npos) out.push_back(statement);
    return out;
}

int Shell(const std::string& command) {
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

TEST(ReadmeSetUp, TheStepsAsWrittenImportTheSmallestFormOnAFreshDatabase) {
    // Step 1: the files of sql/postgres on a fresh database, nothing inserted by hand.
    test::RunnerProject p;
    const std::vector<std::string> blocks = CodeBlocks("## Setting up a project for kvimport");
    ASSERT_GE(blocks.size(), 6u);
    EXPECT_NE(blocks[0].find("sql/postgres/*.sql"), std::string::npos) << blocks[0];
    const std::string root = p.dir.path() + "/imports";
    std::filesystem::create_directories(root + "/in");
    const auto local = [&root](const std::string& text) { return Replaced(text, kReadmeRoot, root); };

    // Step 2: kvprops.xml as the README writes it, the password given as a setting.
    std::string kvprops, data;
    std::vector<std::string> sql;
    for (const std::string& block : blocks) {
        if (block.rfind("<root>", 0) == 0) kvprops = local(block);
        if (block.rfind("create ", 0) == 0 || block.rfind("insert ", 0) == 0)
            for (const std::string& s : Statements(block)) sql.push_back(local(s));
        if (block.rfind("docno,", 0) == 0) data = block;
    }
    ASSERT_FALSE(kvprops.empty());
    ASSERT_FALSE(data.empty());
    p.dir.write("kvprops.xml", Replaced(kvprops, "the database password", test::Servers().pgPassword));
    const std::string apps = p.dir.read("kvapps.xml");
    const std::size_t pwd = apps.find("<pwd>"), pwdEnd = apps.find("</pwd>");
    p.dir.write("kvapps.xml", apps.substr(0, pwd) + "<pwd>" + apps.substr(pwdEnd));

    // Step 3: kvupgrade before anything is stored.
    const std::string in = "cd '" + p.dir.path() + "' && ";
    ASSERT_EQ(Shell(in + "'" + test::BinaryDir() + "/kvupgrade' proj admin >upgrade.out 2>&1"), 0)
        << p.dir.read("upgrade.out");
    // Steps 4 to 6: the form's tables, its definition, how its files are read and the job.
    const auto isTable = [](const std::string& s) { return s.find("create ") != std::string::npos; };
    for (const std::string& s : sql)
        if (isTable(s)) p.db.Exec(s);
    ASSERT_EQ(Shell(in + "'" + test::BinaryDir() + "/demo_store' '" + p.dir.path() + "' proj invoice='" +
                  test::SourceDir() + "/tests/fixtures/structdef/invoice.xml' >store.out 2>&1"),
              0)
        << p.dir.read("store.out");
    for (const std::string& s : sql)
        if (!isTable(s)) p.db.Exec(s);
    p.dir.write("imports/in/invoices.csv", data);
    ASSERT_EQ(p.db.Scalar("select count(*) from kvimportjobs"), "1");

    EXPECT_EQ(test::RunKvimport(p.dir.path(), "proj admin false myjobs"), 0);
    EXPECT_EQ(p.db.Scalar("select status from kvimportjobs"), "Success")
        << p.db.Scalar("select remarks from kvdatauploadjobs");
    EXPECT_EQ(p.db.Rows("select docno, total from invoice order by docno"),
              (std::vector<std::vector<std::string>>{{"INV-1", "12.50"}, {"INV-2", "3.00"}}));
    EXPECT_EQ(p.db.Scalar("select string_agg(h.docno || ':' || d.item || ':' || d.invoicedtlrow, ' ' order by "
                          "h.docno, d.invoicedtlrow) from invoicedtl d join invoice h using (invoiceid)"),
              "INV-1:PEN:1 INV-1:INK:2 INV-2:PAD:1");
    EXPECT_TRUE(std::filesystem::exists(root + "/in/Success/invoices.csv"));

    // Without sourceid every job of the form fails; the run's own error log says why.
    p.db.Exec("alter table invoice drop column sourceid");
    p.dir.write("imports/in/again.csv", data);
    p.db.Exec(Replaced(Replaced(sql.back(), "'INV1'", "'INV2'"), "invoices.csv", "again.csv"));
    EXPECT_EQ(test::RunKvimport(p.dir.path(), "proj admin false myjobs"), 0);
    EXPECT_EQ(p.db.Scalar("select status from kvimportjobs where jobid = 'INV2'"), "Error");
    const std::string log = p.dir.read("KestoImportLog/KestoImportErrorlog.txt");
    const std::size_t failed = log.find("\\uMain\\DoScheduledAction - Job INV2 failed: ");
    ASSERT_NE(failed, std::string::npos) << log;
    EXPECT_NE(LowerCase(log.substr(failed)).find("sourceid"), std::string::npos) << log.substr(failed);

    // The password's stored form, made as the README says, in the file named after the
    // database user: the session connects without the setting.
    p.dir.write("password.txt", test::Servers().pgPassword + "\n");
    ASSERT_EQ(Shell(in + "'" + test::BinaryDir() + "/demo_store' --scramble <password.txt >scrambled.txt"), 0);
    p.dir.write(test::Servers().pgUser + ".pwd", p.dir.read("scrambled.txt"));
    std::filesystem::remove(p.dir.file("password.txt"));
    p.dir.write("kvprops.xml", "<root/>");
    EXPECT_EQ(Shell(in + "'" + test::BinaryDir() + "/kvupgrade' proj admin >upgrade.out 2>&1"), 0)
        << p.dir.read("upgrade.out");
    EXPECT_EQ(p.dir.read("upgrade.out"), "nothing to do: the project is at version 10.2.0.0\n");
}

}  // namespace
}  // namespace kv
