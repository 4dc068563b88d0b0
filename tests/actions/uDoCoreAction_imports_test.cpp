// The import tasks and posting events of the action engine on a PostgreSQL project whose
// "ord" structure has the header field ordno and the grid field ordqty: the uploaded
// file's name, the column maps, the workbook cases, SQL results, report rows, the grid
// import's host operation and the post of values with its database transaction.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "actions/ActionSession.h"
#include "actions/uDoCoreAction.h"
#include "engine/DbCallFixtures.h"
#include "platform/rtl/Text.h"
#include "support/SmallXlsx.h"
#include "support/UpgradeSteps.h"

namespace kv {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class ImportTasks : public ::testing::Test, public test::EngineProject {
protected:
    ImportTasks() {
        dbm->gf->connectionname = "proj";
        dbm->gf->IsService = true;
        Save("ord");
    }

    // Runs the task element `task` with the handler node `body`; its result or "raised: …".
    std::string RunTask(const std::string& task, const std::string& body) {
        return test::RunActionOn(a, doc, "<act localnum=\"1\"><s op=\"5\" task=\"" + task + "\"><h>" + body + "</h></s></act>");
    }
    void Upload(const std::string& name, const std::string& content, const std::string& named = "") {
        dir.write(name, content);
        a.CoreParser->RegisterVar("__file", 'c', named.empty() ? "C:\\Users\\x\\Desktop\\" + name : named);
    }
    std::string Commands() const { return a.cmdnode.substr(std::string("{\"command\":[").size()); }
    std::string Orders() const { return Scalar("select coalesce(string_agg(ordno, ',' order by ordno), '') from ord"); }
    std::string Rows() const {
        return Scalar("select coalesce(string_agg(o.ordno || ':' || d.orddtlrow || '=' || d.ordqty::int, ',' "
                      "order by o.ordno, d.orddtlrow), '') from ord o join orddtl d on d.ordid = o.ordid");
    }

    TDoCoreAction a{*store};
    pugi::xml_document doc;
};

TEST_F(ImportTasks, ACsvImportReadsTheUploadedFileFromTheStartFolderWithTheHeaderAsMap) {
    Upload("in.csv", "\nordno;ordqty\nA;1\nA;2\nB;3\n");
    EXPECT_EQ(RunTask("csv import", "<seperator>;</seperator><mapinfile>TRUE</mapinfile><groupfield>ordno</groupfield>"
                                    "<name>ord</name>"),
              "File imported successfully");
    EXPECT_EQ(Rows(), "A:1=1,A:2=2,B:1=3");
    EXPECT_EQ(Commands(), "{\"cmd\":\"openfile\",\"cmdval\":\"Results.txt\"},");
    EXPECT_THAT(Trace(), HasSubstr("csv import completed."));

    // The task's own map, columns by number; the default target is the engine's structure.
    Exec("delete from ord; delete from orddtl");
    a.sName = "ord";
    Upload("in2.csv", "x,N1,4\n");
    EXPECT_EQ(RunTask("csv import", "<fieldvalues><f v=\"ordno\" n=\"2\"/><f v=\"ordqty\" n=\"3\"/></fieldvalues>"),
              "File imported successfully");
    EXPECT_EQ(Rows(), "N1:1=4");
}

TEST_F(ImportTasks, TheUploadedFileMustBeAFileOfTheStartFolder) {
    dir.write("in.csv", "N1,1\n");
    std::filesystem::create_directories(dir.file("sub"));
    for (const std::string named : {"", "C:\\tmp\\missing.csv", "..", "sub\\..", "../in.csv/.", "sub"}) {
        a.CoreParser->RegisterVar("__file", 'c', named);
        EXPECT_EQ(RunTask("csv import", "<name>ord</name>"), "raised: File not found") << named;
        EXPECT_EQ(test::ErrorOf([&] { a.CSVImport("ord", "", "", "1=ordno", "", ""); }), "File not found") << named;
    }
}

// The column map read from a file's first non-empty line, seen by the host operation of
// the grid import, and the maps given by the task and the event.
TEST_F(ImportTasks, TheGridImportHandsTheFileAndItsMapToTheHost) {
    struct Received {
        std::string file, target, hline, separator;
        std::vector<std::string> map;
    } got;
    a.CopyCSVToDCInAction = [&](std::string Filename, std::string transname, std::string hline, std::string seperator,
                                TStringList* Csflist) { got = {Filename, transname, hline, seperator, Csflist->Items()}; };
    struct Case {
        std::string header, separator;
        std::vector<std::string> map;
    } cases[] = {
        {"code;name", ";", {"code=col_1", "name=col_2"}},
        {";code", ";", {";code=col_1", "code=col_2"}},
        {"a;;b", ";", {"a=col_1", ";b=col_2", "b=col_3"}},
        {"whole line", ";", {"whole line=col_1"}},
        {"p,q", "", {"p=col_1", "q=col_2"}},
        // A separator of several bytes of UTF-8 is passed over whole.
        {"code\xC2\xA6name", "\xC2\xA6", {"code=col_1", "name=col_2"}},
        {"a\xC2\xA6\xC2\xA6" "b", "\xC2\xA6", {"a=col_1", "\xC2\xA6" "b=col_2", "b=col_3"}},
    };
    for (const Case& c : cases) {
        Upload("g.csv", "\n  \n" + c.header + "\nrow\n");
        EXPECT_EQ(a.CopyCSVToDC("ord", "", c.separator, "True"), "File imported to dc successfully");
        EXPECT_EQ(got.map, c.map) << c.header;
        EXPECT_EQ(got.hline, "hline");
        EXPECT_EQ(got.file, dir.file("g.csv"));
        EXPECT_EQ(got.target, "ord");
        EXPECT_EQ(got.separator, c.separator.empty() ? "," : c.separator);
    }
    // The event's list: "|" and blanks outside quotes separate items of field=column.
    EXPECT_EQ(a.CopyCSVToDC("ord", "ordno=1|ordqty=2 \"a b=3\"", ",", "false"), "File imported to dc successfully");
    EXPECT_THAT(got.map, ElementsAre("ordno=col_1", "ordqty=col_2", "a b=col_3"));
    EXPECT_EQ(got.hline, "");
    EXPECT_EQ(RunTask("import into grid",
                      "<fieldvalues><f v=\"ordno\" n=\"2\"/></fieldvalues><name>ord</name><seperator>|</seperator>"),
              "File imported to dc successfully");
    EXPECT_THAT(got.map, ElementsAre("ordno=col_2"));
    EXPECT_EQ(got.separator, "|");

    // Without the host's operation, or without the file, only the error log tells.
    a.CopyCSVToDCInAction = nullptr;
    EXPECT_EQ(RunTask("import into grid", "<name>ord</name>"), "File imported to dc successfully");
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uDoCoreAction\\CopyCSVToDC - The host operation CopyCSVToDCInAction is not set"));
    a.CoreParser->RegisterVar("__file", 'c', "");
    EXPECT_EQ(a.CopyCSVToDC("ord", "", "", ""), "File imported to dc successfully");
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uDoCoreAction\\CopyCSVToDC - File not found"));
    EXPECT_EQ(a.Error_msg, "");
}

TEST_F(ImportTasks, TheCsvImportEventTakesItemsAsColumnThenFieldAndRaisesItsErrors) {
    Upload("in.csv", "N1,7\nN2,8\n");
    EXPECT_EQ(a.CSVImport("ord", "", "", "1=ordno|2=ordqty", "", ""), "File imported successfully");
    EXPECT_EQ(Rows(), "N1:1=7,N2:1=8");
    EXPECT_THAT(Commands(), HasSubstr("Results.txt"));

    a.CoreParser->RegisterVar("__file", 'c', "");
    EXPECT_EQ(test::ErrorOf([&] { a.CSVImport("ord", "", "", "1=ordno", "", ""); }), "File not found");
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uDoCoreAction\\CSVImport - File not found"));
    // A failing line of the file: the service raises the reader's error.
    Upload("bad.csv", ",7\n");
    EXPECT_EQ(test::ErrorOf([&] { a.CSVImport("ord", "", "", "1=ordno|2=ordqty", "", ""); }),
              "Error in one or more records");
}

TEST_F(ImportTasks, AnExcelImportMapsTheSheetsColumnsAndTellsWhatIsWrongWithTheWorkbook) {
    test::WriteXlsx(dir.file("in.xlsx"), {{{"ordno", "ordqty"}, {"A", "=1"}, {"B", "=2"}}});
    a.CoreParser->RegisterVar("__file", 'c', "D:\\up\\in.xlsx");
    EXPECT_EQ(RunTask("excel import", "<mapinfile>true</mapinfile><name>ord</name>"), "File imported successfully");
    EXPECT_EQ(Rows(), "A:1=1,B:1=2");
    EXPECT_THAT(Trace(), HasSubstr("Excel import completed."));

    // By position: the second child maps the sheet's second column.
    Exec("delete from ord; delete from orddtl");
    EXPECT_EQ(RunTask("excel import", "<fieldvalues><f v=\"ordno\"/><f v=\"ordqty\"/></fieldvalues><name>ord</name>"),
              "File imported successfully");
    EXPECT_EQ(Rows(), "A:1=1,B:1=2");

    struct Case {
        std::string file, content, body, result, logged;
    } cases[] = {
        {"bad.xlsx", "no workbook", "<mapinfile>false</mapinfile>",
         "raised: Field mapping not defined.cannot import data...", ""},
        {"bad.xlsx", "no workbook", "<mapinfile>true</mapinfile><name>ord</name>",
         "raised: Unable to connect to Excel, make sure given file is an valid Excel file",
         "\\uDoCoreAction\\ConnectToExcel - "},
    };
    for (const Case& c : cases) {
        Upload(c.file, c.content);
        EXPECT_EQ(RunTask("excel import", c.body), c.result);
        EXPECT_THAT(ErrorLog(), HasSubstr("\\uDoCoreAction\\ExcelImport - " + c.result.substr(8)));
        if (!c.logged.empty()) EXPECT_THAT(ErrorLog(), HasSubstr(c.logged));
    }
    // A workbook without any sheet imports nothing.
    Exec("delete from ord; delete from orddtl");
    test::WriteXlsx(dir.file("none.xlsx"), {});
    a.CoreParser->RegisterVar("__file", 'c', "none.xlsx");
    EXPECT_EQ(RunTask("excel import", "<mapinfile>true</mapinfile><name>ord</name>"), "File imported successfully");
    EXPECT_EQ(Count("ord"), 0);
}

TEST_F(ImportTasks, APostFromSqlResultMapsItsColumnsAndMakesTheFormItNeeds) {
    dir.write("Results.txt", "an earlier import");
    a.isScheduled = false;
    EXPECT_EQ(RunTask("post from sql result",
                      "<sqltext><l>select 'S1' as no, </l><l>5 as q</l></sqltext><fieldvalues><f v=\"ordno\" n=\"no\"/>"
                      "<f v=\"ordqty\" n=\"q\"/></fieldvalues><name>ord</name>"),
              "SQL Result imported successfully");
    EXPECT_EQ(Rows(), "S1:1=5");
    EXPECT_FALSE(dir.exists("Results.txt"));
    ASSERT_NE(a.SDef, nullptr);
    EXPECT_EQ(a.SDef->Transid, "ord");
    ASSERT_NE(a.MainValidate, nullptr);
    EXPECT_EQ(a.MainValidate->sdef, a.SDef);

    EXPECT_EQ(RunTask("post from sql result", "<sqltext><l>select 1 as x</l></sqltext><fieldvalues><f v=\"ordno\" "
                                              "n=\"nocolumn\"/></fieldvalues><name>ord</name>"),
              "SQL Result imported successfully");
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uImport\\ReadFromSqlResult - The SQL result has no column \"nocolumn\""));
}

TEST_F(ImportTasks, TheSqlPostEventAnswersEmptyOrWithTheErrorAndItsTarget) {
    EXPECT_EQ(a.SQLPost("   ", "ord", "", "", ""), "");
    EXPECT_EQ(a.SDef, nullptr);
    EXPECT_EQ(a.MainValidate, nullptr);

    EXPECT_EQ(a.SQLPost("select 'Q1' as ordno, 2 as ordqty", "ord", "ordno", "", "p"), "");
    EXPECT_EQ(Rows(), "Q1:1=2");
    EXPECT_EQ(a.MainValidate, nullptr);  // made for the call, gone with it
    EXPECT_TRUE(dir.exists("KveLog/autolog.txt"));

    // Inside a caller's transaction a failure comes back as the event's error text.
    Begin();
    const std::string answer = a.SQLPost("select * from nosuchtable", "ord", "", "", "");
    RollBack();
    EXPECT_THAT(answer, ::testing::StartsWith("@error*"));
    EXPECT_THAT(answer, ::testing::EndsWith(" in ord"));
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uDoCoreAction\\SQLPost - "));
    EXPECT_EQ(a.Error_msg, "");
}

TEST_F(ImportTasks, SelectedReportRowsArePostedThroughTheirColumns) {
    pugi::xml_document rows;
    rows.load_string("<rows><row><rowno>1</rowno><ordno>R1</ordno><kvrowtype>d</kvrowtype><ordqty>3</ordqty></row>"
                     "<row><rowno>2</rowno><ordno>R2</ordno><ordqty>4</ordqty></row></rows>");
    a.rnode = rows.child("rows");
    EXPECT_EQ(a.DoGetColNames(), "ordno,ordqty,");
    TStringList names, values;
    a.DoGetIViewRow(2, names, values);
    EXPECT_THAT(names.Items(), ElementsAre("rowno", "ordno", "ordqty"));
    EXPECT_THAT(values.Items(), ElementsAre("2", "R2", "4"));
    names.Clear();
    a.DoGetIViewRow(3, names, values);
    EXPECT_EQ(names.Count(), 0);

    EXPECT_EQ(a.PostFromIview("ord", "", "", "ordno=ordno,ordqty=ordqty"), "");
    EXPECT_EQ(Rows(), "R1:1=3,R2:1=4");

    pugi::xml_document marks;
    marks.load_string("<rows><row><rowno>1</rowno><kvrowtype>d</kvrowtype></row></rows>");
    a.rnode = marks.child("rows");
    EXPECT_EQ(a.DoGetColNames(), "");
    a.rnode = pugi::xml_node();
    EXPECT_EQ(a.DoGetColNames(), "");
}

TEST_F(ImportTasks, APostOfValuesIsSavedInItsOwnTransactionOrBehindASavepointOfTheCallers) {
    test::RunUpgradeSteps(*store, {"createerrorlogtable"});
    a.CoreParser->RegisterVar("no", 'c', "P1");
    a.CoreParser->RegisterVar("qty", 'n', "6");
    EXPECT_EQ(a.DoPostValues("ord", "", "ordno=:no|ordqty=qty"), "done");
    EXPECT_EQ(Rows(), "P1:1=6");
    EXPECT_FALSE(dbm->InTransaction());
    EXPECT_THAT(a.msgnode, HasSubstr("Transaction commited"));

    // Sources that are not registered give empty values: the save fails, the answer does not.
    EXPECT_EQ(a.DoPostValues("ord", "", "ordno=:nothing"), "done");
    EXPECT_EQ(Scalar("select count(*) from kverrorlog where sname = 'ord'"), "1");

    // Inside a caller's transaction the post neither commits nor ends it: what it stored
    // becomes visible with the caller's commit, and a failed post leaves the caller's going.
    Exec("create function refuse() returns trigger language plpgsql as $$ begin "
         "if new.ordqty = 99 then raise exception 'qty 99 refused'; end if; return new; end $$; "
         "create trigger refuse before insert on orddtl for each row execute function refuse()");
    Begin();
    a.CoreParser->RegisterVar("no", 'c', "P2");
    a.CoreParser->RegisterVar("qty", 'n', "7");  // the fixture's amounts must not repeat
    EXPECT_EQ(a.DoPostValues("ord", "", "ordno=no|ordqty=qty"), "done");
    a.CoreParser->RegisterVar("no", 'c', "");
    EXPECT_EQ(a.DoPostValues("ord", "", "ordno=no|ordqty=qty"), "done");
    // A database error after the header row was written (the trigger below): that row
    // goes back with it.
    a.CoreParser->RegisterVar("no", 'c', "F");
    a.CoreParser->RegisterVar("qty", 'n', "99");
    EXPECT_EQ(a.DoPostValues("ord", "", "ordno=no|ordqty=qty"), "done");
    EXPECT_THAT(a.msgnode, HasSubstr("qty 99 refused"));
    EXPECT_TRUE(dbm->InTransaction());
    EXPECT_EQ(Orders(), "P1");
    Commit();
    EXPECT_EQ(Orders(), "P1,P2");
    EXPECT_EQ(Count("orddtl"), 2);
}

}  // namespace
}  // namespace kv
