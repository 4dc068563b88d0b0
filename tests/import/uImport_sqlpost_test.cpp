// Posting SQL results, report rows and variable rows on a PostgreSQL project into "ord"
// (header ordno, grid of ordqty): groups, the task form with its source record and its
// named post, the report files, the stop and raise rules inside a caller's transaction,
// and the transaction engine's own SQL post through the import engine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/DbCallFixtures.h"
#include "import/uImport.h"
#include "import/uImportSqlPost.h"
#include "platform/rtl/Text.h"
#include "platform/ui/Dialogs.h"
#include "support/Deadlock.h"

namespace kv {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using test::Server;

constexpr char kRows[] = "select * from (values ('A', 1), ('A', 2), ('B', 3)) t(ordno, ordqty)";

class ImportSqlPost : public ::testing::Test, public test::EngineProject {
protected:
    explicit ImportSqlPost(Server server = Server::PostgreSQL) : EngineProject(server) {
        dbm->gf->connectionname = "proj";
        dbm->gf->SessionId = "77";
        Save("ord", "", "", "", test::Field("docdate", "Date", "To be entered", "<a9>True</a9><a15>True</a15>"));
        Loadable("ord");
        Exec("alter table ord add mapname varchar(20), add username varchar(50), add modifiedon timestamp, "
             "add docdate date");
    }

    std::unique_ptr<TImport> NewImport(const std::string& map = "ordno=ordno\nordqty=ordqty") {
        auto imp = std::make_unique<TImport>(store.get());
        imp->CSFList.SetText(map);
        return imp;
    }
    // The source form of a task post: the engine of "src", its record id and its values.
    std::unique_ptr<TDbCall> Source(TRecordId savedId) {
        if (!store->TableFound("src")) Save("src");
        auto src = Engine("src");
        src->StoreData->LastSavedRecordId = savedId;
        src->Validate->Parser->RegisterVar("wanted", 'c', "B");
        return src;
    }
    std::unique_ptr<TImport> TaskImport(TDbCall& src, const std::string& name = "post1") {
        auto imp = NewImport("");
        imp->AsUserDefinedTask = imp->actSqlpost = true;
        imp->MainValidate = src.Validate;
        imp->PrimaryId = src.StoreData->LastSavedRecordId;
        imp->SQLName = name;
        return imp;
    }
    std::vector<std::string> Lines(const std::string& file) const {
        std::vector<std::string> lines;
        std::string text = dir.read(file);
        for (std::size_t at; (at = text.find("\r\n")) != std::string::npos; text.erase(0, at + 2))
            lines.push_back(text.substr(0, at));
        return lines;
    }
    std::string Orders() const { return Scalar("select coalesce(string_agg(ordno, ',' order by ordno), '') from ord"); }
    // Each order with its grid rows' numbers and quantities.
    std::string Rows() const {
        return Scalar("select string_agg(o.ordno || ':' || d.orddtlrow || '=' || d.ordqty::int, ',' "
                      "order by o.ordno, d.orddtlrow) from ord o join orddtl d on d.ordid = o.ordid");
    }
    static std::vector<std::string> Counts(const std::string& source, int rows, int imported, int updated,
                                           int failed) {
        return {"Summary", std::string(15, '-'), "No of Records from " + source + " : " + IntToStr(rows),
                "No of Records imported : " + IntToStr(imported), "No of Records Updated : " + IntToStr(updated),
                "No of Records not imported : " + IntToStr(failed)};
    }
};

TEST_F(ImportSqlPost, EqualGroupValuesFormOneTransactionWithGridRowsFromOne) {
    auto imp = NewImport();
    imp->ReadFromSqlResult(kRows, "ord", "ordno", "", "hline");
    EXPECT_EQ(Rows(), "A:1=1,A:2=2,B:1=3");
    EXPECT_EQ(imp->taskname, "sqlpost");
    EXPECT_EQ(imp->sqlpostkeyfld, "ordno");
    EXPECT_EQ(Lines("ordpost_77.txt"), Counts("SQL Result", 3, 2, 0, 0));
    EXPECT_NE(TraceOrder({"Reading row - 3", "Groupfield = B", "ordqty[row 1]=3"}).back(), -1);

    // Without a group field every row is a transaction; the map's row part is traced.
    Exec("delete from ord; delete from orddtl");
    auto single = NewImport("ordno=ordno\nordqty,4=ordqty");
    single->ReadFromSqlResult(kRows + std::string(" where ordqty > 1"), "ord", "", "", "");
    EXPECT_EQ(Rows(), "A:1=2,B:1=3");
    EXPECT_THAT(Trace(), HasSubstr("ordqty[row 4]=3"));
}

TEST_F(ImportSqlPost, AResultWithoutRowsPostsNothingAndCountsZeros) {
    auto imp = NewImport();
    imp->ReadFromSqlResult("select 'x' as ordno, 1 as ordqty where false", "ord", "ordno", "", "");
    EXPECT_EQ(Count("ord"), 0);
    EXPECT_THAT(Trace(), HasSubstr("SQL defined in SQLPost function not fetched any record for posting"));
    EXPECT_EQ(Lines("ordpost_77.txt"), Counts("SQL Result", 0, 0, 0, 0));
}

TEST_F(ImportSqlPost, AScheduledPostAppendsToTheAutologAndCreatesItsFolder) {
    for (const std::string action : {"first", "second"}) {
        auto imp = NewImport();
        imp->isScheduled = true;
        imp->schActName = action;
        // The second run finds the first one's records by their number.
        imp->ReadFromSqlResult(kRows, "ord", "ordno", action == "first" ? "" : "ordno", "");
    }
    const std::vector<std::string> lines = Lines("KveLog/autolog.txt");
    ASSERT_EQ(lines.size(), 22u) << dir.read("KveLog/autolog.txt");
    for (int run = 0; run < 2; ++run) {
        const auto at = lines.begin() + run * 11;
        EXPECT_EQ(at[0], "");
        EXPECT_EQ(at[1], "");
        EXPECT_FALSE(at[2].empty());
        EXPECT_EQ(at[3], std::string("Executing the action ") + (run ? "second" : "first") + " from scheduler");
        EXPECT_EQ(at[4], std::string(56, '='));
        EXPECT_EQ(std::vector<std::string>(at + 5, at + 11), Counts("SQL Result", 3, run ? 0 : 2, run ? 2 : 0, 0)) << run;
    }
    EXPECT_FALSE(dir.exists("ordpost_77.txt"));
}

TEST_F(ImportSqlPost, ATaskPostTakesItsParametersFromTheFormAndMarksWhatItStores) {
    auto src = Source(500);
    auto imp = TaskImport(*src);
    imp->ReadFromSqlResult(std::string(kRows) + " where ordno <> :wanted", "ord", "ordno", "", "");
    EXPECT_EQ(Rows(), "A:1=1,A:2=2");
    // The map was rebuilt from the result's columns.
    EXPECT_THAT(imp->CSFList.Items(), ElementsAre("ordno=ordno", "ordqty=ordqty"));
    EXPECT_EQ(Scalar("select sourceid || ':' || mapname from ord"), "500:post1");
    EXPECT_EQ(Scalar("select paramdetails from importdatadetails"), "wanted=B,");
    const std::vector<std::string> lines = Lines("ordpost_77.txt");
    EXPECT_THAT(lines, ::testing::Contains("Executing from SQLPost."));

    // A post without a name or without a source record leaves the marks empty.
    Exec("delete from ord; delete from orddtl");
    auto unnamed = TaskImport(*src, "");
    unnamed->ReadFromSqlResult(std::string(kRows) + " where ordno = :wanted", "ord", "ordno", "", "");
    EXPECT_EQ(Scalar("select coalesce(sourceid::text, '') || ':' || coalesce(mapname, '') from ord"), "0:");
}

TEST_F(ImportSqlPost, ASecondRunDeletesWhatVanishedAndACancelledSourceCancelsTheRestAndPostsNothing) {
    auto src = Source(500);
    TaskImport(*src)->ReadFromSqlResult(kRows, "ord", "ordno", "ordno", "");
    ASSERT_EQ(Orders(), "A,B");

    TaskImport(*src)->ReadFromSqlResult(std::string(kRows) + " where ordno = 'B'", "ord", "ordno", "ordno", "");
    EXPECT_EQ(Orders(), "B");

    src->StoreData->CancelledTrans = true;
    src->StoreData->CancelRemarks = "source cancelled";
    auto cancelling = TaskImport(*src);
    cancelling->ReadFromSqlResult(kRows, "ord", "ordno", "ordno", "");
    EXPECT_EQ(Scalar("select string_agg(ordno || ':' || cancel || ':' || coalesce(cancelremarks, ''), ',') from ord"),
              "B:T:source cancelled");
    EXPECT_EQ(cancelling->curLine, 0);
}

// Inside a caller's transaction a failing row is reported and passed over, or with
// breakonerror raised with the engine's error; the reader rolls back nothing of the caller's.
TEST_F(ImportSqlPost, InsideACallersTransactionBreakOnErrorDecidesBetweenGoingOnAndRaising) {
    const std::string sql = "select * from (values ('A', 1), ('', 2), ('C', 3)) t(ordno, ordqty)";
    for (const bool breakonerror : {false, true}) {
        auto src = Source(0);
        auto imp = TaskImport(*src);
        imp->breakonerror = breakonerror;
        imp->isScheduled = true;
        Begin();
        const std::string raised = test::ErrorOf([&] { imp->ReadFromSqlResult(sql, "ord", "", "", ""); });
        EXPECT_TRUE(dbm->InTransaction());
        Commit();
        if (breakonerror) {
            EXPECT_FALSE(raised.empty());
            EXPECT_THAT(ErrorLog(), HasSubstr("\\uImport\\ReadFromSqlResult - " + raised));
            EXPECT_EQ(Orders(), "A");
        } else {
            EXPECT_EQ(raised, "");
            EXPECT_EQ(Orders(), "A,C");
            EXPECT_EQ(imp->errLine, 1);
        }
        Exec("delete from ord; delete from orddtl");
    }
}

TEST_F(ImportSqlPost, AFailingSqlOrAMissingColumnIsLoggedAndRaisedOnlyInsideACallersTransaction) {
    struct Case {
        std::string sql, map, error;
    } cases[] = {
        {"select * from nosuchtable", "ordno=ordno", "nosuchtable"},
        {kRows, "ordno=ordno\nordqty=qty", "The SQL result has no column \"qty\""},
    };
    for (const Case& c : cases) {
        auto outside = NewImport(c.map);
        EXPECT_EQ(test::ErrorOf([&] { outside->ReadFromSqlResult(c.sql, "ord", "", "", ""); }), "") << c.sql;
        EXPECT_THAT(ErrorLog(), HasSubstr("\\uImport\\ReadFromSqlResult - ")) << c.sql;
        EXPECT_THAT(ErrorLog(), HasSubstr(c.error)) << c.sql;

        auto src = Source(0);
        auto task = TaskImport(*src);
        task->DOSQLMapFields = false;
        task->CSFList.SetText(c.map);
        Begin();
        EXPECT_THAT(test::ErrorOf([&] { task->ReadFromSqlResult(c.sql, "ord", "", "", ""); }), HasSubstr(c.error))
            << c.sql;
        RollBack();
    }
    EXPECT_EQ(Count("ord"), 0);
}

class ImportSqlPostOn : public ImportSqlPost, public ::testing::WithParamInterface<Server> {
protected:
    ImportSqlPostOn() : ImportSqlPost(GetParam()) {}
};

// A removal refused half-way is taken back whole: the header a foreign key holds keeps its
// lines, whether the source saves in a transaction of the caller's or in none. The failure
// is logged and ends the removals; the rows of the post are stored all the same.
TEST_P(ImportSqlPostOn, ARemovalRefusedAtItsHeaderKeepsItsLines) {
    const std::string rows = "select 'A' as ordno, 1 as ordqty union all select 'A', 2 union all select 'B', 3";
    Exec("alter table ord add primary key (ordid)");
    Exec("create table hold (ordid numeric(16), foreign key (ordid) references ord (ordid))");
    for (const bool inCallers : {false, true}) {
        SCOPED_TRACE(inCallers ? "in the caller's transaction" : "in none");
        Exec("delete from hold");
        Exec("delete from orddtl");
        Exec("delete from ord");
        auto src = Source(500);
        TaskImport(*src)->ReadFromSqlResult(rows, "ord", "ordno", "ordno", "");
        ASSERT_EQ(Count("orddtl"), 3);
        Exec("insert into hold select ordid from ord where ordno = 'A'");
        if (inCallers) Begin();
        TaskImport(*src)->ReadFromSqlResult("select * from (" + rows + ") r where ordno = 'B'", "ord", "ordno",
                                            "ordno", "");
        if (inCallers) Commit();
        EXPECT_EQ(Count("ord"), 2);
        EXPECT_EQ(Count("orddtl"), 3);
        EXPECT_THAT(ErrorLog(), HasSubstr("\\uImport\\RemoveDeletedRows - "));
    }
}

// A removal that loses the caller's whole transaction (MariaDB: a deadlock's victim;
// PostgreSQL: the session dies) ends the post with that error: nothing of the post is
// stored on its own, and the caller's Commit raises.
TEST_P(ImportSqlPostOn, ARemovalThatLosesTheCallersTransactionEndsThePost) {
    const std::string rows = "select 'A' as ordno, 1 as ordqty union all select 'B', 2";
    auto src = Source(500);
    TaskImport(*src)->ReadFromSqlResult(rows, "ord", "ordno", "ordno", "");
    ASSERT_EQ(Count("ord"), 2);
    for (const std::string& sql : test::LoseTransactionAt(pg != nullptr, "delete", "ord", "old.ordno = 'A'")) Exec(sql);
    Begin();
    store->ExecSQL("insert into caller_rows values (1)", "", "", false);
    {
        const auto deadlock = test::AwaitDeadlockPoint(my.get());
        EXPECT_THAT(test::ErrorOf([&] {
                        TaskImport(*src)->ReadFromSqlResult(
                            "select 'B' as ordno, 5 as ordqty union all select 'C', 3", "ord", "ordno", "ordno", "");
                    }),
                    HasSubstr("The caller's transaction was rolled back: "));
    }
    EXPECT_THROW(Commit(), Exception);
    EXPECT_EQ(Count("caller_rows"), 0);
    EXPECT_EQ(Scalar("select count(*) from ord where ordno in ('A', 'B')"), "2");
    EXPECT_EQ(Count("ord"), 2);
    EXPECT_EQ(Scalar("select count(*) from orddtl where ordqty = 5"), "0");
}

INSTANTIATE_TEST_SUITE_P(BothServers, ImportSqlPostOn, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

class ImportIviewRows : public ImportSqlPost {
protected:
    // Report rows as the action engine hands them: names and values per row.
    void Rows(TImport& imp, const std::vector<std::vector<std::pair<std::string, std::string>>>& rows) {
        fRows = rows;
        imp.GetColNames = [this] {
            std::string names;
            for (const auto& [name, value] : fRows.at(0)) names += name + ",";
            return names;
        };
        imp.GetIViewRow = [this](int row, TStringList& names, TStringList& values) {
            if (row < 1 || row > static_cast<int>(fRows.size())) return;
            for (const auto& [name, value] : fRows[row - 1]) {
                names.Add(name);
                values.Add(value);
            }
        };
    }
    std::vector<std::vector<std::pair<std::string, std::string>>> fRows;
};

TEST_F(ImportIviewRows, WithoutAMapEveryColumnGoesToTheFieldOfItsName) {
    auto imp = NewImport("");
    Rows(*imp, {{{"ordno", "A"}, {"ordqty", "1"}}, {{"ordno", "A"}, {"ordqty", "2"}}, {{"ordno", "B"}, {"ordqty", "3"}}});
    imp->ReadFromIviewRows("ord", "ordno", "", "");
    EXPECT_EQ(ImportSqlPost::Rows(), "A:1=1,A:2=2,B:1=3");
    std::vector<std::string> expected = {"", "Executing PostFromIView.", std::string(24, '=')};
    for (const std::string& line : Counts("IView", 3, 2, 0, 0)) expected.push_back(line);
    EXPECT_EQ(Lines("ordpost.txt"), expected);

    // A map names its own columns.
    Exec("delete from ord; delete from orddtl");
    auto mapped = NewImport("");
    Rows(*mapped, {{{"no", "M"}, {"q", "4"}}});
    mapped->ReadFromIviewRows("ord", "", "", "ordno=no,ordqty=q");
    EXPECT_EQ(ImportSqlPost::Rows(), "M:1=4");
}

TEST_F(ImportIviewRows, BadMapsAndRowsAreLoggedAndShownButNeverRaised) {
    struct Case {
        std::string map, group;
        std::vector<std::pair<std::string, std::string>> row;
        std::string error;
        bool ends;  // the error ends the run and is logged; else it is only shown
    } cases[] = {
        {"", "", {}, "Source/Target mapping not defined", true},
        {"ordno=no", "", {{"ordno", "A"}}, "'no' not found in structure", true},
        {"ordno=ordno", "grp", {{"ordno", "A"}}, "The report row has no group column 'grp'", true},
        {"", "", {{"ordno", ""}, {"nofield", "1"}}, "nofield not found in structure", false},
    };
    std::vector<std::string> shown;
    const ui::MessageSink sink = ui::SetMessageSink([&](const std::string& text) { shown.push_back(text); });
    for (const Case& c : cases) {
        shown.clear();
        auto imp = NewImport("");
        Rows(*imp, {c.row});
        EXPECT_EQ(test::ErrorOf([&] { imp->ReadFromIviewRows("ord", c.group, "", c.map); }), "") << c.error;
        EXPECT_EQ(ErrorLog().find("\\uImport\\ReadFromIviewRows - " + c.error) != std::string::npos, c.ends)
            << c.error;
        EXPECT_THAT(shown, ::testing::Contains(c.error)) << c.error;
    }
    ui::SetMessageSink(sink);
    EXPECT_EQ(Count("ord"), 0);
}

TEST_F(ImportIviewRows, ARowFromVariablesIsPostedAndAFailureAnsweredWithTheEnginesError) {
    auto imp = NewImport("");
    imp->SetTransType("ord");
    imp->SetReportFile(dir.file("rows.txt"));
    Rows(*imp, {{{"ordno", ""}, {"ordqty", ""}}});
    imp->GetMapList("");
    EXPECT_THAT(imp->CSFList.Items(), ElementsAre("ordno=ordno", "ordqty=ordqty"));
    imp->GetMapList("ordno=n,ordqty=q,,ignored=x");
    EXPECT_THAT(imp->CSFList.Items(), ElementsAre("ordno=n", "ordqty=q"));

    auto variables = std::make_unique<TOmbrinEVAL>(TEvalServices{*dbm->gf, dbm.get(), store.get()});
    imp->MainParser = variables.get();
    variables->RegisterVar("n", 'c', "R1");
    variables->RegisterVar("q", 'n', "5");
    EXPECT_EQ(imp->PostRowDataFromIview(""), "");
    variables->RegisterVar("n", 'c', "");
    const std::string error = imp->PostRowDataFromIview("");
    EXPECT_FALSE(error.empty());
    EXPECT_EQ((std::vector<int>{imp->curLine, imp->sucLine, imp->errLine}), (std::vector<int>{2, 1, 1}));
    EXPECT_EQ(Orders(), "R1");
    EXPECT_THAT(Trace(), HasSubstr("ordno=R1"));
}

// A value the engine refuses (an impossible date) costs its own transaction alone, as a
// transaction the engine refuses to save does: reported with its field, value and reason,
// counted, and the rows after it posted, from an SQL result and from report rows alike
// (which, like a failed save, end while tracing). A task inside its caller's transaction
// that breaks on errors hears the refusal, as it hears a failed save.
TEST_F(ImportIviewRows, ARefusedValueCostsOnlyItsTransaction) {
    const std::vector<std::vector<std::string>> rows = {
        {"A", "1", "05/03/2024"}, {"B", "2", "31/02/2024"}, {"B", "3", "06/03/2024"}, {"C", "4", "07/03/2024"}};
    const std::string sql = "select * from (values ('A', 1, '05/03/2024'), ('B', 2, '31/02/2024'), "
                            "('B', 3, '06/03/2024'), ('C', 4, '07/03/2024')) t(ordno, ordqty, docdate)";
    const std::string map = "ordno=ordno\nordqty=ordqty\ndocdate=docdate";
    const std::string refusal = "'31/02/2024' is not a valid date and time";
    struct Case {
        std::string name;
        bool reportRows;
        std::string group, posted, dates;
        int transactions;
    } cases[] = {
        {"SQL result", false, "", "A:1=1,B:1=3,C:1=4", "A 2024-03-05,B 2024-03-06,C 2024-03-07", 4},
        {"SQL result in groups", false, "ordno", "A:1=1,C:1=4", "A 2024-03-05,C 2024-03-07", 3},
        {"report rows", true, "", "A:1=1,B:1=3,C:1=4", "A 2024-03-05,B 2024-03-06,C 2024-03-07", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The posting makes its exceptions table again when it is missing.
        Exec("delete from ord; delete from orddtl; drop table if exists importdataexceptions");
        dbm->gf->DoDebug().SetActive(!c.reportRows);
        auto imp = NewImport(c.reportRows ? "" : map);
        if (c.reportRows) {
            std::vector<std::vector<std::pair<std::string, std::string>>> report;
            for (const auto& r : rows) report.push_back({{"ordno", r[0]}, {"ordqty", r[1]}, {"docdate", r[2]}});
            Rows(*imp, report);
            imp->ReadFromIviewRows("ord", c.group, "", "ordno=ordno,ordqty=ordqty,docdate=docdate");
        } else {
            imp->ReadFromSqlResult(sql, "ord", c.group, "", "");
        }
        EXPECT_EQ(ImportSqlPost::Rows(), c.posted);
        EXPECT_EQ(Scalar("select string_agg(ordno || ' ' || docdate, ',' order by ordno) from ord"), c.dates);
        EXPECT_EQ((std::vector<int>{imp->curLine, imp->sucLine, imp->errLine}),
                  (std::vector<int>{4, c.transactions - 1, 1}));
        const std::vector<std::string> lines = Lines(c.reportRows ? "ordpost.txt" : "ordpost_77.txt");
        const std::vector<std::string> reported = {"Error at Transactions no : 2", "Row No : 1", "Field : docdate",
                                                   "Value : 31/02/2024", "Reason : Invalid data",
                                                   "Error Message : " + refusal};
        EXPECT_NE(std::search(lines.begin(), lines.end(), reported.begin(), reported.end()), lines.end());
        EXPECT_EQ(Scalar("select recordno || ' ' || errormsg from importdataexceptions"), "2 " + refusal);
    }

    dbm->gf->DoDebug().SetActive(true);
    Exec("delete from ord; delete from orddtl");
    auto src = Source(0);
    auto task = TaskImport(*src);
    task->DOSQLMapFields = false;
    task->CSFList.SetText(map);
    task->breakonerror = true;
    Begin();
    EXPECT_EQ(test::ErrorOf([&] { task->ReadFromSqlResult(sql, "ord", "", "", ""); }), refusal);
    Commit();
    EXPECT_EQ(Orders(), "A");
}

// The transaction engine's "sqlpost" reaches the import engine through its binding.
TEST_F(ImportSqlPost, TheEnginesSqlPostRunsThroughTheImportEngine) {
    Save("src");
    auto src = Engine("src");
    src->CreateSqlPost = [](TKvProvider& kvp) { return std::make_unique<TImportSqlPost>(kvp); };
    src->StoreData->LastSavedRecordId = 9;
    EXPECT_EQ(src->SQLPost(kRows, "ord", "ordno", "", "fromsrc"), "");
    EXPECT_EQ(Rows(), "A:1=1,A:2=2,B:1=3");
    EXPECT_EQ(Scalar("select string_agg(sourceid || ':' || mapname, ',') from ord"), "9:fromsrc,9:fromsrc");
    // Inside the engine's own transaction a failure comes back to the script.
    Begin();
    EXPECT_THAT(src->SQLPost("select * from nosuchtable", "ord", "", "", ""),
                ::testing::StartsWith("@error*"));
    RollBack();
}

}  // namespace
}  // namespace kv
