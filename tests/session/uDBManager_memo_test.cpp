/*
 * Checks how TDBManager stores long memo and blob values as rows of up to 30000 bytes and joins
 * them again, on live PostgreSQL and MariaDB databases. The fixture opens a connection by hand,
 * without ConnectToDatabase, and lends it to the manager. Tests write a value from a file, stream
 * or string, look at the stored rows with plain SQL, then read the value back. Both long columns
 * share the same rows, so a write to one can change how many rows the record has.
 */
#include <gtest/gtest.h>

#include "platform/db/Connection.h"
#include "platform/rtl/Exception.h"
#include "session/uDBManager.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"
#include "support/TestSettings.h"

namespace kv {
namespace {

const std::string kBom = "\xEF\xBB\xBF";
const std::string kE = "\xC3\xA9";  // "é", two bytes

// A manager over a fresh PostgreSQL or MariaDB database with the table "defs": a record
// is one name, its pieces carry "blobno", "props" is a memo column and "img" a blob one.
class PieceStore : public ::testing::TestWithParam<std::string> {
protected:
    // The members are already built when the body runs, so it has to create the database first and
    // then open record on it. A parameter other than "postgre" takes the MySQL branch, which is
    // how "mariadb" gets the DbType "mysql".
    PieceStore() {
        const auto& s = test::Servers();
        const bool pg = GetParam() == "postgre";
        record.ConnectionName = "proj";
        record.DbType = pg ? "postgre" : "mysql";
        record.Driver = "dbx";
        record.dbx = db::CreateConnection(pg ? db::Backend::PostgreSQL : db::Backend::MySQL);
        if (pg) {
            pgdb = std::make_unique<test::PgTestDatabase>();
            record.dbx->Open({s.pgHost, s.pgPort, s.pgUser, s.pgPassword, pgdb->name(), "", 10});
        } else {
            mydb = std::make_unique<test::MyTestDatabase>();
            record.dbx->Open({s.myHost, s.myPort, s.myUser, s.myPassword, mydb->name(), "", 10});
            dbm.gf->lowercase_tablenames = true;
        }
        Exec(std::string("create table defs (name varchar(30), caption varchar(30), blobno int, props ") +
             (pg ? "text, img bytea)" : "longtext, img longblob)"));
        dbm.Connection = &record;
        dbm.gf->DoDebug().Kvp_logfname = dir.file("errors.txt");
        NewRecord("a");
    }
    // The manager only borrows record, so it lets go before the members are destroyed. They go in
    // reverse order: dbm first, then record with its connection, then the test databases.
    ~PieceStore() override { dbm.Connection = nullptr; }

    void Exec(const std::string& sql) { record.dbx->Execute(sql); }
    void NewRecord(const std::string& name) {
        Exec("insert into defs (name, caption, blobno) values ('" + name + "', 'cap " + name + "', 1)");
    }
    std::vector<std::vector<std::string>> Rows(const std::string& sql) {
        std::vector<std::vector<std::string>> rows;
        const auto result = record.dbx->Query(sql);
        for (const auto& row : result->rows) {
            auto& out = rows.emplace_back();
            for (const auto& v : row) out.push_back(v.value_or("<null>"));
        }
        return rows;
    }
    // "blobno:bytes" of each piece of record `name`'s column.
    std::vector<std::string> Pieces(const std::string& column, const std::string& name = "a") {
        // Sizes must be in bytes: PostgreSQL's length counts characters for text, so octet_length
        // is used there, while MariaDB's length already counts bytes.
        const std::string bytes = GetParam() == "postgre" ? "octet_length" : "length";
        std::vector<std::string> out;
        for (const auto& r : Rows("select blobno, " + bytes + "(" + column + ") from defs where name = '" + name +
                                  "' order by blobno"))
            out.push_back(r[0] + ":" + r[1]);
        return out;
    }
    std::string Write(const std::string& content) {
        dir.write("in.bin", content);
        return dir.file("in.bin");
    }
    std::string ReadBlobBack(const std::string& where = "name='a'") {
        dbm.ReadBlob("img", "defs", where, dir.file("out.bin"));
        return dir.read("out.bin");
    }

    test::TempDir dir;
    test::ScopedCurrentDir cwd{dir.path()};  // the manager's kvapps.xml lands here
    std::unique_ptr<test::PgTestDatabase> pgdb;
    std::unique_ptr<test::MyTestDatabase> mydb;
    TConnection record;
    TDBManager dbm;
};

// A full piece is followed by another row, so a multiple of the limit ends in an empty piece:
// 60000 bytes give 30000, 30000 and 0, while 29999 bytes fit in one row. The cases share one
// record and run in order, so the shorter values also show that surplus rows are removed.
TEST_P(PieceStore, ValuesAreCutInto30000BytePiecesAndJoinedBack) {
    struct Case {
        std::size_t size;
        std::vector<std::string> pieces;
    } cases[] = {
        {75000, {"1:30000", "2:30000", "3:15000"}},
        {60000, {"1:30000", "2:30000", "3:0"}},
        {30000, {"1:30000", "2:0"}},
        {29999, {"1:29999"}},
        {0, {"1:0"}},
        {10, {"1:10"}},  // after three pieces: the old rows 2 and 3 are gone
    };
    for (const auto& c : cases) {
        std::string value(c.size, '\0');
        // As 7 and 256 share no factor, 256 neighbouring bytes take every value, zero included.
        // Piece 2 begins with 30000 * 7 % 256 = 80 and piece 1 with 0, so swapped pieces would
        // show.
        for (std::size_t i = 0; i < c.size; ++i) value[i] = static_cast<char>(i * 7 % 256);
        dbm.WriteBlob("img", "defs", "name='a'", Write(value));
        EXPECT_EQ(Pieces("img"), c.pieces) << c.size;
        EXPECT_EQ(ReadBlobBack(), value) << c.size;
        for (const auto& row : Rows("select name, caption from defs"))
            EXPECT_EQ(row, (std::vector<std::string>{"a", "cap a"})) << "piece rows repeat the record's columns";
    }
}

TEST_P(PieceStore, ACharacterAcrossTheCutSurvivesInMemoAndBlob) {
    // Trimmed memo text with "é" at bytes 29999-30000 and a blank just before it.
    const std::string text = std::string(29998, 'a') + " " + kE + " tail";
    // A blob is cut at byte 30000 whatever stands there: the letter's first byte ends piece 1 and
    // its second opens piece 2. The text has 30006 bytes, which leaves 6 for piece 2.
    dbm.WriteBlob("img", "defs", "name='a'", Write(text));
    EXPECT_EQ(Pieces("img"), (std::vector<std::string>{"1:30000", "2:" + std::to_string(text.size() - 30000)}));
    EXPECT_EQ(ReadBlobBack(), text);

    // A memo is cut between characters instead: piece 1 stops after 29999 bytes and the letter
    // opens piece 2, which has 7. The mark, the outer blanks and the line end are dropped before
    // the cut, but the blank that ends piece 1 must survive.
    dbm.WriteMemo("props", "defs", "name='a'", Write(kBom + "  " + text + " \r\n"));
    EXPECT_EQ(Pieces("props"), (std::vector<std::string>{"1:29999", "2:" + std::to_string(text.size() - 29999)}));
    TStringStream stm;
    dbm.ReadMemo("props", "defs", "name='a'", stm);
    EXPECT_EQ(stm.DataString(), text);
    dbm.ReadMemo("props", "defs", "name='a'", dir.file("memo.txt"));
    EXPECT_EQ(dir.read("memo.txt"), kBom + text) << "read whole, not 30000 bytes a row";
}

TEST_P(PieceStore, AppendKeepsRowsInPlaceButLeavesNoStalePiece) {
    dbm.WriteMemo("props", "defs", "name='a'", Write(std::string(75000, 'x')));
    Exec("update defs set caption = 'kept' where name = 'a' and blobno = 2");
    // With true the rows are updated in place: 40000 bytes fill rows 1 and 2, and row 3 goes. The
    // caption set on row 2 is the witness, since a remade row would not carry it.
    dbm.WriteMemo("props", "defs", "name='a'", Write(std::string(40000, 'y')), true);
    EXPECT_EQ(Pieces("props"), (std::vector<std::string>{"1:30000", "2:10000"}));
    EXPECT_EQ(Rows("select caption from defs where blobno = 2")[0][0], "kept") << "row 2 was updated, not remade";
    dbm.WriteBlob("img", "defs", "name='a'", Write(std::string(5, 'z')), "T");
    EXPECT_EQ(Pieces("img"), (std::vector<std::string>{"1:5"}));
    EXPECT_EQ(ReadBlobBack(), "zzzzz");
}

TEST_P(PieceStore, HugeBlobAndStreamWritesKeepTheWholeValueInPieceOne) {
    dbm.WriteBlob("img", "defs", "name='a'", Write(std::string(70000, 'h')));
    // The last argument true turns the cutting off: 65000 bytes stay in row 1, and rows 2 and 3 of
    // the write before it go.
    dbm.WriteBlob("img", "defs", "name='a'", Write(std::string(65000, 'g')), true);
    EXPECT_EQ(Pieces("img"), (std::vector<std::string>{"1:65000"}));
    dbm.ReadBlob("img", "defs", "name='a'", dir.file("huge.bin"), true);
    EXPECT_EQ(dir.read("huge.bin"), std::string(65000, 'g'));

    dbm.WriteMemo("props", "defs", "name='a'", Write(std::string(70000, 'm')));
    TStringStream in(std::string(40000, 's'), TTextEncoding::Utf8);
    dbm.WriteMemo("props", "defs", "name='a'", in, false);
    EXPECT_EQ(Pieces("props"), (std::vector<std::string>{"1:40000"})) << "not once per old piece";
    dbm.WriteMemo("props", "defs", "name='none'", in, false);
    EXPECT_EQ(Rows("select count(*) from defs where name = 'none'")[0][0], "0");

    dbm.WriteCLOB("props", "defs", "name='a'", "short");
    TStringStream out;
    dbm.ReadMemo("props", "defs", "name='a'", out);
    EXPECT_EQ(out.DataString(), "short");
}

TEST_P(PieceStore, StreamReadsReplaceWhatTheStreamHeld) {
    dbm.WriteMemo("props", "defs", "name='a'", Write("<root>new</root>"));
    NewRecord("b");
    dbm.WriteMemo("props", "defs", "name='b' and caption='cap b'", Write("second"));
    for (bool kesto : {false, true}) {
        dbm.ForKestoImport = kesto;
        TStringStream stm(std::string(500, '#'), TTextEncoding::Utf8);
        dbm.ReadMemo("props", "defs", "name='a'", stm);
        EXPECT_EQ(stm.DataString(), "<root>new</root>") << "no old tail, ForKestoImport " << kesto;
        dbm.ReadMemo("props", "defs", "lower(name)=:n and caption=:c", "b,cap x", "cc", stm);
        EXPECT_EQ(stm.DataString(), "") << "no row: the stream is left empty";
        dbm.ReadMemo("props", "defs", "name=:n and blobno=:k", "b,1", "cn", stm);
        EXPECT_EQ(stm.DataString(), "second");
        // Put into the SQL unquoted, this value would end the string after b and comment out the
        // rest, and record b would be found. Taken as data it matches no name.
        dbm.ReadMemo("props", "defs", "name=:n", "b'--", "c", stm);
        EXPECT_EQ(stm.DataString(), "");
    }
    TStringStream stm;
    EXPECT_THROW(dbm.ReadMemo("props", "defs", "name=:n", "a,b", "cc", stm), Exception);
}

TEST_P(PieceStore, MissingSourceOrFailedReadTouchesNothingAndLeavesNoFile) {
    dbm.WriteMemo("props", "defs", "name='a'", Write(std::string(45000, 'k')));
    // A missing source has to be noticed before an old row is touched, or the 45000 bytes stored
    // above would be lost.
    EXPECT_THROW(dbm.WriteMemo("props", "defs", "name='a'", dir.file("missing.txt")), EInOutError);
    EXPECT_THROW(dbm.WriteBlob("img", "defs", "name='a'", dir.file("missing.txt"), true), EInOutError);
    EXPECT_EQ(Pieces("props"), (std::vector<std::string>{"1:30000", "2:15000"}));

    dir.write("out.txt", "stale");
    EXPECT_THROW(dbm.ReadMemo("nocolumn", "defs", "name='a'", dir.file("out.txt")), Exception);
    EXPECT_FALSE(dir.exists("out.txt"));
    EXPECT_NE(dir.read("errors.txt").find("\\uDBManager\\ReadMemo - "), std::string::npos);

    dbm.ReadMemo("props", "defs", "name='nobody'", dir.file("empty.txt"));
    EXPECT_EQ(dir.read("empty.txt"), "");
}

TEST_P(PieceStore, AFailedWriteInsideTheCallersTransactionLeavesItUsable) {
    dbm.WriteMemo("props", "defs", "name='a'", Write("before"));
    record.dbx->StartTransaction();
    // After an error PostgreSQL refuses further statements in a transaction until a rollback, at
    // least to a savepoint. The update and commit below can work only if the failed write undid
    // its own part and left the caller's transaction open.
    EXPECT_THROW(dbm.WriteMemo("nocolumn", "defs", "name='a'", Write(std::string(35000, 'w'))), Exception);
    Exec("update defs set caption = 'after' where name = 'a'");
    record.dbx->Commit();
    EXPECT_EQ(Rows("select caption from defs where blobno = 1")[0][0], "after");
    TStringStream stm;
    dbm.ReadMemo("props", "defs", "name='a'", stm);
    EXPECT_EQ(stm.DataString(), "before");
}

INSTANTIATE_TEST_SUITE_P(Servers, PieceStore, ::testing::Values("postgre", "mariadb"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace kv
