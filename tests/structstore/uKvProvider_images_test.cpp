/*
 * Stores files as numbered blob pieces in a database table, writes them back to disk, and checks
 * the rows and the files. A test puts a file into the session's temporary directory, SaveImage
 * turns it into rows, and LoadImage builds a file from them in the same directory. SaveImage with
 * table, file and record id answers true or false, while the form from a directory to a record
 * throws on failure and keeps its source. The last test covers plain copies between directories.
 */
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "StoreFixtures.h"
#include "platform/rtl/Exception.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using test::Server;
using test::StoreSession;

// More than two pieces.
std::string Picture() { return test::BinaryFile(70000); }

std::string ImageTable(Server server) {
    return std::string("create table so_image (recordid bigint, blobno int, ftype varchar(10), "
                       "filename varchar(100), img ") +
           (server == Server::PostgreSQL ? "bytea)" : "longblob)");
}

// A session with the image table "so_image".
class ImageStore {
public:
    explicit ImageStore(Server server) : s(server) { s.Exec(ImageTable(server)); }
    TKvProvider& p() { return *s.store; }
    std::string Rows(const std::string& where) const {
        return s.Scalar("select count(*) from so_image where " + where);
    }
    // Restricting to blobno 1 gives one row for an image in several pieces. A record holding two
    // named files has two such rows, so use this for records with one file.
    std::string FirstRow(const std::string& column, std::int64_t recid) const {
        return s.Scalar("select " + column + " from so_image where blobno=1 and recordid=" + std::to_string(recid));
    }
    std::set<std::string> Files() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(s.dir.path())) names.insert(entry.path().filename().string());
        return names;
    }
    StoreSession s;
};

using Images = test::OnBothServers<ImageStore>;
using ImagesOnPostgreSQL = test::OnPostgreSQL<ImageStore>;

TEST_P(Images, ARecordsFileIsStoredInPiecesAndWrittenBack) {
    const std::int64_t recid = 123456789012345;  // beyond what a float prints in full
    s.dir.write("photo.jpg", Picture());
    EXPECT_TRUE(p().SaveImage("so_image", "photo.jpg", recid));
    // 70000 bytes in three rows means a piece size from 23334 to 34999 bytes, if all but the last
    // piece are equally long.
    EXPECT_EQ(Rows("recordid=123456789012345"), "3");
    EXPECT_EQ(FirstRow("ftype", recid), "jpg");
    EXPECT_FALSE(s.dir.exists("photo.jpg"));
    EXPECT_NE(s.Trace().find("Image File Name :" + s.dir.path() + "/photo.jpg"), std::string::npos);

    // With "i" the second argument is only the base name; the extension comes from the stored
    // ftype, so "back" and "jpg" give back.jpg.
    EXPECT_EQ(p().LoadImage("so_image", "back", "i", "", recid), "back.jpg");
    EXPECT_EQ(s.dir.read("back.jpg"), Picture());
}

TEST_P(Images, ANamedFileStaysAndIsWrittenBackUnderItsName) {
    s.dir.write("src/scan.pdf", Picture());
    p().SaveImage(s.dir.path() + "/src/", "scan.pdf", "so_image", 7);
    EXPECT_TRUE(s.dir.exists("src/scan.pdf"));
    EXPECT_EQ(FirstRow("filename", 7), "scan.pdf");

    // With "f" the fourth argument picks the stored file by name. It is written to the directory
    // root, so the comparison below does not read the source left in src.
    EXPECT_EQ(p().LoadImage("so_image", "", "f", "scan.pdf", 7), "scan.pdf");
    EXPECT_EQ(s.dir.read("scan.pdf"), Picture());
}

// Parameterized tests run through this instantiation, including those defined further down, since
// the framework expands it after all tests are registered.
INSTANTIATE_TEST_SUITE_P(BothServers, Images, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return test::ServerName(info.param); });

TEST_F(ImagesOnPostgreSQL, SavedImagesKeepsTheFilesAndListsThem) {
    // A list that starts as "," makes a save keep its source and append the full path plus a
    // comma.
    p().savedimages = ",";
    s.dir.write("a.png", "A");
    s.dir.write("noext", "B");
    EXPECT_TRUE(p().SaveImage("so_image", "a.png", 1));
    EXPECT_TRUE(p().SaveImage("so_image", "noext", 2));
    EXPECT_TRUE(s.dir.exists("a.png") && s.dir.exists("noext"));
    EXPECT_EQ(p().savedimages, "," + s.dir.file("a.png") + "," + s.dir.file("noext") + ",");
    EXPECT_EQ(FirstRow("ftype", 1), "png");
    EXPECT_EQ(FirstRow("ftype", 2), "");
}

TEST_F(ImagesOnPostgreSQL, ASecondSaveReplacesEveryEarlierPieceOfTheRecord) {
    s.dir.write("src/big.pdf", Picture());
    s.dir.write("src/other.pdf", "x");
    p().SaveImage(s.dir.path() + "/src/", "big.pdf", "so_image", 5);
    p().SaveImage(s.dir.path() + "/src/", "other.pdf", "so_image", 5);
    p().SaveImage(s.dir.path() + "/src/", "other.pdf", "so_image", 6);
    // Named files add up under one record: three pieces of big.pdf and one of other.pdf.
    EXPECT_EQ(Rows("recordid=5"), "4");

    s.dir.write("new.gif", "GIF");
    // The form without a directory replaces all rows of the record, named files included, so
    // record 5 falls from four rows to one while record 6 keeps its own.
    EXPECT_TRUE(p().SaveImage("so_image", "new.gif", 5));
    EXPECT_EQ(Rows("recordid=5"), "1");
    EXPECT_EQ(Rows("recordid=6"), "1");
    EXPECT_EQ(p().LoadImage("so_image", "r5", "i", "", 5), "r5.gif");
    EXPECT_EQ(s.dir.read("r5.gif"), "GIF");
}

TEST_F(ImagesOnPostgreSQL, AFileSystemErrorIsAFalseAnswer) {
    // A 300-character name is beyond the usual limit of 255, so looking the file up is itself an
    // error. The text "raised" would remain if an exception got out.
    std::string answer = "raised";
    EXPECT_NO_THROW(answer = p().SaveImage("so_image", std::string(300, 'n') + ".jpg", 1) ? "true" : "false");
    EXPECT_EQ(answer, "false");
    EXPECT_FALSE(s.dbm->InTransaction());
}

TEST_F(ImagesOnPostgreSQL, BadNamesAndMissingFilesChangeNothing) {
    s.dir.write("old.jpg", "OLD");
    // This save has to come first, as it would replace the row of kept.pdf; together they give the
    // two rows counted in the loop.
    ASSERT_TRUE(p().SaveImage("so_image", "old.jpg", 9));
    s.dir.write("src/kept.pdf", "KEPT");
    p().SaveImage(s.dir.path() + "/src/", "kept.pdf", "so_image", 9);
    s.dir.write("present.jpg", "NEW");
    s.dir.write("sub/b.jpg", "NEW");
    s.Exec("create table other (recordid bigint)");

    struct Case {
        std::string table, file;
    };
    // The files sub/b.jpg and present.jpg exist, so they are refused for the separator or the
    // table name and not for being missing; "sub" is a directory.
    const Case cases[] = {
        {"so_image", "missing.jpg"}, {"so_image", "../x.jpg"}, {"so_image", "sub/b.jpg"},
        {"so_image", "sub"},         {"so image", "present.jpg"},
        {"so_image; drop table other", "present.jpg"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(p().SaveImage(c.table, c.file, 9)) << c.table << " " << c.file;
        EXPECT_THROW(p().SaveImage(s.dir.path() + "/", c.file, c.table, 9), Exception) << c.table << " " << c.file;
        EXPECT_EQ(Rows("recordid=9"), "2") << c.table << " " << c.file;
    }
    EXPECT_TRUE(s.dir.exists("present.jpg"));
    EXPECT_EQ(s.Scalar("select count(*) from other"), "0");
    EXPECT_NE(s.Trace().find("File " + s.dir.file("missing.jpg") + " not found."), std::string::npos);

    EXPECT_THROW(p().LoadImage("so_image", "../out", "i", "", 9), Exception);
    EXPECT_THROW(p().LoadImage("so_image", "", "f", "../kept.pdf", 9), Exception);
    EXPECT_THROW(p().LoadImage("so image", "r", "i", "", 9), Exception);
}

// The replaced image stays when the new one fails after the old rows were deleted: on
// its own, and inside a caller's transaction, which goes on.
TEST_P(Images, AnImageThatFailsMidwayKeepsTheOldOne) {
    // The trigger lets piece 1 in and refuses piece 2, so a one-piece image is stored normally
    // while the three-piece picture fails halfway.
    if (GetParam() == Server::PostgreSQL)
        s.Exec("create function refuse_piece() returns trigger language plpgsql as $$ begin "
               "if new.blobno > 1 then raise exception 'piece refused'; end if; return new; end $$; "
               "create trigger refuse_piece before insert on so_image for each row execute function refuse_piece()");
    else
        s.Exec("create trigger refuse_piece before insert on so_image for each row begin "
               "if new.blobno > 1 then signal sqlstate '45000' set message_text = 'piece refused'; end if; end");
    s.dir.write("old.gif", "OLD");
    ASSERT_TRUE(p().SaveImage("so_image", "old.gif", 8));
    for (bool callers : {false, true}) {
        if (callers) s.dbm->StartTransaction("proj");
        s.dir.write("big.jpg", Picture());
        EXPECT_FALSE(p().SaveImage("so_image", "big.jpg", 8)) << callers;
        EXPECT_EQ(s.dbm->InTransaction(), callers);
        if (callers) s.dbm->Commit("proj");
        EXPECT_EQ(Rows("recordid=8"), "1") << callers;
        // The row count alone is not enough: old rows deleted and only piece 1 of the new image
        // stored would also give one row, but with ftype jpg.
        EXPECT_EQ(FirstRow("ftype", 8), "gif") << callers;
    }
    EXPECT_NE(s.Trace().find("piece refused"), std::string::npos);
}

TEST_F(ImagesOnPostgreSQL, LoadingARecordWithoutImage) {
    const auto before = Files();
    EXPECT_EQ(p().LoadImage("so_image", "none", "i", "", 1), "");
    EXPECT_EQ(Files(), before);
    // A named file comes back under its name, empty, when nothing is stored.
    EXPECT_EQ(p().LoadImage("so_image", "", "f", "gone.pdf", 1), "gone.pdf");
    EXPECT_EQ(s.dir.read("gone.pdf"), "");
}

TEST(FileCopies, CopiesReplaceTargetsAndPassOverWhatTheyCannotCopy) {
    test::TempDir dir;
    dir.write("from/a.txt", "new a");
    dir.write("from/b.txt", "b");
    dir.write("from/sub/c.txt", "c");
    dir.write("to/a.txt", "old a");
    const std::string from = dir.file("from"), to = dir.file("to");

    StoreSession s(Server::PostgreSQL);
    s.store->CopyFiles(from, to);
    EXPECT_EQ(dir.read("to/a.txt"), "new a");
    EXPECT_EQ(dir.read("to/b.txt"), "b");
    EXPECT_FALSE(dir.exists("to/sub"));
    s.store->CopyFiles(dir.file("none"), to);  // nothing reported

    // With strings for the last two arguments, one file is copied to a second directory under a
    // new name, replacing what is there.
    s.store->SaveImage(from + "/", "b.txt", to + "/", "a.txt");
    EXPECT_EQ(dir.read("to/a.txt"), "b");
    s.store->SaveImage(from + "/", "missing.txt", to + "/", "m.txt");
    EXPECT_FALSE(dir.exists("to/m.txt"));
}

}  // namespace
}  // namespace kv
