// The print action on a real PostgreSQL project (MariaDB for its log tables, recorded
// sessions for the Oracle and MS SQL texts): the definition and the script's variables,
// the three ways of printing forms and the report page, the details and exception rows.
// Form printing is observed through the report-template entry point, which records what
// it is asked to print.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "actions/uDoCoreAction.h"
#include "documents/uKvfastRun.h"
#include "documents/uPrintDocs.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "support/RecorderSession.h"
#include "support/UpgradeSteps.h"
#include "validation/GenMapFixtures.h"

namespace kv {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The definition table KvPrint reads its settings from. A column is named like its setting except
// for the SQL text, whose column carries the prefix SQL_editor_ while the setting and the script
// variable are KvPrintSQLText. The types are plain enough for both PostgreSQL and MariaDB, which
// create it from this one text.
const char kPrintDef[] =
    "create table KvPrintDef (KvPrintDefName varchar(100), KvPrintWhat varchar(30), KvPrintTransid varchar(10),"
    " KvPrintFilterString varchar(200), KvPrintFormNames varchar(1000), KvPrintIVIewName varchar(50),"
    " KvPrintParams varchar(1000), SQL_editor_KvPrintSQLText varchar(2000), KvPrintSaveTo varchar(1000))";

// One report-template print as the print action asked for it.
struct FormPrint {
    TRecordId recordid = 0;
    std::string forms, file, folder;
    // Borrowed, not owned. Tests read values from it after KvPrint has returned, so the print
    // object that made the call must still be alive then.
    TOmbrinEVAL* parser = nullptr;
};

// The print-documents object with its report-template entry point recording the calls;
// a call whose number is in failAt raises that text.
class RecordingPrintDocs : public TPrintDocs {
public:
    // KvPrint reaches this override through the virtual call, so the choice of records and forms,
    // the folder split and the logging are exercised without a report being made.
    std::string FastReportPrint(TRecordId Recordid, const std::string& FormName, const std::string& FileName,
                                const std::string& spath) override {
        // Recorded before the failure is looked up, so a failing call is kept in prints too and
        // calls are numbered from 1: after the second push the size is 2 and failAt[2] is raised.
        prints.push_back({Recordid, FormName, FileName, spath, parser});
        const auto failure = failAt.find(static_cast<int>(prints.size()));
        if (failure != failAt.end()) throw Exception(failure->second);
        // No file name is reported, which is why a successful Print in these tests returns "".
        return "";
    }
    std::vector<FormPrint> prints;
    std::map<int, std::string> failAt;
};

// A project with the definition table and the sales invoices "sinv" 7 (INV-7) and 8 (INV-8).
class KvPrintRun : public ::testing::Test, public test::GenMapStore {
protected:
    // Save has to come first, because the statements after it alter and fill the table of sinv.
    // Each invoice also gets one detail row. The print object is made last, on the finished store.
    KvPrintRun() {
        Exec(kPrintDef);
        Save("sinv");
        Exec("alter table sinv add sourceid numeric(16), add cancel varchar(1), add cancelremarks varchar(100)");
        Exec("insert into sinv (sinvid, sinvno, sinvamt) values (7, 'INV-7', 0), (8, 'INV-8', 0)");
        Exec("insert into sinvdtl (sinvdtlid, sinvid, sinvdtlrow, sinvqty) values (71, 7, 1, 5), (81, 8, 1, 1)");
        p = NewPrint();
    }

    // A new object and a new script evaluator: a call leaves settings as variables of the
    // evaluator, which the next call would take as the script's own.
    std::unique_ptr<RecordingPrintDocs> NewPrint() {
        // Replacing script destroys the evaluator the previous print object still points to. The
        // result must therefore be assigned to p at once, and variables registered after this
        // call, since earlier ones are gone with the old evaluator.
        script = std::make_unique<TOmbrinEVAL>(TEvalServices{*dbm->gf, dbm.get(), store.get()});
        auto print = std::make_unique<RecordingPrintDocs>();
        print->Kvp = store.get();
        print->parser = script.get();
        return print;
    }

    // Inserts one definition row. The map's keys are used as column names unchanged, and the
    // values are quoted, so filters and SQL texts may contain apostrophes. A setting that is not
    // given stays NULL: a row with just KvPrintWhat fills two columns, the name and that one.
    void Def(const std::string& name, const std::map<std::string, std::string>& settings) {
        std::string columns = "KvPrintDefName", values = QuotedStr(name);
        for (const auto& [column, value] : settings) {
            columns += "," + column;
            values += "," + QuotedStr(value);
        }
        Exec("insert into KvPrintDef (" + columns + ") values (" + values + ")");
    }

    // The prefix "raised: " keeps an error apart from a normal result, which is the name of the
    // file made or "".
    std::string Print(const std::string& name) {
        try {
            return p->KvPrint(name);
        } catch (const Exception& e) {
            return "raised: " + e.Message();
        }
    }

    // The details row: totallines|succlines|status.
    std::string Details() const {
        // The query has no condition, so it suits a table with one row; a test that prints again
        // and reads the status empties the table in between. concat_ws leaves out NULL values, so
        // an unset column would shorten the result instead of showing as empty.
        return Scalar("select concat_ws('|', totallines, succlines, status) from kvprintdetails");
    }
    // The exception rows: Lineno|Transid|Recordid|FormNames|ErrorMsg, by line.
    std::vector<std::string> Exceptions() const {
        // The coalesce calls keep the field positions: concat_ws skips NULL, and a missing transid
        // would otherwise move the record id into its place. With no rows string_agg gives NULL,
        // which leads to an empty list.
        const std::string all = Scalar(
            "select string_agg(concat_ws('|', lineno, coalesce(transid, ''), recordid, coalesce(formnames, ''),"
            " errormsg), ';' order by lineno) from kvprintexceptiondetails");
        std::vector<std::string> rows;
        // Cuts the text at each ";", with min turning "not found" into the end of the text. For
        // "a;b" the cuts are at 1 and 3, and the position then becomes 4, past the length 3, which
        // ends the loop. An error message containing ";" would be split into two rows.
        for (std::size_t at = 0; !all.empty() && at <= all.size();) {
            const std::size_t cut = std::min(all.find(';', at), all.size());
            rows.push_back(all.substr(at, cut - at));
            at = cut + 1;
        }
        return rows;
    }

    // Declared before p so that it is destroyed after it: p holds a plain pointer to this
    // evaluator.
    std::unique_ptr<TOmbrinEVAL> script;
    std::unique_ptr<RecordingPrintDocs> p;
};

TEST_F(KvPrintRun, FormDataPrintsTheFilteredRecordWithTheFormsOfItsEvaluator) {
    Def("inv1", {{"KvPrintWhat", "form data"},
                 {"KvPrintTransid", "sinv"},
                 {"KvPrintFilterString", "sinvno = :docno"},
                 {"KvPrintFormNames", "Invoice.fr3,Slip"},
                 {"KvPrintSaveTo", "Out/Sub/INV.pdf"}});
    // Registered in the calling script's evaluator, from where the filter "sinvno = :docno" takes
    // its value; it selects invoice 8.
    script->RegisterVar("docno", 'c', "INV-8");
    p->SchJobid = "j9";
    p->ScriptName = "nightly";
    p->ForKvScript = true;
    // The definition was stored as "inv1", so the search ignores case. The details row below keeps
    // the name as the caller wrote it, INV1.
    EXPECT_EQ(Print("INV1"), "");
    ASSERT_EQ(p->prints.size(), 1u);
    const FormPrint& f = p->prints[0];
    EXPECT_EQ(f.recordid, 8);
    EXPECT_EQ(f.forms, "Invoice.fr3,Slip");  // as written: from the evaluator, not lower-cased
    // KvPrintSaveTo is split at its last slash: "Out/Sub/INV.pdf" gives the file INV.pdf and the
    // folder Out/Sub/, with the slash kept on the folder.
    EXPECT_EQ(f.file, "INV.pdf");
    EXPECT_EQ(f.folder, "Out/Sub/");
    ASSERT_TRUE(f.parser);
    EXPECT_NE(f.parser, script.get());  // the transaction's own evaluator, with its values
    EXPECT_EQ(f.parser->GetVarValue("sinvno"), "INV-8");
    EXPECT_EQ(f.parser->GetVarValue("recordid"), "8");
    EXPECT_EQ(Details(), "1|1|Success");
    // The context comes from SchJobid and the script name from ScriptName. The filter is logged as
    // written, with :docno not replaced by its value.
    EXPECT_EQ(Scalar("select concat_ws('|', context, act_script_name, kvprintdefname, kvprintwhat, kvprinttransid,"
                     " kvprintfilterstring, kvprintsaveto) from kvprintdetails"),
              "Jobid=j9|nightly|INV1|form data|sinv|sinvno = :docno|Out/Sub/INV.pdf");
    EXPECT_TRUE(Exceptions().empty());
}

TEST_F(KvPrintRun, FormDataRunsTheReportTemplateAndListsTheFileItMade) {
    dbm->gf->IsService = true;
    test::RunUpgradeSteps(*store, {"createkvfastreportstables"});
    // The row is inserted without a design; WriteFastReport then finds it through the condition
    // caption = 'invoice' and stores the file's design in it, so the row must exist by that time.
    Exec("insert into vavizoradorod (caption, blobno) values ('invoice', 1)");
    dir.write("invoice.fr3", R"(<report name="invoice">
  <query name="Head"><sql>select sinvno from sinv where sinvno = :sinvno</sql><param name="sinvno"/></query>
  <page name="p" width="300" height="200">
    <masterdata name="m" dataset="Head" height="40">
      <memo name="t" left="10" top="10" width="250" height="15" text="Invoice [Head.sinvno]"/>
    </masterdata>
  </page>
</report>)");
    TKvfastRun(store.get()).WriteFastReport("caption = 'invoice'", dir.file("invoice.fr3"), dir.file("invoice.tmp"));
    const std::string folder = dir.path() + "/out/";
    Def("inv1", {{"KvPrintWhat", "form data"},
                 {"KvPrintTransid", "sinv"},
                 {"KvPrintFilterString", "sinvid = 8"},
                 {"KvPrintFormNames", "invoice"},
                 {"KvPrintSaveTo", folder + "INV-8.pdf"}});
    // The real class instead of the recorder, so the print runs through to a finished file and
    // KvPrint returns its name.
    TPrintDocs real;
    real.Kvp = store.get();
    real.parser = script.get();
    const std::string made = real.KvPrint("inv1");
    // The report-template runner files its output by format below the folder it is given.
    EXPECT_EQ(made, folder + "pdf/INV-8.pdf");
    EXPECT_TRUE(std::filesystem::exists(made));
    EXPECT_EQ(Details(), "1|1|Success");
}

TEST_F(KvPrintRun, AFilterThatSelectsNothingIsAnItemErrorNotAPrintOfRecordZero) {
    Def("none", {{"KvPrintWhat", "form data"}, {"KvPrintTransid", "sinv"}, {"KvPrintFilterString", "sinvid = 99"}});
    EXPECT_EQ(Print("none"),
              "raised: Error in KvPrint-No record of sinv is selected by the filter \"sinvid = 99\"");
    EXPECT_TRUE(p->prints.empty());
    // The item is counted before its record is looked up, which gives one line and no success. The
    // same text goes to the caller, the details row and the exception row, where the record id is
    // 0 and the form names are empty.
    EXPECT_EQ(Details(), "1|0|No record of sinv is selected by the filter \"sinvid = 99\"");
    EXPECT_THAT(Exceptions(), ElementsAre("1|sinv|0||No record of sinv is selected by the filter \"sinvid = 99\""));
}

TEST_F(KvPrintRun, EveryRowOfTheSqlIsPrintedAndAFailingRowDoesNotStopTheOthers) {
    // The order is by record id descending, then by form name, which gives the calls 8/F8, 7/F7
    // and 7/G. The definition's own form name "Def" must not show up, because each row brings its
    // own.
    Def("rows", {{"KvPrintWhat", "form data from sql"},
                 {"SQL_editor_KvPrintSQLText",
                  "select 'sinv' as kvprinttransid, sinvid as recordid, 'F' || sinvid as kvprintformnames,"
                  " 'out/' || sinvno || '.pdf' as kvprintsaveto from sinv union all"
                  " select 'sinv', 7, 'G', 'x.pdf' order by 2 desc, 3"},
                 {"KvPrintFormNames", "Def"}});
    // The second call, record 7 with f7, fails. Its message has 600 characters, more than the 500
    // the status column holds but less than the 1000 of the exception row.
    p->failAt[2] = std::string(600, 'e');
    // The error reaches the caller after the remaining rows are done: three prints are recorded
    // although the second one failed.
    EXPECT_EQ(Print("rows"), "raised: Error in KvPrint-" + std::string(600, 'e'));
    ASSERT_EQ(p->prints.size(), 3u);
    // A column of the row named like a setting wins over the definition for that row
    // (the SQL text itself was read lower-cased).
    EXPECT_EQ(p->prints[0].forms, "f8");
    // The file keeps its capitals because INV-8 comes from the table's data; lower-casing affects
    // the literals in the SQL text, not the values it selects.
    EXPECT_EQ(p->prints[0].file, "INV-8.pdf");
    EXPECT_EQ(p->prints[0].folder, "out/");
    EXPECT_EQ(p->prints[2].recordid, 7);
    // Two rows of one tstruct share one set of transaction objects.
    EXPECT_EQ(p->prints[0].parser, p->prints[2].parser);
    // Three lines, two of them printed, and the message cut to 500 characters. The exception row
    // below has line number 2 and the message in full.
    EXPECT_EQ(Details(), "3|2|" + std::string(500, 'e'));
    EXPECT_THAT(Exceptions(), ElementsAre("2|sinv|7|f7|" + std::string(600, 'e')));
}

// Invoice 8 moves to a 16-digit id beside another invoice one id below it: through a
// double the two ids are one.
TEST_F(KvPrintRun, ASixteenDigitRecordIdIsPrintedWholeFromTheFilterAndFromTheSqlRows) {
    // The invoice and its detail row move together, so the detail still belongs to the invoice
    // under its new id.
    for (const char* table : {"sinv", "sinvdtl"})
        Exec(std::string("update ") + table + " set sinvid = 9007199254740993 where sinvid = 8");
    Exec("insert into sinv (sinvid, sinvno, sinvamt) values (9007199254740992, 'NEAR', 0)");
    Def("filter", {{"KvPrintWhat", "form data"}, {"KvPrintTransid", "sinv"}, {"KvPrintFilterString", "sinvno = :docno"}});
    // The comparison is made by the database on whole numbers, so it leaves out the neighbour
    // ...992 and selects ...993 alone. A print that then went through a double would load NEAR
    // instead of INV-8.
    Def("rows", {{"KvPrintWhat", "form data from sql"},
                 {"SQL_editor_KvPrintSQLText", "select 'sinv' as kvprinttransid, sinvid as recordid from sinv"
                                               " where sinvid > 9007199254740992"}});
    for (const char* name : {"filter", "rows"}) {
        SCOPED_TRACE(name);
        // Each definition gets a fresh evaluator, so what the first run left behind cannot help
        // the second. docno has to be registered after this, in the new evaluator; the definition
        // "rows" does not use it.
        p = NewPrint();
        script->RegisterVar("docno", 'c', "INV-8");
        EXPECT_EQ(Print(name), "");
        ASSERT_EQ(p->prints.size(), 1u);
        EXPECT_EQ(p->prints[0].recordid, 9007199254740993);
        EXPECT_EQ(p->prints[0].parser->GetVarValue("sinvno"), "INV-8");
        // The variable is checked as text besides the number, since the id could also lose its
        // last digit when it is handed to the evaluator.
        EXPECT_EQ(p->prints[0].parser->GetVarValue("recordid"), "9007199254740993");
    }
}

TEST_F(KvPrintRun, WithoutANameTheScriptsVariablesAreTheDefinitionAndOverrideItsColumns) {
    script->RegisterVar("KvPrintWhat", 'c', "form data from sql");
    script->RegisterVar("KvPrintSQLText", 'c', "select 'sinv' as KvPrintTransid, 7 as recordid");
    script->RegisterVar("KvPrintFormNames", 'c', "Mine");
    // With an empty name no definition row is read, and the three variables above are all the
    // settings there are.
    EXPECT_EQ(Print(""), "");
    ASSERT_EQ(p->prints.size(), 1u);
    EXPECT_EQ(p->prints[0].forms, "Mine");
    // The definition name is logged empty, and the SQL text keeps its capitals here although it is
    // run lower-cased.
    EXPECT_EQ(Scalar("select coalesce(kvprintdefname, '') || '|' || kvprintsqltext from kvprintdetails"),
              "|select 'sinv' as KvPrintTransid, 7 as recordid");

    Exec("delete from kvprintdetails");
    Def("d", {{"KvPrintWhat", "form data"},
              {"KvPrintTransid", "sinv"},
              {"KvPrintFilterString", "sinvid = 7"},
              {"KvPrintFormNames", "FromDef"}});
    // The old evaluator still holds KvPrintWhat and KvPrintSQLText, which would override the
    // definition "d" and turn the print back into one from SQL.
    p = NewPrint();
    script->RegisterVar("KvPrintFormNames", 'c', "FromScript");
    EXPECT_EQ(Print("d"), "");
    ASSERT_EQ(p->prints.size(), 1u);
    EXPECT_EQ(p->prints[0].forms, "FromScript");
}

TEST_F(KvPrintRun, FormDataFromAReportPrintsTheRowsOfItsReportSqlWithTheParametersGiven) {
    pugi::xml_document doc;
    // The report's SQL is stored in two lines, l0 and l1, with no space at the break; they have to
    // be joined with white space between them, or "recordid" and "from" would run into one word.
    doc.load_string(
        "<root><invs cat=\"iview\"><a0>invs</a0></invs>"
        "<q1 cat=\"sql\"><a1>q1</a1><a2><l0>select 'sinv' as kvprinttransid, sinvid as recordid</l0>"
        "<l1>from sinv where sinvid >= :minid and sinvno &lt;&gt; '{skip}' order by 2</l1></a2><a4>ReportSQL</a4></q1></root>");
    store->SetStructure("iviews", "invs", "Invoices", doc, false);
    // Parameters are separated by "~", with an optional type in brackets. minid is a number bound
    // as :minid, and skip is a text written in place of {skip}. As no invoice is called INV-9,
    // both 7 and 8 are printed, in the order of their ids.
    Def("r", {{"KvPrintWhat", "form data from iview"},
              {"KvPrintIVIewName", "invs"},
              {"KvPrintParams", "minid(n)=7~skip=INV-9"},
              {"KvPrintFormNames", "inv"}});
    EXPECT_EQ(Print("r"), "");
    ASSERT_EQ(p->prints.size(), 2u);
    EXPECT_EQ(p->prints[0].recordid, 7);
    EXPECT_EQ(p->prints[1].recordid, 8);
    // The parameters stay behind as variables of the calling script, with the type given in
    // brackets. This is why a second call needs a new evaluator.
    EXPECT_EQ(script->GetVarValue("minid"), "7");
    EXPECT_EQ(script->LastVarType, "n");
    EXPECT_EQ(Details(), "2|2|Success");
}

TEST_F(KvPrintRun, SettingsReadForTheRunAreLowerCased) {
    // The SQL text is read lower-cased, so a literal in it is lower-case when it runs:
    // 'INV-7' no longer finds its invoice.
    Def("mixed", {{"KvPrintWhat", "Form Data From SQL"},
                  {"SQL_editor_KvPrintSQLText", "select 'sinv' as KvPrintTransid, sinvid as recordid from sinv"
                                                " where sinvno = 'INV-7' or lower(sinvno) = 'inv-8'"}});
    EXPECT_EQ(Print("mixed"), "");
    // With the SQL text left in its own case, both invoices would be selected; one print shows
    // that the literal was changed.
    ASSERT_EQ(p->prints.size(), 1u);
    EXPECT_EQ(p->prints[0].recordid, 8);
}

TEST_F(KvPrintRun, BadDefinitionsFailWithTheirTexts) {
    // The table stays empty, so the definition "norows" has an SQL that runs but returns nothing.
    Exec("create table people (name varchar(20))");
    pugi::xml_document doc;
    doc.load_string("<root><empty cat=\"iview\"><a0>empty</a0></empty></root>");
    store->SetStructure("iviews", "empty", "Empty", doc, false);
    Def("nowhat", {{"KvPrintTransid", "sinv"}});
    Def("nosql", {{"KvPrintWhat", "form data from sql"}});
    Def("norows", {{"KvPrintWhat", "form data from sql"}, {"SQL_editor_KvPrintSQLText", "select * from people"}});
    Def("noview", {{"KvPrintWhat", "form data from iview"}, {"KvPrintIVIewName", "empty"}});
    const struct Case {
        std::string name, error;
    } cases[] = {
        {"xyz", "Specified KvPrintDefName xyz is not found"},
        {"nowhat", "KvPrintWhat is not found in definition"},
        {"nosql", "KvPrintSQLText is empty."},
        {"norows", "No data found in sql resultset"},
        {"noview", "Invalid iview name empty"},
    };
    for (const Case& c : cases) {
        // A new print object per case keeps settings left by one failing call out of the next.
        p = NewPrint();
        EXPECT_EQ(Print(c.name), "raised: Error in KvPrint-" + c.error) << c.name;
        // These errors arise before any item is printed, yet the details row must exist and carry
        // the bare message, without the "Error in KvPrint-" put in front for the caller. The row
        // is deleted afterwards so the next case reads its own.
        EXPECT_EQ(Scalar("select status from kvprintdetails"), c.error) << c.name;
        Exec("delete from kvprintdetails");
    }
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uPrintDocs\\KvPrint - Specified KvPrintDefName xyz is not found"));
}

// A report "cities" over the selection table of its list parameter "cities".
void StoreCities(TKvProvider& store) {
    pugi::xml_document doc;
    // The query turns each selected value into capitals and appends the parameter tag, so with the
    // tag "!" the value "c" appears on the page as "C!". The two querycol entries describe the
    // columns city and code of that query.
    doc.load_string(
        "<root><cities cat=\"iview\"><a0>cities</a0><a3>sinv</a3></cities>"
        "<q1 cat=\"sql\"><a1>q1</a1><a2>select selection as city, upper(selection) || :tag as code from kvpselectionc"
        " order by 1</a2><a4>reportsql</a4></q1>"
        "<city cat=\"querycol\"><a1>q1</a1><a2>city</a2><a4>Character</a4></city>"
        "<code cat=\"querycol\"><a1>q1</a1><a2>code</a2><a4>Character</a4></code></root>");
    store.SetStructure("iviews", "cities", "Cities", doc, false);
}

TEST_F(KvPrintRun, AReportIsWrittenAsAPageWithListParametersInASelectionTable) {
    StoreCities(*store);
    // The name is built from the parameter's name, the word "selection" and the session count, as
    // the run builds it; both must agree for the old row to lie in the table the run uses.
    const std::string table = "citiesselection" + IntToStr(dbm->gf->SesCount);
    // An earlier call's rows must not join this selection.
    Exec("create table " + table + " (selection varchar(200) primary key)");
    Exec("insert into " + table + " values ('old')");
    // The list parameter holds three values separated by "|", one of them with an apostrophe that
    // has to survive being written into the selection table. The parameter plain has no type, and
    // the report does not use it.
    Def("page", {{"KvPrintWhat", "iview"},
                 {"KvPrintIVIewName", "cities"},
                 {"KvPrintParams", "cities(c)=a|b'|c~tag(c)=!~plain=x"}});
    // Neither pages nor deep exists beforehand, so the folders must be created by the print. The
    // path comes from a script variable because the definition sets none.
    const std::string file = dir.path() + "/pages/deep/cities.html";
    script->RegisterVar("KvPrintSaveTo", 'c', file);
    EXPECT_EQ(Print("page"), file);
    ASSERT_TRUE(std::filesystem::exists(file));
    const std::string page = dir.read("pages/deep/cities.html");
    EXPECT_THAT(page, HasSubstr("C!"));
    // The row "old" would be printed as "OLD!" if the existing table were reused without being
    // emptied.
    EXPECT_THAT(page, ::testing::Not(HasSubstr("OLD")));
    EXPECT_EQ(Details(), "1|1|Success");
    EXPECT_EQ(Scalar("select kvprintiviewname from kvprintdetails"), "cities");

    // Without a file the page is named after the report, in the start folder.
    Exec("delete from kvprintdetails");
    // The new evaluator also drops the KvPrintSaveTo variable, so the definition is without a file
    // and the default name applies.
    p = NewPrint();
    EXPECT_EQ(Print("page"), dbm->gf->StartPath + "cities.html");
    EXPECT_TRUE(dir.exists("cities.html"));
}

TEST_F(KvPrintRun, AReportParameterNamingNoTableIsRefused) {
    StoreCities(*store);
    // The parameter's name becomes part of a table name, and the hyphen in "no-name" makes that an
    // invalid one. The list has to be refused before a table is created from it.
    Def("bad", {{"KvPrintWhat", "iview"}, {"KvPrintIVIewName", "cities"}, {"KvPrintParams", "no-name(c)=a|b"}});
    EXPECT_THAT(Print("bad"), HasSubstr("raised: Error in KvPrint-Invalid selection table name"));
    EXPECT_THAT(Exceptions(), ElementsAre(HasSubstr("Invalid selection table name")));
    // After the failed run the print object must hold no report, so a cell lookup gives "" instead
    // of reaching for one.
    EXPECT_EQ(p->DoGetCell("code", "city", "a"), "");  // no report runs now
}

TEST_F(KvPrintRun, LogRowsThatCannotBeWrittenOnlyTrace) {
    // Both log tables are present but have a single column x, so every insert and update of the
    // log fails for want of its columns.
    Exec("create table kvprintdetails (x int)");
    Exec("create table KvPrintExceptionDetails (x int)");
    Def("one", {{"KvPrintWhat", "form data"}, {"KvPrintTransid", "sinv"}, {"KvPrintFilterString", "sinvid = 7"}});
    p->failAt[1] = "printer gone";
    // The caller gets the printing error, not one of the four logging errors, which are found in
    // the trace alone.
    EXPECT_EQ(Print("one"), "raised: Error in KvPrint-printer gone");
    EXPECT_THAT(Trace(), HasSubstr("Error in storing email details: "));
    EXPECT_THAT(Trace(), HasSubstr("Error in updating printdetails: "));
    EXPECT_THAT(Trace(), HasSubstr("Error in storing print details: "));
    EXPECT_THAT(Trace(), HasSubstr("Error in updating status: "));
}

TEST_F(KvPrintRun, AFailureQuotingADecryptedTextIsRecordedMasked) {
    // The secret is exactly the text the print will raise, so the whole message has to come out as
    // "*****" in the details row as well as in the exception row.
    dbm->gf->DoDebug().AddSecret("printer gone");
    Def("one", {{"KvPrintWhat", "form data"}, {"KvPrintTransid", "sinv"}, {"KvPrintFilterString", "sinvid = 7"}});
    p->failAt[1] = "printer gone";
    Print("one");
    EXPECT_EQ(Details(), "1|0|*****");
    EXPECT_THAT(Exceptions(), ElementsAre(::testing::EndsWith("|*****")));
}

TEST(KvPrintTables, MariaDBTakesTheMySqlTextsAndKeepsTheRows) {
    test::StoreSession s(test::Server::MariaDB);
    s.Exec(kPrintDef);
    // The service flag is what makes the logged context "Web" below, as no job id is set here.
    s.dbm->gf->IsService = true;
    RecordingPrintDocs p;
    p.Kvp = s.store.get();
    // The missing definition ends the call early, which is enough to have both log tables created
    // and one details row written.
    EXPECT_THROW(p.KvPrint("missing"), Exception);
    EXPECT_EQ(s.Scalar("select concat_ws('|', context, status) from kvprintdetails"),
              "Web|Specified KvPrintDefName missing is not found");
    // information_schema covers every database of the server, hence the condition on database().
    // The table name is compared in lower case because MariaDB keeps or folds its case depending
    // on the server's settings.
    EXPECT_EQ(s.Scalar("select data_type from information_schema.columns where table_schema = database() and"
                       " lower(table_name) = 'kvprintdetails' and column_name = 'kvprintsqltext'"),
              "text");
    // The eight columns are those of the create text: Id, Transid, Recordid, IviewName, FormNames,
    // FileName, Lineno and ErrorMsg.
    EXPECT_EQ(s.Scalar("select count(*) from information_schema.columns where table_schema = database() and"
                       " lower(table_name) = 'kvprintexceptiondetails'"),
              "8");
}

TEST(KvPrintTables, EachKindHasItsCreateTexts) {
    // One kind is compared in full and fixes the columns and their order; for the others it is
    // enough to check the places where the types differ, such as the timestamp, the text length
    // and the large text. The 500 characters of status are the length to which a long error is
    // cut.
    EXPECT_EQ(TPrintDocs::PrintDetailsTableText("postgre"),
              "create table kvprintdetails (id varchar(30), sessionid varchar(30), username varchar(50), calledon "
              "timestamp, context varchar(50), act_script_name varchar(25), kvprintdefname varchar(100), kvprintwhat "
              "varchar(30), kvprinttransid varchar(10), kvprintfilterstring varchar(200), kvprintformnames "
              "varchar(1000), kvprintiviewname varchar(10), kvprintsqltext text, kvprintsaveto varchar(1000), "
              "kvprintparams varchar(1000), totallines numeric(5), succlines numeric(5), status varchar(500))");
    EXPECT_THAT(TPrintDocs::PrintDetailsTableText("oracle"),
                HasSubstr("calledon date, context varchar2(50), act_script_name varchar2(25)"));
    EXPECT_THAT(TPrintDocs::PrintDetailsTableText("oracle"), HasSubstr("kvprintsqltext nclob,"));
    EXPECT_THAT(TPrintDocs::PrintDetailsTableText("ms sql"), HasSubstr("calledon datetime,"));
    EXPECT_THAT(TPrintDocs::PrintDetailsTableText("ms sql"), HasSubstr("kvprintsqltext VARCHAR(MAX),"));
    EXPECT_EQ(TPrintDocs::PrintExceptionTableText("oracle"),
              "create table KvPrintExceptionDetails (Id varchar2(30), Transid varchar2(5), Recordid numeric(15), "
              "IviewName varchar2(10), FormNames varchar2(200), FileName varchar2(500), Lineno numeric(5), "
              "ErrorMsg varchar2(1000))");
    EXPECT_THAT(TPrintDocs::PrintExceptionTableText("ms sql"), HasSubstr("(Id varchar(30), Transid varchar(5),"));
    // A kind without a create text gives an empty string instead of an error.
    EXPECT_EQ(TPrintDocs::PrintDetailsTableText("access"), "");
}

}  // namespace
}  // namespace kv
