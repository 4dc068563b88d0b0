// The staging step against a real PostgreSQL project: staging table, COPY from the
// client, thread numbering, job procedures, the job's row and the faults of bad input.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "runner/RunnerProject.h"
#include "runner/uMain.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// Target "t1" (its data table "t1"): a text field of width 12, a number and a long text.
const char kOrders[] =
    "<root><t1 cat=\"tstruct\"><a1>t1</a1><a2>Orders</a2></t1>"
    "<dc1 cat=\"dc\"><a3>1</a3><a5>t1</a5><a6>False</a6></dc1>"
    "<OrderNo cat=\"field\"><a1>OrderNo</a1><a3>c</a3><a4>12</a4><a5>0</a5></OrderNo>"
    "<qty cat=\"field\"><a1>qty</a1><a3>n</a3><a4>10</a4><a5>2</a5></qty>"
    "<notes cat=\"field\"><a1>notes</a1><a3>t</a3><a4>0</a4><a5>0</a5></notes></root>";

// The target's definition in the structure store and its data table.
void AddOrders(const test::RunnerProject& p) {
    p.StoreStructure("t1", kOrders);
    p.db.Exec("create table t1 (t1id numeric(16), orderno varchar(12), qty numeric(10,2), notes text)");
}

class StagingTest : public ::testing::Test {
protected:
    StagingTest() {
        AddOrders(p);
        fs::create_directories(p.dir.path() + "/KestoImportLog");
        gf().DoDebug().Kvp_logfname = p.dir.path() + "/KestoImportLog/KestoImportErrorlog.txt";
        gf().DoDebug().isservice = gf().DoDebug().IsKestoPost = true;
        p.PrepareStaging(r, "admin", "J1", 2);
        r.ImportFile = p.DataFolder() + "/d.csv";
    }

    TGeneralFunctions& gf() { return *r.dbm->gf; }
    void Data(const std::string& content) { p.dir.write("in/d.csv", content); }
    // The staging step's error text, "" when it succeeds.
    std::string StageError() {
        try {
            r.UpdateBackgroundAction();
            return "";
        } catch (const Exception& e) {
            return e.Message();
        }
    }
    // The staged rows: the select script, one worker's rows in the order the posting reads them.
    std::vector<std::vector<std::string>> Staged(const std::string& worker = "") {
        const std::string where = worker.empty() ? "" : " Where ThreadOrder = '" + worker + "'";
        return p.db.Rows(r.Select_Script + where + " order by kvp_impsno");
    }
    std::string Upload(const std::string& column) {
        return p.db.Scalar("select " + column + " from kvdatauploadjobs where jobid = 'J1'");
    }

    test::RunnerProject p;
    test::ScopedCurrentDir cwd{p.dir.path()};
    TfmMain r;
};

using Rows = std::vector<std::vector<std::string>>;

TEST_F(StagingTest, FileNamesBecomeFieldColumnsAndRowsArriveWholeInFileOrder) {
    r.MapInFile = true;
    r.GroupFld = "OrderNo";
    Data("\xEF\xBB\xBF" "orderno , QTY,notes\r\n"
         "A1,1,\"two\r\nlines, and a \"\"quote\"\"\"\r\n"
         "B2,,\"\"\n"
         "A1,3,caf\xC3\xA9\r\n"
         "A1, 4\" ,\\.\n");
    ASSERT_EQ(StageError(), "");
    const std::string t = r.TempTableName;
    EXPECT_EQ(t.substr(0, 7), "t1admin");
    EXPECT_EQ(t.size(), 7u + 17u);
    // The columns take the fields' spelling; each is text of any length, so a value too long
    // for its field is left to its row's checks.
    EXPECT_EQ(p.db.Rows("select column_name, data_type, coalesce(character_maximum_length, 0), "
                        "coalesce(column_default, '') from information_schema.columns where table_name = '" +
                        t + "' order by ordinal_position"),
              (Rows{{"orderno", "text", "0", ""},
                    {"qty", "text", "0", ""},
                    {"notes", "text", "0", ""},
                    {"kvdataimpstatus", "character varying", "1000", "'To be uploaded'::character varying"},
                    {"kvdataimpremarks", "character varying", "3000", ""},
                    {"starttime", "character varying", "25", ""},
                    {"endtime", "character varying", "25", ""},
                    {"threadorder", "character varying", "3", "'-1'::character varying"},
                    {"kvp_rowno", "bigint", "0", ""}}));
    EXPECT_EQ(r.Select_Script,
              "select kvp_rowno as kvp_impsno,OrderNo,qty,notes from " + t);
    // An unquoted empty field is a null, a quoted one an empty text.
    EXPECT_EQ(p.db.Rows("select orderno, coalesce(qty, '<null>'), notes, kvp_rowno from " + t + " order by kvp_rowno"),
              (Rows{{"A1", "1", "two\r\nlines, and a \"quote\"", "1"}, {"B2", "<null>", "", "2"},
                    {"A1", "3", "caf\xC3\xA9", "3"}, {"A1", " 4\" ", "\\.", "4"}}));
    // One group, one worker; each worker reads its rows in file order, numbered by their place in the file.
    const std::string a = p.db.Scalar("select threadorder from " + t + " where orderno = 'A1' limit 1");
    EXPECT_EQ(Staged(a), (Rows{{"1", "A1", "1", "two\r\nlines, and a \"quote\""},
                               {"3", "A1", "3", "caf\xC3\xA9"},
                               {"4", "A1", " 4\" ", "\\."}}));
    EXPECT_EQ(p.db.Scalar("select count(distinct threadorder) from " + t), "2");
    EXPECT_EQ(Upload("temptablename"), t);
    EXPECT_EQ(Upload("selectscript"), r.Select_Script);
    EXPECT_EQ(Upload("status") + "/" + Upload("remarks"), "inprogress/To be imported");
    EXPECT_EQ(Upload("username") + "/" + Upload("groupfield") + "/" + Upload("actname"), "admin/OrderNo/imp");
    EXPECT_NE(Upload("createdon"), "");

    r.DropTempTable();
    EXPECT_EQ(p.db.Scalar("select count(*) from information_schema.tables where table_name = '" + t + "'"), "0");
}

// qty is numeric(10,2): ten digits, and with its sign, point and thousands separators
// fourteen characters in the file, staged as the file writes them.
TEST_F(StagingTest, ANumberWithAllItsDigitsASignAPointAndThousandsSeparatorsIsStaged) {
    r.MapInFile = true;
    r.GroupFld = "OrderNo";
    Data("OrderNo,qty\r\nA1,-12345678.99\r\nA2,12345678.99\r\nA3,\"-12,345,678.99\"\r\n");
    ASSERT_EQ(StageError(), "");
    EXPECT_EQ(p.db.Rows("select orderno, qty from " + r.TempTableName + " order by kvp_rowno"),
              (Rows{{"A1", "-12345678.99"}, {"A2", "12345678.99"}, {"A3", "-12,345,678.99"}}));
}

TEST_F(StagingTest, HeaderRowsAreSkippedAndNoRecordIsLost) {
    struct Case {
        const char* name;
        bool mapInFile;
        std::uint32_t headerRows;
        const char* content;
        Rows rows;
    } cases[] = {
        {"names from the job, no header", false, 0, "A1,1\nB2,2\n", {{"A1", "1"}, {"B2", "2"}}},
        {"names from the job, two header lines", false, 2, "x\ny\nA1,1\n", {{"A1", "1"}}},
        {"names line only", true, 0, "OrderNo,qty\nA1,1\n", {{"A1", "1"}}},
        {"names line among three header rows", true, 3, "OrderNo,qty\nx\ny\nA1,1\n", {{"A1", "1"}}},
        {"names only, no record", true, 0, "OrderNo,qty\n", {}},
        {"names end at an empty one", true, 0, "OrderNo,qty,,notes\nA1,1\n", {{"A1", "1"}}},
    };
    r.MapFields = "OrderNo, qty";
    r.GroupFld = "OrderNo";
    for (const Case& c : cases) {
        r.MapInFile = c.mapInFile;
        r.HeaderRows = c.headerRows;
        Data(c.content);
        ASSERT_EQ(StageError(), "") << c.name;
        EXPECT_EQ(p.db.Rows("select orderno, qty from " + r.TempTableName + " order by kvp_rowno"), c.rows) << c.name;
    }
}

TEST_F(StagingTest, BadNamesAndBadFilesFailTheJobWithAClearText) {
    struct Case {
        const char* name;
        std::function<void(TfmMain&)> setup;
        const char* content;
        const char* error;  // part of the error text
    } cases[] = {
        {"unknown field, binding on", [](TfmMain&) {}, "OrderNo,price\n", "Field price not found."},
        {"quoted name is no field", [](TfmMain&) {}, "\"OrderNo\",qty\n", "Field \"OrderNo\" not found."},
        {"quoted name, binding off", [](TfmMain& m) { m.BindToTstruct = false; }, "\"OrderNo\",qty\n",
         "The column name \"\"OrderNo\"\" is not allowed: a name takes letters, digits and \"_\""},
        {"blank inside a name", [](TfmMain& m) { m.BindToTstruct = false; }, "order no\n",
         "The column name \"order no\" is not allowed"},
        {"digit first", [](TfmMain& m) { m.BindToTstruct = false; }, "1st;x\n", "The column name \"1st;x\" is not"},
        {"SQL in a name", [](TfmMain& m) { m.BindToTstruct = false; }, "a int);drop table kvimportjobs;--\n",
         "is not allowed"},
        {"64 characters", [](TfmMain& m) { m.BindToTstruct = false; }, "a234567890123456789012345678901234567890123456789012345678901234\n",
         "is not allowed"},
        {"user name", [](TfmMain& m) { m.dbm->gf->username = "j.doe"; }, "OrderNo\nA1\n",
         "The staging table name \"t1j.doe"},
        {"multi-character separator", [](TfmMain& m) { m.FldSeperator = "||"; }, "OrderNo||qty\nA1||1\n",
         "The field separator \"||\" is not a single character"},
        {"quote as separator", [](TfmMain& m) { m.FldSeperator = "\""; }, "OrderNo\nA1\n",
         "The field separator \"\"\" cannot separate fields"},
        {"a field too many", [](TfmMain&) {}, "OrderNo,qty\nA1,1\nB2,2,x\n",
         "Line 3 of d.csv has 3 fields where 2 are expected"},
        {"a field too few", [](TfmMain&) {}, "OrderNo,qty\r\n\"A\r\n1\",1\r\nB2\r\n",
         "Line 4 of d.csv has 1 fields where 2 are expected"},
        {"not UTF-8", [](TfmMain&) {}, "OrderNo,qty\nA\xE9,1\n", "Line 2 of d.csv is not UTF-8 text"},
        {"empty file", [](TfmMain&) {}, "", "The data file d.csv is empty"},
        {"empty file, names from the job", [](TfmMain& m) { m.MapInFile = false; m.MapFields = "OrderNo"; }, "",
         "The data file d.csv is empty"},
        {"no names", [](TfmMain&) {}, ",qty\n", "The first line of d.csv names no columns"},
        {"no column source", [](TfmMain& m) { m.MapInFile = false; }, "A1\n", "names no columns"},
        {"missing file", [](TfmMain& m) { m.ImportFile += ".gone"; }, "", "Cannot open file"},
    };
    for (const Case& c : cases) {
        TfmMain& m = r;
        m.MapInFile = true;
        m.MapFields.clear();
        m.BindToTstruct = true;
        m.FldSeperator = ",";
        m.GroupFld = "OrderNo";
        m.ImportFile = p.DataFolder() + "/d.csv";
        gf().username = "admin";
        c.setup(m);
        Data(c.content);
        const std::string error = StageError();
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(LowerCase(error).find("i/o error"), std::string::npos) << c.name;  // no retry
    }
    EXPECT_EQ(p.db.Scalar("select count(*) from kvimportjobs"), "0");  // the injected name never ran
    EXPECT_EQ(p.db.Scalar("select count(*) from kvdatauploadjobs"), "0");
    const std::string log = p.dir.read("KestoImportLog/KestoImportErrorlog.txt");
    EXPECT_NE(log.find("\\uMain\\UpdateBackgroundAction -Field price not found."), std::string::npos);
    EXPECT_NE(log.find("\\uMain\\CreateTempTableAndUploadDataFromCSV -Line 3 of d.csv"), std::string::npos);
}

// The load deals the rows of a group field to the workers itself, the whole file at once
// or in parts at once; the staged table is the one the thread-numbering procedure makes
// of the undealt rows, row for row.
TEST_F(StagingTest, RowsDealtWhileLoadingAreTheRowsTheProcedureNumbers) {
    // A file like the benchmark's: a new order every five rows, quotes and commas in a note.
    std::string orders = "OrderNo,qty,notes\r\n";
    for (int n = 0; n < 3000; ++n)
        orders += "SO" + std::to_string(n / 5) + "," + std::to_string(n % 50) +
                  (n % 7 ? ",plain\r\n" : ",\"a note, with a \"\"quote\"\"\"\r\n");
    // Values whose order is the collation's: case, accents, blanks, digits, quotes, the
    // empty text and nulls (nulls are one group, dealt last).
    const char* tricky[] = {"b", "B", "a", "\xC3\xA4", "Z", "a b", "\"\"\"q\"\"\"", "\"\"", "", "10", "9", " a", "a "};
    std::string mixed = "OrderNo,qty\n";
    for (int n = 0; n < 200; ++n) mixed += std::string(tricky[(n * 7) % 13]) + "," + std::to_string(n) + "\n";
    struct Case {
        const char* name;
        std::string content;
        std::int32_t threads;
        std::size_t memory = TGroupDeal::kMemoryBudget;  // for the group values
        std::size_t parts = 1;  // loaded at once
    } cases[] = {
        {"many groups", orders, 4},
        {"many groups, more than the memory holds", orders, 4, 4096},
        {"many groups in parts", orders, 4, TGroupDeal::kMemoryBudget, 3},
        {"many groups in parts, more than the memory holds", orders, 4, 4096, 4},
        {"few groups", mixed, 3},
        {"few groups, more than the memory holds", mixed, 3, 0},
        {"few groups in parts", mixed, 3, TGroupDeal::kMemoryBudget, 2},
        {"more workers than groups", "OrderNo,qty\nA1,1\nB2,2\nA1,3\n", 5},
        {"one worker", "OrderNo,qty,notes\r\nA1,1,\"two\r\nlines\"\r\nB2,,\"\"\n", 1},
        {"lines inside a quoted field, in parts", "OrderNo,qty,notes\r\nA1,1,\"two\r\nlines\"\r\n\r\nB2,,\"\"\n"
                                                   "C3,3,\"x\ny\"\nA1,4,z\n", 2, TGroupDeal::kMemoryBudget, 3},
    };
    r.MapInFile = true;
    r.GroupFld = "orderNO";
    // The trace says how many parts the load took.
    gf().DoDebug().filename = p.dir.path() + "/trace.txt";
    gf().DoDebug().SetActive(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Data(c.content);
        p.dir.write("trace.txt", "");
        r.ThreadCount = c.threads;
        r.GroupDealMemory = c.memory;
        // Parts of a byte each at least: as many parts as asked for.
        r.LoadPartBytes = 1;
        r.LoadStreams = c.parts;
        ASSERT_EQ(StageError(), "");
        EXPECT_EQ(p.dir.read("trace.txt").find("Loaded in " + std::to_string(c.parts) + " parts at once") !=
                      std::string::npos,
                  c.parts > 1);
        const std::string t = r.TempTableName;
        const std::string all = "select * from " + t + " order by kvp_rowno";
        const Rows dealt = p.db.Rows(all);
        EXPECT_EQ(p.db.Scalar("select count(*) from " + t + " where threadorder = '-1'"), "0");
        // A worker's rows are read from its own partition of each part, no other's.
        if (c.parts > 1 && c.threads > 1) {
            const std::regex own("Scan on " + LowerCase(t) + "_[0-9]+_1( |$)");
            std::size_t scans = 0;
            for (const auto& line : p.db.Rows("explain (costs off) select * from " + t + " where threadorder = '1'")) {
                if (line.at(0).find("Scan on") == std::string::npos) continue;
                ++scans;
                EXPECT_TRUE(std::regex_search(line[0], own)) << line[0];
            }
            EXPECT_EQ(scans, c.parts);
        }
        // The same rows left to the procedure, as a table it has to number.
        p.db.Exec("comment on table " + t + " is null");
        p.db.Exec("update " + t + " set threadorder = '-1'");
        p.db.Exec("select pr_executescript_thread_new('" + t + "', 'ThreadOrder', 'orderNO', '" +
                  std::to_string(c.threads) + "')");
        EXPECT_EQ(p.db.Rows(all), dealt);
        r.DropTempTable();
        // The partitions of the parts go with the table.
        EXPECT_EQ(p.db.Scalar("select count(*) from pg_class where relname like '" + LowerCase(t) + "%'"), "0");
    }
}

// A value the server refuses in two parts of a file loaded in parts (too long for "ref",
// a column that is no field, of the width the job gives such columns): the load fails with
// the refusal that a load of the whole file meets first, and the table is left empty, as
// a failed load of the whole file leaves it.
TEST_F(StagingTest, APartThatFailsFailsTheLoadAsTheWholeFileWould) {
    std::string orders = "OrderNo,ref\n";
    for (int n = 0; n < 300; ++n)
        orders += "SO" + std::to_string(n / 5) + "," +
                  (n == 150 ? std::string("REF-TOO-LONG-1") : n == 280 ? "REF-TOO-LONG-2" : std::to_string(n)) + "\n";
    Data(orders);
    r.MapInFile = true;
    r.BindToTstruct = false;
    r.StdColWidth = 12;
    r.GroupFld = "OrderNo";
    r.LoadPartBytes = 1;
    std::vector<std::string> errors;
    for (std::size_t parts : {1, 3}) {
        r.LoadStreams = parts;
        errors.push_back(StageError());
        EXPECT_EQ(p.db.Scalar("select count(*) from " + r.TempTableName), "0") << parts;
    }
    // The record's line in the data (the header is no data line) and its column.
    EXPECT_NE(errors[0].find("value too long for type character varying(12) (line 151, column ref: "
                             "\"REF-TOO-LONG-1\")"),
              std::string::npos)
        << errors[0];
    EXPECT_EQ(errors[1], errors[0]);
}

TEST_F(StagingTest, RowsWithoutAWorkerFailTheJob) {
    r.MapInFile = true;
    r.BindToTstruct = false;
    Data("a,b\n1,2\n3,4\n");
    const std::string error = StageError();
    EXPECT_NE(error.find("Error in creating tempory table :2 staged rows of t1admin"), std::string::npos) << error;
    EXPECT_NE(error.find("have no worker: their ThreadOrder is null or outside 0 to 1 (without a group field"),
              std::string::npos)
        << error;
    EXPECT_EQ(p.db.Scalar("select count(*) from kvdatauploadjobs"), "0");

    // A project's own numbering routine that puts rows out of every worker's reach, over
    // rows the load had dealt.
    p.db.Exec("create or replace function pr_executescript_thread_new(tablename text, threadcol text, groupfield text, "
              "threadcount text) returns void "
              "language plpgsql as $$ begin execute format('update %I set %I = ''7''', lower(tablename), lower(threadcol)); end $$");
    r.GroupFld = "a";
    EXPECT_NE(StageError().find("2 staged rows of t1admin"), std::string::npos);
    EXPECT_EQ(p.db.Scalar("select count(*) from kvdatauploadjobs"), "0");
}

TEST_F(StagingTest, AJobProcedureMakesThePTableThatTheWorkersRead) {
    // The procedure keeps the rows of quantity above 1, with their place in the file.
    p.db.Exec("create function pr_keepbig(src text, dst text) returns void language plpgsql as $$ begin "
              "execute format('create table %I as select orderno, qty, kvp_rowno from %I where qty::int > 1', "
              "dst, src); end $$");
    r.MapInFile = true;
    r.ProcName = "pr_keepbig";
    r.GroupFld = "OrderNo";
    Data("OrderNo,qty\nC3,5\nA1,1\nB2,2\n");
    ASSERT_EQ(StageError(), "");
    const std::string t = r.TempTableName;
    ASSERT_EQ(t.substr(0, 2), "p_");
    EXPECT_EQ(r.Select_Script, "select kvp_rowno as kvp_impsno,orderno,qty from " + t);
    EXPECT_EQ(Upload("temptablename"), t);
    // The status columns come without defaults; the thread order is set by the numbering.
    EXPECT_EQ(p.db.Rows("select column_name, coalesce(column_default, '') from information_schema.columns where "
                        "table_name = '" + t + "' and column_name in ('kvdataimpstatus', 'threadorder') order by 1"),
              (Rows{{"kvdataimpstatus", ""}, {"threadorder", ""}}));
    EXPECT_EQ(p.db.Rows("select orderno, kvdataimpstatus is null from " + t + " order by kvp_rowno"),
              (Rows{{"C3", "t"}, {"B2", "t"}}));
    EXPECT_EQ(p.db.Scalar("select count(*) from " + t + " where threadorder in ('0', '1')"), "2");
    r.DropTempTable();
    EXPECT_EQ(p.db.Scalar("select count(*) from information_schema.tables where table_name in ('" + t + "', '" +
                          t.substr(2) + "')"),
              "0");

    // Without a group field nothing numbers the rows of the "p_" table.
    r.GroupFld.clear();
    EXPECT_NE(StageError().find("have no worker"), std::string::npos);
    r.ProcName = "pr_nosuchproc";
    EXPECT_NE(StageError().find("Error in creating tempory table :"), std::string::npos);
}

// The group and primary fields reach the workers' ORDER BY and WHERE: each must be a
// column the workers read, whatever its case, also of the table a job procedure made.
TEST_F(StagingTest, GroupAndPrimaryFieldsMustBeStagedColumns) {
    p.db.Exec("create function pr_keepall(src text, dst text) returns void language plpgsql as $$ begin "
              "execute format('create table %I as select orderno, kvp_rowno from %I', dst, src); end $$");
    struct Case {
        const char *proc, *group, *primary, *error;
    } cases[] = {
        {"", "orderno", "QTY", ""},
        {"", "notes", "customer", "The primary field \"customer\" is not a column of the staged rows"},
        {"", "ThreadOrder", "", "The group field \"ThreadOrder\" is not a column of the staged rows"},
        {"", "OrderNo x", "", "The group field \"OrderNo x\" is not allowed"},
        {"", "orderno", "qty;drop table t1", "The primary field \"qty;drop table t1\" is not allowed"},
        {"pr_keepall", "OrderNo", "", ""},
        {"pr_keepall", "OrderNo", "qty", "The primary field \"qty\" is not a column of the staged rows"},
    };
    r.MapInFile = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.proc) + "/" + c.group + "/" + c.primary);
        Data("OrderNo,qty,notes\r\nA1,1,x\r\n");
        r.ProcName = c.proc;
        r.GroupFld = c.group;
        r.PrimaryFld = c.primary;
        const std::string error = StageError();
        if (!*c.error) {
            EXPECT_EQ(error, "");
            continue;
        }
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        // The job fails before its rows are numbered for the workers.
        EXPECT_EQ(p.db.Scalar("select count(*) from " + r.TempTableName + " where coalesce(threadorder, '-1') <> '-1'"),
                  "0");
    }
}

TEST_F(StagingTest, AJobRowThatCannotBeWrittenFailsTheStagingClearly) {
    // The runner's own table holds a staging name of 63 characters; an older, narrower
    // one is named in the error.
    EXPECT_EQ(p.db.Scalar("select character_maximum_length from information_schema.columns where table_name = "
                          "'kvdatauploadjobs' and column_name = 'temptablename'"),
              "63");
    r.MapInFile = true;
    r.GroupFld = "OrderNo";
    Data("OrderNo\nA1\n");
    gf().username = "administrator";
    ASSERT_EQ(StageError(), "");
    EXPECT_EQ(Upload("temptablename"), r.TempTableName);

    p.db.Exec("delete from kvdatauploadjobs");
    p.db.Exec("alter table kvdatauploadjobs alter column temptablename type varchar(30)");
    const std::string error = StageError();
    EXPECT_NE(error.find("The job's row of KvDataUploadJobs was not written: The temptablename \"t1administrator"),
              std::string::npos)
        << error;
    EXPECT_NE(error.find("(32 characters) does not fit column temptablename of KvDataUploadJobs, which holds 30: "
                         "widen the column to 63 characters"),
              std::string::npos)
        << error;
    p.db.Exec("drop table kvdatauploadjobs");
    EXPECT_NE(StageError().find("The job's row of KvDataUploadJobs was not written: "), std::string::npos);
}

// A field's column takes any value the file holds, on Oracle as far as its longest text
// column and the loader's field of the same length go (both count bytes); a column that
// is no field keeps the width the job gives such columns.
TEST_F(StagingTest, FieldColumnsTakeAnyLengthAndOtherColumnsTheJobsWidth) {
    r.BindToTstruct = false;
    r.StdColWidth = 40;
    struct Case {
        const char *dbase, *create, *load;
    } cases[] = {
        {"postgre", "OrderNo Text , qty Text , notes Text , ref Varchar(40)", "OrderNo,qty,notes,ref"},
        {"oracle", "OrderNo Varchar2(4000) , qty Varchar2(4000) , notes NClob , ref Varchar2(40)",
         "OrderNo CHAR(4000),qty CHAR(4000),notes CHAR(4000),ref CHAR(40)"},
    };
    for (const Case& c : cases) {
        gf().dbase = c.dbase;
        std::string C, D, L;
        r.StagingColumns({"orderno", "QTY", "notes", "ref"}, C, D, L);
        EXPECT_EQ(D, c.create) << c.dbase;
        EXPECT_EQ(L, c.load) << c.dbase;
    }
    gf().dbase = "postgre";
}

TEST_F(StagingTest, OracleLoaderFilesAreWrittenAsTextAndTheLoaderIsNotRun) {
    r.MapInFile = true;
    r.HeaderRows = 0;
    r.FldSeperator = "|";
    r.ImportFile = "/data/it's.csv";
    EXPECT_EQ(r.LoaderControlText("t1admin20260102030405006", "OrderNo CHAR(12),notes CHAR(4000)"),
              "OPTIONS (SKIP=1)\r\nLOAD DATA \r\nINFILE '/data/it''s.csv'\r\nINTO TABLE t1admin20260102030405006\r\n"
              "FIELDS TERMINATED BY '|'\r\nTRAILING NULLCOLS\r\n(\r\nOrderNo CHAR(12),notes CHAR(4000)\r\n)\r\n");
    r.HeaderRows = 3;
    EXPECT_EQ(r.LoaderControlText("t", "").substr(0, 16), "OPTIONS (SKIP=3)");
    r.MapInFile = false;
    r.HeaderRows = 0;
    EXPECT_EQ(r.LoaderControlText("t", "").substr(0, 16), "OPTIONS (SKIP=0)");
    // The login names no password: the loader would ask for it.
    const std::string batch = r.LoaderBatchText("/w/temp/t.ctl");
    EXPECT_EQ(batch, "sqlldr userid=" + r.connection->ProjectName + "@" + r.connection->DbName +
                         " control='/w/temp/t.ctl' log='/w/temp/t.ctl.log'\r\n");
    EXPECT_EQ(batch.find(test::Servers().pgPassword), std::string::npos);
    EXPECT_EQ(TfmMain::GetLoaderColumnDefinition("notes", "t", 0), "notes CHAR(4000)");
    EXPECT_EQ(TfmMain::GetLoaderColumnDefinition("qty", "n", 10), "qty CHAR(10)");
    gf().dbase = "oracle";
    EXPECT_EQ(r.GetColumnDefinition("notes", "t", 0), "notes NClob");
    EXPECT_EQ(r.GetColumnDefinition("ThreadOrder", "c", 3), "ThreadOrder Varchar2(3) DEFAULT ('-1')");
    gf().dbase = "postgre";
    EXPECT_EQ(r.GetColumnDefinition("KVDataImpStatus", "c", 1000), "KVDataImpStatus Varchar(1000) DEFAULT ('To be uploaded')");
    try {
        r.RunHiddenProcess("/w/temp/t.bat");
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "The Oracle loader (sqlldr) is not available on this system: /w/temp/t.bat was "
                               "written but not run");
    }
}

// A posting that only reads its worker's rows the way the bulk posting finds them.
class ReadingPosting : public TScheduledUpload {
public:
    explicit ReadingPosting(TDBManager& dbm) : fDbm(dbm) {}
    std::string GetUserGroup(const std::string&) override { return ""; }
    void DoCSVImportJob() override {
        db::Connection& link = *fDbm.Connection->dbx;
        const std::string script =
            link.Query("select selectscript from kvdatauploadjobs where jobid = '" + ImpJobid +
                       "' and status = 'inprogress'")
                ->rows.at(0)
                .at(0)
                .value_or("");
        const int rows = link.Query(script + " Where ThreadOrder = " + QuotedStr(Start_ThreadID) + " order by kvp_impsno")
                             ->RowCount();
        Counters.InsCnt = Counters.TotCnt = rows;
    }

private:
    TDBManager& fDbm;
};

// The target t1 and its import definition "imp" with the settings given (a SET list of
// KvImportDef).
void AddReadingDefinition(test::RunnerProject& p, const std::string& definition) {
    AddOrders(p);
    p.AddDefinition("t1", "imp");
    p.db.Exec("update kvimportdef set " + definition);
}

// One run of the job loop whose workers read their rows.
int RunReadingJobs(test::RunnerProject& p) {
    TfmMain r;
    r.WorkerPath = p.dir.path() + "/prog/";
    r.CreateUpload = [](TKvProvider& kvp) { return std::make_unique<ReadingPosting>(*kvp.dbm); };
    const int rc = r.FormShow({"proj", "admin", "", ""});
    EXPECT_EQ(r.errstr, "");
    return rc;
}

int RunReadingJobs(test::RunnerProject& p, const std::string& definition) {
    AddReadingDefinition(p, definition);
    return RunReadingJobs(p);
}

std::string Remarks(const test::RunnerProject& p, const std::string& jobid) {
    return p.db.Scalar("select remarks from kvdatauploadjobs where jobid = '" + jobid + "'");
}

TEST(StagedJob, WorkersFindTheirRowsAndASuccessfulJobDropsItsStagingTable) {
    test::RunnerProject p;
    test::ScopedCurrentDir cwd{p.dir.path()};
    p.AddJob("J1", "t1", "imp", p.DataFolder(), "d.csv", 2);
    p.dir.write("in/d.csv", "a,b\r\n1,x\r\n2,y\r\n3,z\r\n1,w\r\n2,v\r\n");
    ASSERT_EQ(RunReadingJobs(p, "mapinfile = 't', bindtotstruct = 'f', groupfield = 'a'"), 0);
    EXPECT_EQ(p.Status("J1"), "Success");
    EXPECT_EQ(Remarks(p, "J1"), "Total Records:5, Inserted:5, Updated:0, Inserted with error:0, Updated with error:0");
    EXPECT_EQ(p.db.Scalar("select count(*) from information_schema.tables where table_name like 't1admin%'"), "0");
    EXPECT_TRUE(p.dir.exists("in/Success/d.csv"));
}

// A data file that opens but fails while it is read (here a folder under the file's name)
// is an I/O error: the job goes back to the queue as it was, its status empty and its
// file where it is, and the next run takes it again.
TEST(StagedJob, AFileThatFailsWhileItIsReadIsTakenAgainByTheNextRun) {
    test::RunnerProject p;
    test::ScopedCurrentDir cwd{p.dir.path()};
    AddReadingDefinition(p, "mapinfile = 't', bindtotstruct = 'f', groupfield = 'a'");
    p.AddJob("J1", "t1", "imp", p.DataFolder(), "d.csv", 1);
    fs::create_directories(p.DataFolder() + "/d.csv");
    ASSERT_EQ(RunReadingJobs(p), 0);
    EXPECT_EQ(p.Status("J1"), "");
    EXPECT_TRUE(fs::is_directory(p.DataFolder() + "/d.csv"));
    EXPECT_FALSE(p.dir.exists("in/Fail/d.csv"));
    EXPECT_NE(p.dir.read("KestoImportLog/KestoImportErrorlog.txt").find("Cannot read file \"d.csv\": I/O error 21"),
              std::string::npos);

    fs::remove(p.DataFolder() + "/d.csv");
    p.dir.write("in/d.csv", "a,b\r\n1,x\r\n");
    ASSERT_EQ(RunReadingJobs(p), 0);
    EXPECT_EQ(p.Status("J1"), "Success");
    EXPECT_TRUE(p.dir.exists("in/Success/d.csv"));
}

// A CSV beside a workbook that no job names is an old conversion: a good workbook
// replaces it, a damaged one leaves it as it was and fails its job with the reason.
TEST(StagedJob, AWorkbookIsStagedFromItsActiveSheetAndAnUnreadableOneFailsTheJob) {
    test::RunnerProject p;
    test::ScopedCurrentDir cwd{p.dir.path()};
    fs::copy_file(test::FixturePath("office/types.xlsx"), p.DataFolder() + "/Book.XLSX");
    fs::copy_file(test::FixturePath("office/bad_xml.xlsx"), p.DataFolder() + "/bad.xlsx");
    p.dir.write("in/Book.csv", "an old conversion\r\n");
    p.dir.write("in/bad.csv", "an old conversion\r\n");
    // An .xls whose formula's text result has lost its STRING record (its type changed to
    // one no reader knows).
    std::ifstream in(test::FixturePath("office/order_formulas.xls"), std::ios::binary);
    std::string book(std::istreambuf_iterator<char>(in), {});
    const std::size_t string = book.find(std::string("\x07\x02\x08\x00\x05\x00\x00PEN-X", 12));
    ASSERT_NE(string, std::string::npos);
    book[string] = '\x7F';
    p.dir.write("in/lost.xls", book);
    p.AddJob("J1", "t1", "imp", p.DataFolder(), "Book.XLSX", 2, "admin", 1);
    p.AddJob("J2", "t1", "imp", p.DataFolder(), "bad.xlsx", 1, "admin", 2);
    p.AddJob("J3", "t1", "imp", p.DataFolder(), "lost.xls", 1, "admin", 3);
    ASSERT_EQ(RunReadingJobs(p, "mapfields = 'a,b,c,d', headerrows = 1, bindtotstruct = 'f', groupfield = 'a'"), 0);
    EXPECT_EQ(p.Status("J1"), "Success");
    EXPECT_EQ(Remarks(p, "J1"), "Total Records:5, Inserted:5, Updated:0, Inserted with error:0, Updated with error:0");
    EXPECT_TRUE(p.dir.exists("in/Success/Book.XLSX"));
    EXPECT_EQ(p.dir.read("in/Success/Book.csv").substr(0, 26), "Name,Amount,Paid on,Rich n");
    EXPECT_THAT(p.Status("J2"), ::testing::StartsWith("Error-The workbook is damaged: the part "
                                                      "xl/worksheets/sheet1.xml is not well-formed XML"));
    EXPECT_TRUE(p.dir.exists("in/Fail/bad.xlsx"));
    EXPECT_EQ(p.dir.read("in/bad.csv"), "an old conversion\r\n");
    EXPECT_FALSE(p.dir.exists("in/Fail/bad.csv"));
    EXPECT_EQ(p.Status("J3"), "Error-The workbook is damaged: the text result of the formula in R2C5 is missing.");
    EXPECT_TRUE(p.dir.exists("in/Fail/lost.xls"));
    EXPECT_NE(p.dir.read("KestoImportLog/KestoImportErrorlog.txt").find("ConvertExcelToCSVFile Error : "),
              std::string::npos);
}

// A workbook job moves two files: each that cannot be moved has its own line.
TEST(StagedJob, EachFileOfAWorkbookJobThatCannotBeMovedHasItsErrorLine) {
    test::RunnerProject p;
    test::ScopedCurrentDir cwd{p.dir.path()};
    fs::copy_file(test::FixturePath("office/types.xlsx"), p.DataFolder() + "/Book.xlsx");
    p.dir.write("in/Success", "");  // a file where the folder should be: holds for root too
    p.AddJob("J1", "t1", "imp", p.DataFolder(), "Book.xlsx", 1);
    ASSERT_EQ(RunReadingJobs(p, "mapfields = 'a,b,c,d', headerrows = 1, bindtotstruct = 'f', groupfield = 'a'"), 0);
    EXPECT_EQ(p.Status("J1"), "Success");
    EXPECT_EQ(Remarks(p, "J1"), "Total Records:5, Inserted:5, Updated:0, Inserted with error:0, Updated with error:0");
    const std::string log = p.dir.read("KestoImportLog/KestoImportErrorlog.txt");
    for (const char* file : {"Book.xlsx", "Book.csv"}) {
        EXPECT_TRUE(p.dir.exists(std::string("in/") + file)) << file;
        EXPECT_THAT(log, ::testing::HasSubstr(std::string("\\uMain\\MoveImportFile -The file ") + file +
                                              " of job J1 could not be moved from "))
            << file;
    }
}

// orders.xlsx (due first) would be saved as orders.csv, the file of a job still waiting:
// the workbook job fails naming that file, both files stay, and the CSV job loads its own
// rows; a damaged workbook is refused the same way, before anything is read.
TEST(StagedJob, AWorkbookJobNeverReplacesTheFileOfAJobThatHasNotRunYet) {
    for (const char* workbook : {"types.xlsx", "bad_xml.xlsx"}) {
        SCOPED_TRACE(workbook);
        test::RunnerProject p;
        test::ScopedCurrentDir cwd{p.dir.path()};
        fs::copy_file(test::FixturePath(std::string("office/") + workbook), p.DataFolder() + "/orders.xlsx");
        const std::string orders = "a,b,c,d\r\nB-1,x,y,z\r\nB-2,x,y,z\r\n";
        p.dir.write("in/orders.csv", orders);
        p.AddJob("JA", "t1", "imp", p.DataFolder(), "orders.xlsx", 1, "admin", 1);
        p.AddJob("JB", "t1", "imp", p.DataFolder() + "/", "orders.csv", 1, "admin", 2);
        ASSERT_EQ(RunReadingJobs(p, "mapfields = 'a,b,c,d', headerrows = 1, bindtotstruct = 'f', groupfield = 'a'"), 0);
        EXPECT_THAT(p.Status("JA"), ::testing::StartsWith("Error-The workbook is not saved as "));
        EXPECT_THAT(p.Status("JA"), ::testing::HasSubstr("/in/orders.csv: that file is the data file of job JB, which has not run yet"));
        EXPECT_TRUE(p.dir.exists("in/orders.xlsx"));
        EXPECT_EQ(p.Status("JB"), "Success");
        EXPECT_EQ(Remarks(p, "JB"), "Total Records:2, Inserted:2, Updated:0, Inserted with error:0, Updated with error:0");
        EXPECT_EQ(p.dir.read("in/Success/orders.csv"), orders);
    }
}

}  // namespace
}  // namespace kv
