/*
 * Drives a TXDS that has no database driver and works on a client dataset, with its connectivity
 * answer supplied by the test. Binding fills both the client parameters and an XML params
 * document; an open then builds a key from the cache name and the parameter values and looks it up
 * in the session's lists. The position of the key numbers the result and request files in the
 * local store. Missing, damaged or mismatched entries are refreshed in place, and failures of the
 * server step are retried, logged or reported.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <vector>

#include "platform/db/ResultFile.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Stream.h"
#include "platform/ui/Dialogs.h"
#include "session/uConnect.h"
#include "session/uXDS.h"
#include "support/TempDir.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// A local data-store session: its store under "work/LDS/App", a connection record without a
// driver, and datasets whose connectivity test answers `online` unless a test sets another.
class RemoteDataset : public ::testing::Test {
protected:
    RemoteDataset() {
        fs::create_directories(dir.file("work"));
        // The store is created relative to the current directory, so the switch must come before
        // IntializeLDSObjects or the files would land outside the temporary directory.
        cwd = std::make_unique<test::ScopedCurrentDir>(dir.file("work"));
        gf.DoDebug().filename = dir.file("trace.txt");
        gf.DoDebug().Kvp_logfname = dir.file("errors.txt");
        gf.DoDebug().SetActive(true);
        gf.KvpLocalDB = true;
        gf.IntializeLDSObjects("App");
        record.ConnectionName = "proj";
        record.DbType = "postgre";
    }

    std::unique_ptr<TXDS> Dataset(const std::string& name = "xds1") {
        auto x = std::make_unique<TXDS>(name, &record, &gf);
        // The answer is read from the fixture at call time, so a test can go offline after
        // creating the dataset.
        x->InternetConnected = [this] { return online; };
        return x;
    }

    // A dataset named `cache` over "select … where a = :a and b = :b" with both bound.
    std::unique_ptr<TXDS> Bound(const std::string& cache, const std::string& a, const std::string& b) {
        auto x = Dataset();
        x->SetSqlText("select * from cust where a = :a and b = :b");
        // With this name and the two values below, the key becomes for instance cust~1~x.
        x->SetCDSName(cache);
        x->AssignParam(0, a, "n");
        x->AssignParam(1, b, "c");
        return x;
    }

    std::string Store(const std::string& name) const { return dir.file("work/LDS/App/" + name); }
    std::string Errors() const { return dir.exists("errors.txt") ? dir.read("errors.txt") : ""; }
    int Count(const std::string& text, const std::string& part) const {
        int n = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }
    // An absent file gives an empty list, so a count of 0 can mean that nothing was saved.
    TStringList ListFile(const std::string& name) const {
        TStringList list;
        if (fs::exists(Store("Local/" + name))) list.LoadFromFile(Store("Local/" + name));
        return list;
    }
    // Raw format adds no indentation or line breaks, which lets the tests compare the document as
    // one exact string.
    static std::string Xml(const pugi::xml_node& node) {
        std::ostringstream out;
        node.print(out, "", pugi::format_raw);
        return out.str();
    }
    // One text column v with one row is enough to tell results apart by their single value.
    static db::Result Rows(const std::string& value) {
        db::Result r;
        r.columns = {{"v", db::ColumnType::Text, 10}};
        r.rows = {{value}};
        return r;
    }

    test::TempDir dir;
    // Declared after dir and so destroyed before it: the old current directory is restored before
    // the temporary one is removed.
    std::unique_ptr<test::ScopedCurrentDir> cwd;
    TGeneralFunctions gf;
    TConnection record;
    bool online = true;
};

// ---- Binding

TEST_F(RemoteDataset, SessionsWithoutADriverGetTheRemoteSetOnlyWhenRemoteOrLocal) {
    // Without a driver, either flag alone is enough to get the client dataset; with neither there
    // is nothing to bind to and the constructor throws.
    struct Case {
        bool local, remote, binds;
    } cases[] = {{true, false, true}, {false, true, true}, {false, false, false}};
    for (const Case& c : cases) {
        gf.KvpLocalDB = c.local;
        gf.RemoteLogin = c.remote;
        if (!c.binds) {
            EXPECT_THROW(TXDS("xds1", &record, &gf), Exception);
            continue;
        }
        TXDS x("xds1", &record, &gf);
        EXPECT_TRUE(x.buffered());
        EXPECT_EQ(x.CDSName, "CDS__xds1");
        EXPECT_EQ(Xml(x.pnode), "<params/>");
        x.SetSqlText("select 1 as v");
        EXPECT_EQ(x.CDS->Sql(), "select 1 as v");
        TStringList lines;
        lines.SetText("select 2\nas v");
        x.SetSQL(lines);
        EXPECT_EQ(x.SqlText(), lines.Text()) << "the line form is not dropped";
    }
}

TEST_F(RemoteDataset, ABufferedDatasetOfALocalSessionOpensFromTheStore) {
    // Having a driver does not keep a buffered dataset out of the store while the session is
    // local. The statement has no parameters, so the key is the bare cache name.
    record.Driver = "dbx";
    TXDS x("xds1", &record, &gf);
    x.Setbuffered(true);
    x.InternetConnected = [] { return true; };
    x.CDS->SetSql("select 1");
    x.SetCDSName("one");
    x.open();
    EXPECT_EQ(gf.localDataSetNames.Items(), std::vector<std::string>{"one"});
}

TEST_F(RemoteDataset, ARemoteConnectRecordOfALocalSessionIsBoundAndCloseKeepsTheRows) {
    // The configuration names a driver, yet RemoteConnect leaves the record's Driver empty, and
    // that emptiness is what makes the dataset below a remote one.
    dir.write("work/kvapps.xml", "<connections><proj><db>postgresql</db><driver>dbx</driver></proj></connections>");
    TPConnect reg;
    reg.KvpLocalDB = true;
    reg.RemoteConnect("proj");
    ASSERT_EQ(reg.Connection->Driver, "");
    TXDS x("xds1", reg.Connection, &gf);
    // The rows are placed by hand, so their survival after close() does not depend on an open.
    x.CDS->SetResult(Rows("kept"));
    x.SetCDSName("cust");
    x.close();
    EXPECT_EQ(x.CDSName, "");
    EXPECT_EQ(x.fieldbyname("v")->value, "kept");
    // Reading a field works without a driver, but writing through it and calling a stored
    // procedure are refused.
    EXPECT_THROW(x.fieldbyname("v")->XSetValue("v", "x"), Exception);
    EXPECT_THROW(x.StoredProcExec("p", "", ""), Exception);
}

// ---- Parameters

TEST_F(RemoteDataset, BindingWritesTheDocumentInFirstBindingOrderAndClosesOnChangedValues) {
    auto x = Dataset();
    x->SetSqlText("select * from t where a = :a and d = :d and c = :c");
    // Parameters are bound in the order 2, 0, 1. The document keeps that order, while the element
    // names carry the position in the statement, so a reader must match by name and not by place.
    x->AssignParam(2, "x", "C");
    x->AssignParam(0, "5", "n");
    x->AssignParam(1, "05/03/2024 14:07:09", "d");
    EXPECT_EQ(Xml(x->pnode), "<params><p2 type=\"c\">x</p2><p0 type=\"n\">5</p0>"
                             "<p1 type=\"d\">05/03/2024 14:07:09</p1></params>");
    EXPECT_EQ(x->parambyname("a")->value, "5");

    // Numbers are compared by value, so 5.0 equals the bound 5 and keeps the rows, while 6 closes.
    // A changed date does not close. The cases share one dataset, so each is compared with what
    // the earlier ones bound.
    struct Case {
        int no;
        std::string value, type;
        bool closes;
    } cases[] = {{1, "06/03/2024", "d", false}, {0, "5.0", "n", false}, {0, "6", "n", true},
                 {2, "x", "c", false},          {2, "y", "c", true}};
    for (const Case& c : cases) {
        // A closing case drops the rows, so each case starts with a fresh result.
        x->CDS->SetResult(Rows("r"));
        x->AssignParam(c.no, c.value, c.type);
        EXPECT_EQ(x->Active(), !c.closes) << c.no << " " << c.value;
    }
}

TEST_F(RemoteDataset, UnreadableNumbersAndDatesBindZeroAndTheFirstOf1900WithOneErrorLine) {
    auto x = Dataset();
    x->SetSqlText("select * from t where a = :a and d = :d");
    x->AssignParam(0, "abc", "n");
    // February has no 31st day, so a well-formed text can still be unreadable as a date. It falls
    // back to 01/01/1900 just as the bad number falls back to 0, with one log line for each.
    x->AssignParam(1, "31/02/2024", "d");
    EXPECT_EQ(Xml(x->pnode), "<params><p0 type=\"n\">0</p0><p1 type=\"d\">01/01/1900</p1></params>");
    EXPECT_EQ(Count(Errors(), "\\uXDS\\RAssignParam - "), 2);
}

TEST_F(RemoteDataset, ParameterValuesTakeTheirLetterFromTheClientDatasetsParameter) {
    auto x = Dataset();
    x->SetSqlText("select :n, :d, :b, :t, :c");
    // These values go straight to the client dataset, past AssignParam, so the document knows
    // nothing of them until AssignCdsParamsToParamsNode derives the letters from the value types.
    x->CDS->SetParam(0, db::Value::Number(1));
    x->CDS->SetParam(1, db::Value::Date({2024, 3, 5, 0, 0, 0, 0}));
    x->CDS->SetParam(2, db::Value::Blob("\x01\x02"));
    x->CDS->SetParam(3, db::Value::Memo("long"));
    x->CDS->SetParam(4, db::Value::Text("t"));
    // Set for the blob and memo values, which enter the document as Base64: the bytes 1 and 2
    // become AQI= and "long" becomes bG9uZw==. The client parameters keep the raw content.
    x->bIsLOBField = true;
    x->AssignCdsParamsToParamsNode();
    EXPECT_EQ(Xml(x->pnode), "<params><p0 type=\"n\">1</p0><p1 type=\"d\">05/03/2024</p1><p2 type=\"b\">AQI=</p2>"
                             "<p3 type=\"t\">bG9uZw==</p3><p4 type=\"c\">t</p4></params>");
    EXPECT_EQ(x->CDS->ParamValue(2).text(), "\x01\x02") << "the blob keeps its bytes";

    // The decimal comma is not accepted: the text binds 0 and logs a line, whereas 2.5 below binds
    // as it stands. Writing through the parameter updates the document as well.
    x->parambyname("n")->XSetValue("n", "2,5");
    x->parambyname("c")->XSetValue("c", "u");
    EXPECT_EQ(x->pnode.child("p0").text().get(), std::string("0"));
    EXPECT_EQ(Count(Errors(), "\\uXDS\\RAssignParam - "), 1);
    x->parambyname("n")->XSetValue("n", "2.5");
    EXPECT_EQ(x->parambyname("n")->value, "2.5");
    EXPECT_EQ(x->pnode.child("p0").text().get(), std::string("2.5"));
    EXPECT_EQ(x->pnode.child("p4").text().get(), std::string("u"));
}

// ---- Open and the local data store

TEST_F(RemoteDataset, KeysThatMustNotBeCachedStoreNothing) {
    // Each case blocks caching in its own way: the _nolds ending, an empty name, the session
    // switch, and a line break, which would split one key over two lines of the saved lists.
    struct Case {
        std::string cache;
        bool noLds;
    } cases[] = {{"cust_nolds", false}, {"", false}, {"cust", true}, {"two\nlines", false}};
    for (const Case& c : cases) {
        gf.EnableNoLds = c.noLds;
        Bound(c.cache, "1", "x")->open();
        EXPECT_EQ(gf.localDataSetNames.Count(), 0) << c.cache;
    }
    EXPECT_FALSE(fs::exists(Store("Download/LDS_0.LDS")));
    // With an empty cache name the key is built from the default name CDS__ plus the dataset name.
    EXPECT_NE(Errors().find("DSName CDS__xds1~1~x"), std::string::npos);
}

TEST_F(RemoteDataset, AnOpenClearsTheClientDatasetsFilter) {
    auto x = Bound("cust_nolds", "1", "x");
    db::Result rows = Rows("a");
    rows.rows.push_back({"b"});
    x->CDS->SetResult(rows);
    x->CDS->SetFilter([](const auto& row) { return row[0] == "b"; });
    // The filter hides one of the two rows here, so the count of 2 after the open proves that it
    // was removed.
    ASSERT_EQ(x->CDS->RecordCount(), 1);
    x->open();
    EXPECT_EQ(x->CDS->RecordCount(), 2);
}

TEST_F(RemoteDataset, EntriesAreKeyedByCacheNameAndExactParameterValues) {
    // Four opens give three entries: the repeated one is found again, and x and X count as
    // different because values are compared exactly.
    Bound("cust", "1", "x")->open();
    Bound("cust", "1", "x")->open();
    Bound("cust", "1", "X")->open();
    Bound("cust", "2", "x")->open();
    const std::vector<std::string> keys{"cust~1~x", "cust~1~X", "cust~2~x"};
    EXPECT_EQ(gf.localDataSetNames.Items(), keys);
    EXPECT_EQ(ListFile("LocalDataSets.LDS").Items(), keys);
    EXPECT_EQ(ListFile("LocalDataSetsDTime.LDS").Count(), 3);
    // File numbers are list positions from 0, so the third key owns LDS_2. The two lists must
    // therefore keep the same order, and an entry must not move while its files exist.
    EXPECT_TRUE(fs::exists(Store("Download/LDS_2.LDS")));
    EXPECT_EQ(dir.read("work/LDS/App/ATSCDSRequest/LDS_0.LDS"), "\r\n");
    // The second open found a request file holding only a line break and refreshed entry 0.
    EXPECT_EQ(Count(Errors(), "Error CompareLDSRequest (LDSFile : " + Store("ATSCDSRequest/LDS_0.LDS") + ")"), 1);
    EXPECT_EQ(Count(Errors(), "LDS FileName [FileNot Found Block] " + Store("Download/LDS_0.LDS")), 1);
}

TEST_F(RemoteDataset, AListedEntryWithoutItsFileIsRefreshedInPlace) {
    // The key is listed second with no file behind it, so the refresh must write LDS_1 and leave
    // the first entry alone.
    gf.localDataSetNames.SetText("other\r\ncust~1~x\r\n");
    gf.LocalDataSetNamesWithDTime.SetText("other$$01/01/2000\r\ncust~1~x$$01/01/2000\r\n");
    // A fixed clock makes the new time stamp comparable as text; the part after $$ is the time of
    // the last refresh.
    gf.Clock = [] { return EncodeDate(2024, 3, 5) + EncodeTime(10, 0, 0, 0); };
    Bound("cust", "1", "x")->open();
    EXPECT_EQ(gf.localDataSetNames.Count(), 2);
    EXPECT_EQ(gf.LocalDataSetNamesWithDTime[1], "cust~1~x$$05/03/2024 10:00:00");
    EXPECT_EQ(gf.LocalDataSetNamesWithDTime[0], "other$$01/01/2000");
    EXPECT_TRUE(fs::exists(Store("Download/LDS_1.LDS")));
    EXPECT_FALSE(fs::exists(Store("Download/LDS_0.LDS")));
}

TEST_F(RemoteDataset, AMatchingCachedFileIsLoadedAndADeliveredOneReplacesItFirst) {
    gf.localDataSetNames.SetText("cust~1~x\r\n");
    gf.LocalDataSetNamesWithDTime.SetText("cust~1~x$$01/01/2000\r\n");
    db::SaveResultFile(Rows("old"), Store("Download/LDS_0.LDS"));
    // A delivered file takes the place of the cached one before loading, so the row reads
    // "delivered" and the delivery folder is left empty.
    db::SaveResultFile(Rows("delivered"), Store("ATSCDSDownload/LDS_0.LDS"));
    // The cached file is used only if this stored request agrees with the dataset in statement,
    // parameter types and values.
    dir.write("work/LDS/App/ATSCDSRequest/LDS_0.LDS",
              "<request><sql>select * from cust where a = :a and b = :b</sql>"
              "<params><p0 type=\"n\">1</p0><p1 type=\"c\">x</p1></params></request>");
    auto x = Bound("cust", "1", "x");
    x->open();
    EXPECT_EQ(x->fieldbyname("v")->value, "delivered");
    EXPECT_FALSE(fs::exists(Store("ATSCDSDownload/LDS_0.LDS")));
    EXPECT_NE(Errors().find("Calling CDSLoadFromFile ends"), std::string::npos);

    // Another parameter value is a mismatch of the request: the entry's file is refreshed.
    x->AssignParam(1, "y", "c");
    EXPECT_FALSE(x->CompareLDSRequest(Store("ATSCDSRequest/LDS_0.LDS")));
    EXPECT_NE(Errors().find("Mismatch LDS found"), std::string::npos);
}

TEST_F(RemoteDataset, ADamagedCachedFileIsRefreshedUnderTheSameIndex) {
    gf.localDataSetNames.SetText("cust~1~x\r\n");
    gf.LocalDataSetNamesWithDTime.SetText("cust~1~x$$01/01/2000\r\n");
    // The entry is listed and its file exists, but loading fails. The error is logged and the file
    // is rewritten instead of the open failing.
    dir.write("work/LDS/App/Download/LDS_0.LDS", "{not a result");
    Bound("cust", "1", "x")->open();
    EXPECT_NE(Errors().find("ropen : Error while loading LDSFile : " + Store("Download/LDS_0.LDS") + "."),
              std::string::npos);
    EXPECT_EQ(gf.localDataSetNames.Count(), 1);
    // Loading the damaged text would throw, so a clean load shows that a valid result was written
    // over it.
    EXPECT_NO_THROW(db::LoadResultFile(Store("Download/LDS_0.LDS")));
}

// ---- The server step

TEST_F(RemoteDataset, OfflineDirectSaveFailsTheOpenAndStoresNothing) {
    online = false;
    Bound("cust", "1", "x")->open();  // queries alone need no connection
    gf.IsLDSDirectSave = true;
    auto x = Bound("cust", "2", "x");
    try {
        x->open();
        FAIL() << "an offline direct-save session must not open";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Network connection failed. Please check your network connection.");
    }
    // The one entry comes from the first open; the failed open must leave no key behind, since a
    // listed key stands for a stored result.
    EXPECT_EQ(gf.localDataSetNames.Count(), 1);
}

TEST_F(RemoteDataset, ListedFailuresAreTriedThreeTimesMoreAndOthersOnce) {
    gf.bIsKvFast = true;
    auto x = Dataset();
    struct Case {
        std::string message;
        // The first try is counted too: a failure on the retry list gives 1 + 3 = 4 attempts, any
        // other gives 1.
        int attempts;
    } cases[] = {{"The operation timed out", 4}, {"Invalid class typecast", 4}, {"Disk full", 1}};
    for (const Case& c : cases) {
        int attempts = 0;
        // The return type is spelled out because a body that only throws would be deduced as void
        // and could not be stored as a function returning bool.
        x->InternetConnected = [&]() -> bool {
            ++attempts;
            throw Exception(c.message);
        };
        EXPECT_THROW(x->GetDataFromServer(), Exception);
        EXPECT_EQ(attempts, c.attempts) << c.message;
        // The retry count lives on the dataset, which the cases share, so it goes back to 0 to
        // give the next case its full number of tries.
        x->GetDataRetries = 0;
    }
}

TEST_F(RemoteDataset, BeingOfflineEndsAnOpenQuietlyWithOneWarning) {
    std::vector<std::string> messages;
    auto previous = ui::SetMessageSink([&](const std::string& text) { messages.push_back(text); });
    gf.IsLDSDirectSave = true;
    gf.bShow_OFFLINE_Msg = true;
    int calls = 0;
    auto x = Bound("cust", "1", "x");
    // Every server attempt times out; the question that follows finds the machine offline.
    x->InternetConnected = [&]() -> bool {
        // Calls 1 to 4 are the server attempts and fail; call 5 is the follow-up question and
        // answers offline. The second open repeats this with calls 6 to 10, so the pattern relies
        // on exactly five calls per open.
        if (++calls % 5 != 0) throw Exception("The operation timed out");
        return false;
    };
    EXPECT_NO_THROW(x->open());
    EXPECT_NO_THROW(x->open());
    // The sink refers to the local list of messages, so it must be replaced before this test
    // returns.
    ui::SetMessageSink(previous);
    EXPECT_EQ(messages, std::vector<std::string>{"This operation / request needs internet connectivity ,Please "
                                                 "check your network connection."});
    // Showing the warning clears the flag, which is why two failed opens give one message but two
    // log lines.
    EXPECT_FALSE(gf.bShow_OFFLINE_Msg);
    EXPECT_EQ(Count(Errors(), "Error in ropen The operation timed out"), 2);
}

// ---- Statements

TEST_F(RemoteDataset, StatementsArePlacedAsTheCommandTextPerDatabaseKind) {
    // Only the kind spelled "postgre" keeps placeholders and binds the values. The other two,
    // "postgresql" included, write them into the statement, numbers bare and texts in quotes.
    struct Case {
        std::string kind, insert, update;
    } cases[] = {
        {"postgre", "insert into t (a,b) values (:a,:b)", "update t set a= :a,b=:b where id=5"},
        {"mysql", "insert into t (a,b) values (2.5,'x')", "update t set a=2.5,b='x' where id=5"},
        {"postgresql", "insert into t (a,b) values (2.5,'x')", "update t set a=2.5,b='x' where id=5"},
    };
    for (const Case& c : cases) {
        record.DbType = c.kind;
        auto x = Dataset();
        x->Submit("a", "2.5", "n");
        x->Submit("b", "x", "c");
        x->insert("t");
        EXPECT_EQ(x->SqlText(), c.insert);
        if (c.kind == "postgre") {
            EXPECT_EQ(x->parambyname("a")->value, "2.5");
            EXPECT_EQ(x->parambyname("b")->value, "x");
        }
        // The fields are submitted again because a statement uses up the submitted list.
        x->Submit("a", "2.5", "n");
        x->Submit("b", "x", "c");
        x->update("t", "id=5");
        EXPECT_EQ(x->SqlText(), c.update);
        // An empty condition drops the where clause altogether, so the statement covers the whole
        // table.
        x->DeleteRecord("t", "");
        EXPECT_EQ(x->SqlText(), "delete from t");
        // No row arrives, so the answer is false, yet the query stays in place as the current
        // statement.
        EXPECT_FALSE(x->FindRecord("t", "id=5"));
        EXPECT_EQ(x->SqlText(), "select * from t where id=5");
        // With no submitted fields the insert does nothing and the previous statement remains.
        x->insert("t");  // nothing submitted
        EXPECT_EQ(x->SqlText(), "select * from t where id=5");
    }
}

TEST_F(RemoteDataset, DirectSaveStatementsNeedTheConnection) {
    gf.IsLDSDirectSave = true;
    online = false;
    auto x = Dataset();
    x->Submit("a", "1", "n");
    // A direct-save session asks for the connection as part of the insert, so going offline
    // surfaces here and not at some later step.
    EXPECT_THROW(x->insert("t"), Exception);
    x->SetSqlText("delete from t");
    EXPECT_THROW(x->execsql(), Exception);
    EXPECT_NE(Errors().find("\\uXDS\\rexec - Network connection failed."), std::string::npos);
    online = true;
    EXPECT_NO_THROW(x->execsql());
}

// ---- Memo, stream and blob columns

TEST_F(RemoteDataset, WritesEmptyTheDocumentAndRunWithTheLongValueFlagSet) {
    gf.lowercase_tablenames = true;
    // Direct save makes each write ask for the connection, which gives the callback below a moment
    // to look at the flag while the statement runs.
    gf.IsLDSDirectSave = true;
    auto x = Dataset();
    std::vector<bool> flagDuringRun;
    x->InternetConnected = [&] {
        flagDuringRun.push_back(x->bIsLOBField);
        return online;
    };
    // The explicit length of 8 is needed because the text contains zero bytes. The memo is
    // decoded, trimmed of its space and line break, and bound as the two UTF-8 bytes of é.
    dir.write("memo.txt", std::string("\xFF\xFE \0\xE9\0\n\0", 8));  // UTF-16: " é\n"
    x->SetSqlText("select :p");
    // Puts an entry into the document first, so that finding it empty after the memo write means
    // something.
    x->AssignParam(0, "1", "c");
    x->WriteMemo("m", "T", "id=1", dir.file("memo.txt"));
    EXPECT_EQ(x->SqlText(), "UPDATE T SET m = :MemoParam WHERE id=1");
    EXPECT_EQ(x->CDS->ParamValue(0).text(), "\xC3\xA9");
    EXPECT_EQ(x->CDS->ParamValue(0).type(), db::Value::Type::Memo);
    EXPECT_FALSE(x->pnode.first_child());

    TStringStream stm;
    stm.Write("bytes");
    // The stream write lower-cases the table name under lowercase_tablenames, while the memo write
    // above leaves it as given.
    x->WriteStream("m", "T", "id=1", stm, true);
    EXPECT_EQ(x->SqlText(), "UPDATE t SET m = :MemoParam WHERE id=1");
    EXPECT_EQ(flagDuringRun, (std::vector<bool>{true, true}));

    online = false;
    dir.write("blob.bin", "b");
    EXPECT_THROW(x->WriteBlob("m", "T", "id=1", dir.file("blob.bin")), Exception);
    // The flag is cleared even when the write throws; left set, it would carry over to the
    // statements that follow.
    EXPECT_FALSE(x->bIsLOBField);
}

TEST_F(RemoteDataset, ReadsTakeTheClientDatasetsColumn) {
    auto x = Dataset();
    x->CDS->SetResult(Rows("  raw \n"));
    // Memo and blob files receive the column unchanged, without a byte order mark or trimming;
    // only the stream read trims. The table name passed to it does not matter, as the value comes
    // from the rows already held.
    x->ReadMemo("v", dir.file("memo.txt"));
    x->ReadBlob("v", dir.file("blob.bin"));
    TStringStream stm;
    x->ReadStream("v", "other", stm);
    EXPECT_EQ(dir.read("memo.txt"), "  raw \n");
    EXPECT_EQ(dir.read("blob.bin"), "  raw \n");
    EXPECT_EQ(stm.DataString(), "raw");
}

}  // namespace
}  // namespace kv
