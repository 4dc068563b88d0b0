// The report-definition tables on PostgreSQL and MariaDB: the rows of "SALES", their
// keys, rewriting, deleting, the report as one unit (alone and inside a caller's
// transaction), guarded rows, and the update over every stored report.
#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ReportDefFixtures.h"
#include "platform/rtl/Exception.h"
#include "support/Deadlock.h"

namespace kv {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

using IViewTables = test::ReportDefOnBothServers<test::ReportDefProject>;

const char kSales[] = "iname = 'SALES'";

TEST_P(IViewTables, SalesGivesTheRowsOfItsDefinition) {
    Writer(sales.document_element())->InsertIntoIViewTables();

    // Each row gives a table, a column, a filter and the expected text. Flags ignore letter case
    // but not blanks: "tRuE" gives T, while " True" gives F. Numbers are more lenient: " 3 " is
    // stored as 3 and an empty text as 0.
    ExpectValues({
        {"iviewmain", "caption", kSales, "Sales register"},
        {"iviewmain", "load_tstruct", kSales, "salor"},
        {"iviewmain", "ptable", kSales, "salorhdr"},
        {"iviewmain", "printpage_total", kSales, "T"},   // "TRUE"
        {"iviewmain", "row_seperator", kSales, "F"},     // " True"
        {"iviewmain", "grand_total", kSales, "T"},       // "true"
        {"iviewmain", "condensed", kSales, "T"},         // "tRuE"
        {"iviewmain", "trailing_page", kSales, "2"},
        {"iviewmain", "factor", kSales, "0"},            // empty
        {"iviewmain", "open_form", kSales, "25"},
        {"iviewmain", "page_size", kSales, "25"},
        {"iviewmain", "parrange", kSales, "3"},          // " 3 "
        {"iviewmain", "header2", kSales, "O'Neil & sons"},
        {"iviewmain", "details_in_footer", kSales, "F"}, // b35 absent
        {"iviewmain", "header_align", kSales, "Center"},
        {"iviewmain", "sh_graph", kSales, "T"},
        {"iviewcols", "datatype", "f_name = 'custname'", "C"},
        {"iviewcols", "datatype", "f_name = 'odate'", "D"},
        {"iviewcols", "datatype", "f_name = 'total'", "N"},
        {"iviewcols", "query_name", "f_name = 'custname'", "main"},
        {"iviewcols", "running_total", "f_name = 'custname'", "F"},
        {"iviewcols", "apply_comma", "f_name = 'custname'", "T"},
        {"iviewcols", "icaption", "f_name = 'total'", "Sales register"},
        {"iviewcols", "set_cellfont", "f_name = 'total'", "[Arial,8]~b@#[Arial,9]~i@#"},
        {"iviewcols", "colcat", "f_name = 'total'", "column"},
        {"iviewcols", "ordno", "f_name = 'total'", "3"},
        {"iviewsql", "scripttext", "sname = 'main'",
         "select custname, total, odate\r\nfrom sales where odate >= :pfrom\r\n"},
        {"iviewsql", "ordno", "sname = 'calc'", "2"},
        {"iviewsql", "cat", "sname = 'calc'", "expr"},
        {"iviewparams", "picklist_cols", "pname = 'pfrom'", "custid~Customer id@#custname~Customer@#"},
        {"iviewparams", "deps", "pname = 'pfrom'", "pto"},
        {"iviewparams", "suggestive", "pname = 'pfrom'", "T"},
        {"iviewparams", "dtype", "pname = 'pfrom'", "D"},
        {"iviewparams", "scripttext", "pname = 'pfrom'", "select odate\r\nfrom sales\r\n"},
        {"iviewparams", "param_width", "pname = 'pfrom'", "12"},
        {"iviewparams", "clrcache", "pname = 'pfrom'", "F"},
        {"iviewparams", "clrcache", "pname = 'pto'", "T"},
        {"iviewparams", "picklist_cols", "pname = 'pto'", ""},
        {"iviewparams", "ordno", "pname = 'pto'", "2"},
        {"iviewsubtotals", "header_color", "key_column = 'custname'", "clRed"},
        {"iviewsubtotals", "footer", "key_column = 'custname'", "Total of customer"},
        {"iviewsubtotals", "total_ontop", "key_column = 'custname'", "T"},
        {"iviewsubtotals", "caption", "key_column = 'custname'", "CustName"},
        {"iviewcomps", "localnum", kSales, "3"},
        {"iviewcomps", "pnl_height", kSales, "40"},
        {"iviewbuttons", "ordno", "button_name = 'btn2'", "2"},
        {"iviewbuttons", "down", "button_name = 'btn2'", "True"},
        {"iviewbuttons", "bfile", "button_name = 'btn2'", "m.txt"},
        {"iviewhyplink", "loadname", "hypname = 'custlink'", "T"},
        {"iviewhyplink", "hyprefresh", "hypname = 'custlink'", "F"},
        {"iviewhyplink", "ordno", "hypname = 'menu'", "3"},
        {"iviewhypparval", "parvalue", "hypname = 'custlink' and field = 'odate'", ":odate"},
    });
    // Unwritten: the query of a computed column, absent optional codes.
    EXPECT_EQ(Count("iviewcols", "f_name = 'total' and query_name is null"), 1);
    // An optional code that is absent leaves its column null here, whereas the absent b35 checked
    // above still gives details_in_footer an F.
    EXPECT_EQ(Count("iviewmain", "footer_align is null and fittopage is null and caching_type is null"), 1);
    EXPECT_EQ(Count("iviewhypparval", kSales), 4);
    EXPECT_EQ(Count("iviewbuttons", kSales), 2);
}

TEST_P(IViewTables, WritingTwiceGivesTheSameRowsAndDeletingKeepsTheCompsRow) {
    // The order matters: the numbers in the ElementsAre checks below are matched by position, and
    // the fifth one belongs to iviewcomps.
    const std::vector<std::string> tables = {"iviewmain",    "iviewcols", "iviewsubtotals", "iviewbuttons", "iviewcomps",
                                             "iviewparams", "iviewsql",  "iviewhyplink",   "iviewhypparval"};
    // Counts whole tables without a name filter, so a row written under a wrong name would show up
    // as well.
    const auto counts = [&] {
        std::vector<int> n;
        for (const std::string& t : tables) n.push_back(Count(t));
        return n;
    };
    Writer(sales.document_element())->InsertIntoIViewTables();
    const std::vector<int> once = counts();
    // This writer is kept in a variable because its ErrorMsg is read after the run; the first one
    // is gone at the end of its statement.
    auto w = Writer(sales.document_element());
    w->InsertIntoIViewTables();
    EXPECT_EQ(counts(), once);
    // The comps count is 1 after two runs although iviewcomps is not among the deletes checked
    // below, so the second run did not add another row for the same report.
    EXPECT_THAT(once, ElementsAre(1, 3, 1, 2, 1, 2, 2, 3, 4));
    EXPECT_EQ(w->ErrorMsg, "");

    for (const char* text : {"delete from IVIEWMAIN WHERE INAME ='SALES'", "delete from IVIEWCOLS WHERE INAME ='SALES'",
                             "delete from IVIEWBUTTONS WHERE INAME ='SALES'",
                             "delete from IVIEWSUBTOTALS WHERE INAME ='SALES'",
                             "delete from IVIEWPARAMS  WHERE INAME ='SALES'", "delete from IVIEWSQL WHERE INAME ='SALES'",
                             "delete from IVIEWHYPLINK WHERE INAME ='SALES'",
                             "delete from IVIEWHYPPARVAL WHERE INAME ='SALES'"})
        EXPECT_THAT(Trace(), HasSubstr(text));

    // Deleting needs no definition: the writer is built on the store alone, and iname, set by
    // hand, tells it which report's rows to remove.
    auto d = std::make_unique<TIViewTables>(store.get());
    d->iname = "SALES";
    d->DeleteRecordsInIviewTables();
    // All tables are emptied except iviewcomps, whose row outlives the report's other rows.
    EXPECT_THAT(counts(), ElementsAre(0, 0, 0, 0, 1, 0, 0, 0, 0));
    d->DeleteRecordsInIviewTables();  // a report without rows
    EXPECT_EQ(ErrorLog(), "");
}

TEST_P(IViewTables, NamesWithQuotesAndBackslashesKeyTheirOwnRows) {
    // The literal stands for O'Br\ien. The quote would end an unescaped SQL text, and MariaDB by
    // default reads a backslash in a text as an escape where PostgreSQL does not, so one way of
    // quoting has to be right for each server.
    const std::string name = "O'Br\\ien";
    sales.document_element().attribute("name") = name.c_str();
    Writer(sales.document_element())->InsertIntoIViewTables();
    // The second write has to find the rows of the first by the same name. If its deletes missed
    // them, 6 columns would be counted and not 3.
    Writer(sales.document_element())->InsertIntoIViewTables();
    EXPECT_EQ(Count("iviewcols"), 3);
    // The filter 1=1 avoids putting the awkward name into SQL here, which works because the table
    // holds this one row.
    EXPECT_EQ(Value("iviewmain", "iname", "1=1"), name);
    auto d = std::make_unique<TIViewTables>(store.get());
    d->iname = name;
    d->DeleteRecordsInIviewTables();
    EXPECT_EQ(Count("iviewmain") + Count("iviewcols"), 0);
}

// In contrast to designer mode, which refuses a report without a name, the plain tables take its
// rows.
TEST_P(IViewTables, ARootWithoutANameWritesItsRowsWithAnEmptyName) {
    sales.document_element().remove_attribute("name");
    Writer(sales.document_element())->InsertIntoIViewTables();
    // The dataset layer stores an empty text as null.
    EXPECT_EQ(Count("iviewcols", "coalesce(iname, '') = ''"), 3);
    EXPECT_EQ(Count("iviewmain", "coalesce(iname, '') = ''"), 1);
}

TEST_P(IViewTables, WithoutALogFileTheWriterLogsWhyAndStillWrites) {
    // Each holder occupies one of the kMaxNames file names for as long as it lives, so the vector
    // has to outlast the creation of the writer below.
    std::vector<std::unique_ptr<TIViewLogFile>> holders;
    for (int i = 0; i < TIViewLogFile::kMaxNames; ++i) {
        holders.push_back(std::make_unique<TIViewLogFile>());
        holders.back()->Open();
    }
    auto w = Writer(sales.document_element());
    // The reason is set while the writer is being created and has to be read before the insert,
    // after which ErrorMsg is empty again.
    EXPECT_THAT(w->ErrorMsg, HasSubstr("in use"));
    EXPECT_EQ(w->LogFileName(), "");
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uIViewTables\\create - no log file could be opened: "));
    w->InsertIntoIViewTables();
    EXPECT_EQ(w->ErrorMsg, "");
    EXPECT_EQ(Count("iviewcols", kSales), 3);
}

TEST_P(IViewTables, TwoLevelsOfOneKeyColumnGiveOneRowWithTheSecondNumber) {
    // The copy keeps the key column custname and changes just the header text. The second level
    // thus meets the row of the first: one row remains, with number 2 and the header "Again".
    pugi::xml_node second = sales.document_element().insert_copy_after(sales.document_element().child("custnamest"),
                                                                       sales.document_element().child("custnamest"));
    second.child("a4").text() = "Again";
    Writer(sales.document_element())->InsertIntoIViewTables();
    EXPECT_EQ(Count("iviewsubtotals"), 1);
    EXPECT_EQ(Value("iviewsubtotals", "ordno", kSales), "2");
    EXPECT_EQ(Value("iviewsubtotals", "header", kSales), "Again");
}

TEST_P(IViewTables, AMissingCodeFailsOnlyItsElementWhichKeepsItsNumber) {
    // Numbers follow the position of the element, not the rows written: custname is 1, the failing
    // odate uses up 2, and total still gets 3.
    sales.document_element().child("odate").remove_child("a17");
    auto w = Writer(sales.document_element());
    w->InsertIntoIViewTables();
    EXPECT_EQ(Count("iviewcols"), 2);
    EXPECT_EQ(Value("iviewcols", "ordno", "f_name = 'total'"), "3");
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uIViewTables\\InsertIntoIViewColsTable - The element \"odate\" has no code \"a17\""));
    EXPECT_EQ(w->ErrorMsg, "");  // only a failed main row reaches the caller
    // The log file named by the writer receives the same error, ended by CR LF, while the writer
    // is still alive.
    EXPECT_THAT(dir.read(w->LogFileName()), HasSubstr("has no code \"a17\"\r\n"));
}

TEST_P(IViewTables, TheLogFileKeepsADecryptedTextAnErrorQuotesMasked) {
    sales.document_element().child("odate").remove_child("a17");
    // The element's own name is registered as the secret before the run, so the error about the
    // missing code is sure to quote it. Five asterisks take its place, and the rest of the message
    // stays readable.
    dbm->gf->DoDebug().AddSecret("odate");
    auto w = Writer(sales.document_element());
    w->InsertIntoIViewTables();
    EXPECT_THAT(dir.read(w->LogFileName()), HasSubstr("The element \"*****\" has no code \"a17\"\r\n"));
}

TEST_P(IViewTables, ADefinitionWithoutCompsKeepsTheReportsOldRows) {
    Writer(sales.document_element())->InsertIntoIViewTables();
    pugi::xml_document changed;
    SalesWithoutComps(changed);
    // The changed caption tells old rows from new ones. A run that had replaced the columns before
    // failing would also leave 3 of them, but with "Changed" in place of "Customer".
    changed.document_element().child("custname").child("a3").text() = "Changed";
    auto w = Writer(changed.document_element());
    // Missing comps raise even without a caller's transaction, unlike a missing column code, which
    // is just logged. ErrorMsg is filled as well and names the report.
    EXPECT_THROW(w->InsertIntoIViewTables(), Exception);
    EXPECT_THAT(w->ErrorMsg, HasSubstr("SALES"));
    EXPECT_EQ(Value("iviewcols", "f_caption", "f_name = 'custname'"), "Customer");
    EXPECT_EQ(Count("iviewhyplink"), 3);
    EXPECT_FALSE(dbm->InTransaction());
}

TEST_P(IViewTables, InsideACallersTransactionAFailureUndoesOnlyTheReport) {
    Writer(sales.document_element())->InsertIntoIViewTables();
    dbm->StartTransaction("proj");
    // The caller's own work, done before the report fails. It must survive the undoing of the
    // report, which shows that the failure does not roll back the whole transaction.
    store->ExecSQL("insert into iviewcomps (iname, localnum) values ('OTHER', 1)", "", "", false);
    pugi::xml_document changed;
    SalesWithoutComps(changed);
    auto w = Writer(changed.document_element());
    EXPECT_THROW(w->InsertIntoIViewTables(), Exception);
    // An assertion that stops the test, since the Commit after it makes sense just while the
    // caller's transaction is still open.
    ASSERT_TRUE(dbm->InTransaction());
    dbm->Commit("proj");
    EXPECT_EQ(Count("iviewcomps", "iname = 'OTHER'"), 1);
    EXPECT_EQ(Count("iviewcols", kSales), 3);

    dbm->StartTransaction("proj");
    // This run succeeds, yet its deletes and inserts are part of the caller's transaction.
    // RollBack takes back both, which leaves the three columns of the very first write.
    Writer(sales.document_element())->InsertIntoIViewTables();
    dbm->RollBack("proj");  // the caller's transaction decides
    EXPECT_EQ(Count("iviewcols", kSales), 3);
}

TEST_P(IViewTables, TheUpdateWritesEveryReportAndGoesOnAfterAFailure) {
    std::string first = test::Text(sales), third = first;
    StoreReport("aone", first);
    pugi::xml_document bad;
    bad.reset(sales);
    // Without a8 the main row of btwo fails, but its other tables are still written, which is why
    // 3 columns are expected for it and no main row.
    bad.document_element().child("iview").remove_child("a8");
    StoreReport("btwo", test::Text(bad));
    StoreReport("cthree", third);
    // An old main row for the failing report. Its disappearance shows that the deletes ran and
    // were kept although the new main row could not be written.
    Exec("insert into iviewmain (iname, caption) values ('btwo', 'old')");

    auto w = std::make_unique<TIViewTables>(store.get());
    std::vector<std::string> progress;
    // The callback has to be in place before the update starts; it collects one progress text for
    // each report.
    w->pnlBtm = [&progress](const std::string& text) { progress.push_back(text); };
    w->UpdateIViewTables();

    EXPECT_EQ(Count("iviewmain", "iname in ('aone', 'cthree')"), 2);
    EXPECT_EQ(Count("iviewmain", "iname = 'btwo'"), 0);  // deleted, and its main row failed
    EXPECT_EQ(Count("iviewcols", "iname = 'btwo'"), 3);
    EXPECT_EQ(Value("iviewmain", "caption", "iname = 'cthree'"), "cthree caption");
    // The failure is still in ErrorMsg when the update returns, although the other two reports
    // were written. The error log has it twice: once from the main table's insert and once from
    // the update itself.
    EXPECT_THAT(w->ErrorMsg, HasSubstr("\"a8\""));
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uIViewTables\\InsertIntoIViewMainTable - "));
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uIViewTables\\UpdateIViewTables - "));
    // Sorting keeps the check independent of the order in which the update visits the reports.
    std::sort(progress.begin(), progress.end());
    EXPECT_THAT(progress, ElementsAre("Storing Values to aone(IView) tables", "Storing Values to btwo(IView) tables",
                                      "Storing Values to cthree(IView) tables"));
}

TEST_P(IViewTables, AReportWithoutCompsFailsAloneInTheUpdate) {
    pugi::xml_document bad;
    SalesWithoutComps(bad);
    StoreReport("aone", test::Text(bad));
    StoreReport("btwo", test::Text(sales));
    auto w = std::make_unique<TIViewTables>(store.get());
    w->UpdateIViewTables();
    // Compared with a failed main row, missing comps cost the report everything: aone leaves no
    // main row, and btwo is written normally. The update does not raise as a single insert would;
    // it reports aone through ErrorMsg.
    EXPECT_EQ(Count("iviewmain"), 1);
    EXPECT_EQ(Value("iviewmain", "iname", "1=1"), "btwo");
    EXPECT_THAT(w->ErrorMsg, HasSubstr("aone"));
}

// A report whose unit loses the caller's whole transaction (MariaDB: a deadlock's victim
// at its main row, which has a guard of its own; PostgreSQL: the session dies there) ends
// the update with that error, whatever order the reports come in: the reports before it
// went with the caller's transaction, none after it is written on its own, and the
// caller's Commit raises.
TEST_P(IViewTables, AReportThatLosesTheCallersTransactionEndsTheUpdate) {
    for (const char* name : {"aone", "btwo", "cthree"}) StoreReport(name, test::Text(sales));
    // Sets up the loss on the server, tied to inserting the main row of btwo, with statements that
    // differ between PostgreSQL and MariaDB. This is done before the caller's transaction starts,
    // so its rollback cannot remove the setup.
    for (const std::string& sql : test::LoseTransactionAt(pg != nullptr, "insert", "iviewmain", "new.iname = 'btwo'"))
        Exec(sql);
    const int before = Count("iviewmain");
    dbm->StartTransaction("proj");
    // Stands for the caller's own work, which must be gone at the end together with the reports.
    store->ExecSQL("insert into caller_rows values (1)", "", "", false);
    {
        // The block limits the life of this helper to the update: it exists before the first
        // report is written and is released before Commit and the final counts.
        const auto deadlock = test::AwaitDeadlockPoint(my.get());
        auto w = std::make_unique<TIViewTables>(store.get());
        try {
            w->UpdateIViewTables();
            // Reached when nothing was raised. A try block is used because the message is checked
            // too: it has to say that the caller's transaction was rolled back, not just that a
            // report failed.
            ADD_FAILURE() << "the update hid the loss";
        } catch (const std::exception& e) {
            EXPECT_THAT(e.what(), HasSubstr("The caller's transaction was rolled back: "));
        }
    }
    // Commit has to raise, otherwise the caller would take its lost rows for saved.
    EXPECT_THROW(dbm->Commit("proj"), Exception);
    EXPECT_EQ(Count("caller_rows"), 0);
    EXPECT_EQ(Count("iviewmain"), before);
    // Covers the reports on both sides of the failing one: rows of an earlier report went with the
    // transaction, and rows of a later one would mean the update had carried on outside it.
    EXPECT_EQ(Count("iviewcols", "iname in ('aone', 'btwo', 'cthree')"), 0);
}

INSTANTIATE_TEST_SUITE_P(Servers, IViewTables, ::testing::Values(test::Server::PostgreSQL, test::Server::MariaDB),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

}  // namespace
}  // namespace kv
