/*
 * Checks how files move between a folder on disk and an attachment table, and how they are listed
 * and removed. Each test writes files to the session's folder, stores them by a comma list of
 * names, and then compares table rows, listings and the files written back. The main round trip
 * runs on both servers; the remaining cases run on PostgreSQL alone. Failures surface in two ways,
 * as a returned text or as an exception, depending on the method called, and the tests fix which
 * one applies.
 */
#include <algorithm>
#include <filesystem>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "StoreFixtures.h"
#include "platform/rtl/Exception.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using test::Server;
using test::StoreSession;
using test::Text;

// More than two pieces.
std::string Scan() { return test::BinaryFile(65000); }

// The names of a comma list in sorted order: the listings of distinct names come in any order.
std::string Sorted(const std::string& list) {
    // Splits at commas, sorts and joins again, so "b.pdf,a.pdf" becomes "a.pdf,b.pdf". Both sides
    // of a comparison must be in this order, which is byte order: "Scan.PDF" comes before "b.txt".
    std::vector<std::string> names;
    std::stringstream in(list);
    for (std::string name; std::getline(in, name, ',');) names.push_back(name);
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const std::string& name : names) joined += (joined.empty() ? "" : ",") + name;
    return joined;
}

// The attachment table of the tstruct "so"; its record ids are texts.
class AttachmentStore {
public:
    explicit AttachmentStore(Server server) : s(server) {
        // The column type for binary content is the one part of the table that differs between the
        // two servers.
        const std::string blob = server == Server::PostgreSQL ? "bytea" : "longblob";
        s.Exec("create table soattach (recordid varchar(30), recid varchar(200), filename varchar(200), "
               "template " + blob + ", blobno int)");
    }
    TKvProvider& p() { return *s.store; }
    std::string Rows(const std::string& where = "1=1") const {
        return s.Scalar("select count(*) from soattach where " + where);
    }
    // A null document reads "no document", so that it cannot be mistaken for the "<root/>" of a
    // record without files.
    std::string Listed(const std::string& wrecid) {
        const TXmlDocument doc = p().GetAttachments("so", wrecid);
        return doc ? Text(*doc) : "no document";
    }
    StoreSession s;
};

using Attachments = test::OnBothServers<AttachmentStore>;
using AttachmentsOnPostgreSQL = test::OnPostgreSQL<AttachmentStore>;

// One record goes through its whole life, and later counts depend on earlier steps. A file takes
// one row per piece, all under the key made of record id, "$" and file name.
TEST_P(Attachments, FilesAreStoredListedWrittenBackAndRemoved) {
    s.dir.write("Scan.PDF", Scan());
    s.dir.write("b.txt", "bee");
    s.dir.write("c.txt", "sea");
    EXPECT_EQ(p().SetAttachments("so", "42", "Scan.PDF,b.txt,c.txt"), "done");
    EXPECT_EQ(Rows("recid='42$Scan.PDF'"), "3");  // three pieces
    EXPECT_EQ(Listed("42"), "<root><a0>Scan.PDF</a0><a1>b.txt</a1><a2>c.txt</a2></root>");
    EXPECT_EQ(Listed("43"), "<root/>");
    EXPECT_EQ(Sorted(p().GetAttachmentAsStr("so", 42)), "Scan.PDF,b.txt,c.txt");

    s.dir.write("b.txt", "bee again");
    EXPECT_EQ(p().SetAttachments("so", "42", "b.txt"), "done");  // the same row, edited
    // Counts first pieces, one per file. Had the second store of b.txt added a row instead of
    // changing the old one, this would be 4.
    EXPECT_EQ(Rows("blobno=1"), "3");

    // With the file gone from disk, the content can come only from the table. It is asked for in
    // lower case, found as "Scan.PDF", and written under the name that was asked for.
    fs::remove(s.dir.file("Scan.PDF"));
    EXPECT_EQ(p().ViewAttachments("sess", "so", "42", "scan.pdf"), "scan.pdf");
    EXPECT_EQ(s.dir.read("scan.pdf"), Scan());
    EXPECT_NE(s.Trace().find("View attachments start"), std::string::npos);
    EXPECT_NE(s.Trace().find("File stored at " + s.dir.file("scan.pdf")), std::string::npos);

    EXPECT_EQ(p().RemoveAttachments("so", "42", "SCAN.pdf,B.TXT"), "done");
    EXPECT_EQ(p().GetAttachmentAsStr("so", 42), "c.txt");
    // All three pieces of the scan must go with it; a removal of the first piece alone would leave
    // more than the one row of c.txt.
    EXPECT_EQ(Rows(), "1");
}

INSTANTIATE_TEST_SUITE_P(BothServers, Attachments, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return test::ServerName(info.param); });

// Files are stored one by one, so a.pdf remains when b.pdf turns out to be missing. ErrorStr is
// cleared of its stale text and stays empty, which means that the returned text alone reports this
// failure.
TEST_F(AttachmentsOnPostgreSQL, AMissingFileEndsTheListAndKeepsWhatWasStored) {
    s.dir.write("a.pdf", "A");
    p().ErrorStr = "stale";
    EXPECT_EQ(p().SetAttachments("so", "7", "a.pdf,b.pdf,c.pdf"),
              "<error> File :" + s.dir.file("b.pdf") + " does not exists.</error>");
    EXPECT_EQ(p().ErrorStr, "");
    EXPECT_EQ(p().GetAttachmentAsStr("so", 7), "a.pdf");
}

TEST_F(AttachmentsOnPostgreSQL, ListingsOfTwoFilesAndOfNone) {
    s.dir.write("a.pdf", "A");
    s.dir.write("b.pdf", "B");
    ASSERT_EQ(p().SetAttachments("so", "7", "a.pdf,b.pdf"), "done");
    EXPECT_EQ(Sorted(p().GetAttachmentAsStr("so", 7)), "a.pdf,b.pdf");

    pugi::xml_document doc;
    pugi::xml_node node = doc.append_child("row");
    // Record 8 has no files, so the node must stay untouched, without an empty "Attachments"
    // element. Record 7 then gets exactly one such element, with an "a" child per file.
    p().GetAttachments("so", node, 8);
    EXPECT_EQ(Text(doc), "<row/>");
    p().GetAttachments("so", node, 7);
    std::string names;
    for (pugi::xml_node a : node.child("Attachments").children("a")) names += std::string(a.text().get()) + ",";
    EXPECT_EQ(Sorted(names.substr(0, names.size() - 1)), "a.pdf,b.pdf");
    EXPECT_EQ(std::distance(node.children().begin(), node.children().end()), 1);

    // Without an attachment table: no document, and record 0 asks the database nothing.
    EXPECT_EQ(p().GetAttachments("po", "7"), nullptr);
    EXPECT_EQ(p().GetAttachmentAsStr("po", 0), "");
    EXPECT_THROW(p().GetAttachmentAsStr("po", 7), Exception);
}

// This table has no recid column and keeps its content in "img", so the lookup has to go by record
// id and file name. The name is again matched regardless of case.
TEST_F(AttachmentsOnPostgreSQL, AnImageTableIsReadFromItsOwnColumn) {
    s.Exec("create table so_image (recordid bigint, blobno int, filename varchar(100), img bytea)");
    s.Exec("insert into so_image values (3, 1, 'Pic.png', 'PNG')");
    EXPECT_EQ(p().ViewAttachments("", "so_image", "3", "pic.png"), "pic.png");
    EXPECT_EQ(s.dir.read("pic.png"), "PNG");
}

// The key here joins record and name with "-" and in lower case, unlike the "$" keys written by
// SetAttachments. ViewAttachment takes the full table name and returns the full path, where
// ViewAttachments returns the bare file name.
TEST_F(AttachmentsOnPostgreSQL, AnotherClientsRowIsReadByItsKey) {
    s.Exec("insert into soattach values ('3', '3-report.pdf', 'Report.pdf', 'PDF', 1)");
    EXPECT_EQ(p().ViewAttachment("soattach", "3", "Report.pdf"), s.dir.file("Report.pdf"));
    EXPECT_EQ(s.dir.read("Report.pdf"), "PDF");
}

TEST_F(AttachmentsOnPostgreSQL, BadInputIsRefusedAndChangesNothing) {
    s.dir.write("a.pdf", "A");
    s.dir.write("sub/b.pdf", "B");
    ASSERT_EQ(p().SetAttachments("so", "1", "a.pdf"), "done");
    s.Exec("create table other (n int)");

    // The first two lists begin with a valid a.pdf, and still no row may appear: the whole list is
    // checked before the first file is stored. Unlike a missing file, a bad name is also kept in
    // ErrorStr.
    for (const std::string list : {"a.pdf,../x.pdf", "a.pdf,sub/b.pdf", "..", "/etc/passwd"}) {
        const std::string answer = p().SetAttachments("so", "2", list);
        EXPECT_NE(answer.find("Invalid file name"), std::string::npos) << list;
        EXPECT_EQ(p().ErrorStr, answer);
        EXPECT_EQ(Rows("recordid='2'"), "0") << list;
    }
    EXPECT_EQ(p().ViewAttachments("", "so", "1", "../a.pdf"), p().ErrorStr);
    EXPECT_NE(s.Trace().find("Error in view attachments : Invalid file name \"../a.pdf\""), std::string::npos);
    // A start folder that cannot be made is an answer too, not an escaping error.
    s.dir.write("plainfile", "x");
    const std::string start = s.dbm->gf->StartPath;
    // A folder cannot be created beneath a regular file, so this path makes the preparation fail
    // before any content is written. The old path is put back afterwards because the calls below
    // use it.
    s.dbm->gf->StartPath = s.dir.file("plainfile") + "/";
    std::string answer;
    EXPECT_NO_THROW(answer = p().ViewAttachments("", "so", "1", "a.pdf"));
    EXPECT_FALSE(answer.empty());
    EXPECT_EQ(answer, p().ErrorStr);
    s.dbm->gf->StartPath = start;
    EXPECT_THROW(p().ViewAttachment("soattach", "1", "sub/a.pdf"), Exception);
    EXPECT_FALSE(s.dir.exists("sub/a.pdf"));

    // Table names pass the name rule; record ids are quoted or bound.
    EXPECT_NE(p().SetAttachments("s o", "1", "a.pdf").find("Space not allowed."), std::string::npos);
    EXPECT_NE(p().RemoveAttachments("so; drop table other; --", "1", "a.pdf"), "done");
    // No record has this id, so the removal succeeds without touching record 1. Storing under the
    // same id then creates a record of its own, and the two counts below show both side by side.
    EXPECT_EQ(p().RemoveAttachments("so", "1' or '1'='1", "a.pdf"), "done");
    EXPECT_EQ(p().SetAttachments("so", "1' or '1'='1", "a.pdf"), "done");
    EXPECT_EQ(Rows("recordid='1'"), "1");
    EXPECT_EQ(Rows("recordid='1'' or ''1''=''1'"), "1");
    EXPECT_THROW(p().GetAttachments("so", "1 or 1=1"), Exception);
    EXPECT_THROW(p().GetAttachmentAsStr("s o", 1), Exception);
    EXPECT_EQ(p().GetAttachments("s o", "1"), nullptr);
    // The count would fail if the table had been dropped by the name passed to RemoveAttachments
    // above.
    EXPECT_EQ(s.Scalar("select count(*) from other"), "0");
}

}  // namespace
}  // namespace kv
