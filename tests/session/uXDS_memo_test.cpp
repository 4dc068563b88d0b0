/*
 * Writes long text, stream and blob columns through a TXDS over a live PostgreSQL connection and
 * checks what lands in the table or comes back. The fixture opens the connection and creates two
 * one-row tables; a test writes with a row condition, opens the dataset on a table, then reads the
 * column into a stream or file. Text columns are trimmed both ways, while bytea columns keep their
 * exact bytes.
 */
#include <gtest/gtest.h>

#include "platform/db/Connection.h"
#include "platform/rtl/Exception.h"
#include "session/uXDS.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"
#include "support/TestSettings.h"

namespace kv {
namespace {

// A memo write drops this UTF-8 mark from the start of the file, and a memo read puts it back
// before the text.
const std::string kBom = "\xEF\xBB\xBF";

class XdsLongColumns : public ::testing::Test {
protected:
    XdsLongColumns() {
        const auto& s = test::Servers();
        record.DbType = "postgre";
        record.Driver = "dbx";
        record.dbx = db::CreateConnection(db::Backend::PostgreSQL);
        record.dbx->Open({s.pgHost, s.pgPort, s.pgUser, s.pgPassword, pg.name(), "", 10});
        pg.Exec("create table tstructs (name text, props bytea)");
        pg.Exec("create table kvprops (name text, props text)");
        // The rows exist beforehand because the writes update a row picked by condition and do not
        // add one.
        pg.Exec("insert into tstructs values ('a', null)");
        pg.Exec("insert into kvprops values ('a', null)");
    }

    void OpenOn(TXDS& x, const std::string& table) {
        x.SetSqlText("select props from " + table);
        x.open();
    }

    test::TempDir dir;
    test::PgTestDatabase pg;
    TGeneralFunctions gf;
    TConnection record;
};

TEST_F(XdsLongColumns, MemoTextIsTrimmedWhileDefinitionsComeBackByteForByte) {
    // The length 7 keeps the embedded zero and also takes the literal's closing zero, so nine
    // bytes, line break included, must survive.
    const std::string bytes = std::string("  \x00\x01\xFF ", 7) + "\r\n";
    TStringStream blob(bytes, TTextEncoding::Utf8);
    TXDS x("x", &record, &gf);
    x.WriteStream("props", "tstructs", "name='a'", blob, true);
    dir.write("memo.txt", kBom + " \r\n<root/>\t\r\n");
    x.WriteMemo("props", "kvprops", "name='a'", dir.file("memo.txt"));
    EXPECT_EQ(pg.Scalar("select props from kvprops"), "<root/>");

    OpenOn(x, "tstructs");
    TStringStream out;
    x.ReadStream("props", "tstructs", out);
    EXPECT_EQ(out.Bytes(), bytes);
    x.ReadBlob("props", dir.file("blob.bin"));
    EXPECT_EQ(dir.read("blob.bin"), bytes);

    pg.Exec("update kvprops set props = E'  text \\n'");
    OpenOn(x, "kvprops");
    TStringStream text(std::string("old:"), TTextEncoding::Utf8);
    x.ReadStream("props", "kvprops", text);
    EXPECT_EQ(text.DataString(), "old:text") << "appended, trimmed";
    x.ReadMemo("props", dir.file("memo.out"));
    EXPECT_EQ(dir.read("memo.out"), kBom + "text");
}

TEST_F(XdsLongColumns, WritesThatSelectNoRowChangeNothing) {
    gf.lowercase_tablenames = true;
    TXDS x("x", &record, &gf);
    dir.write("memo.txt", "value");
    x.WriteMemo("props", "KVPROPS", "name='none'", dir.file("memo.txt"));
    x.WriteMemo("props", "KVPROPS", "name='a'", dir.file("memo.txt"));
    EXPECT_EQ(pg.Rows("select name, coalesce(props, '-') from kvprops"),
              (std::vector<std::vector<std::string>>{{"a", "value"}}));
    EXPECT_THROW(x.WriteMemo("props", "kvprops", "name='a'", dir.file("missing.txt")), EInOutError);
}

TEST_F(XdsLongColumns, OnlyTheStreamWriteIsGuardedInsideATransaction) {
    TXDS x("x", &record, &gf);
    TStringStream stm(std::string("v"), TTextEncoding::Utf8);
    record.dbx->StartTransaction();
    // After an error PostgreSQL refuses further statements in the transaction until a rollback, so
    // the next write can succeed only because this failed one was undone to a savepoint.
    EXPECT_THROW(x.WriteStream("nope", "kvprops", "name='a'", stm, false), Exception);
    x.WriteStream("props", "kvprops", "name='a'", stm, false);
    dir.write("b.bin", "b");
    EXPECT_THROW(x.WriteBlob("nope", "tstructs", "name='a'", dir.file("b.bin")), Exception);
    EXPECT_THROW(record.dbx->Execute("select 1"), Exception) << "no savepoint for the blob write";
    record.dbx->Rollback();
}

}  // namespace
}  // namespace kv
