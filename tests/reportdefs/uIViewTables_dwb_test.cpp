// A report definition stored as designer transactions on PostgreSQL and MariaDB: the
// forms' own fields, hyperlink targets and their link-parameter grid, the traces, and a
// run that fails validation leaving the report's earlier designer records as they were.
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ReportDefFixtures.h"
#include "platform/rtl/Exception.h"

namespace kv {
namespace {

using ::testing::HasSubstr;

// Prepares the sales definition for designer storage and gives the tests two helpers. The
// constructor changes the fixture's own document, so a copy a test takes with reset(sales) carries
// the menu's link parameter as well.
class DesignerProject : public test::ReportDefProject {
public:
    explicit DesignerProject(test::Server server) : ReportDefProject(server) {
        // The engine fills an empty grid through its fill-grid handler, which it does not
        // offer yet: every hyperlink here carries a link parameter.
        pugi::xml_node param = sales.document_element().child("hyperlinks").child("menu").append_child("p1");
        param.append_attribute("n") = "x";
        param.append_attribute("v") = "y";
    }

    // Stores `root` as designer transactions; answers ErrorMsg.
    std::string StoreAsDesigner(pugi::xml_node root) {
        auto w = Writer(root);
        // InsertIntoIViewTables is also the entry for the plain iview tables, so the flag has to
        // be set before the call. A failure reported through ErrorMsg comes back as text, while
        // one that is raised passes straight through this helper.
        w->ForDWB = true;
        w->InsertIntoIViewTables();
        return w->ErrorMsg;
    }
    // Counts on one copy of the trace. The search resumes one character after each hit, so
    // overlapping hits count too: "aa" is found twice in "aaa". The text must not be empty, since
    // an empty one would match at each position.
    int Occurrences(const std::string& text) const {
        const std::string trace = Trace();
        int n = 0;
        for (std::size_t at = trace.find(text); at != std::string::npos; at = trace.find(text, at + 1)) ++n;
        return n;
    }
};

using DesignerTransactions = test::ReportDefOnBothServers<DesignerProject>;

const char kSales[] = "iname = 'SALES'";

TEST_P(DesignerTransactions, EachPieceBecomesARecordOfItsForm) {
    StoreDesignerForms();
    pugi::xml_document report;
    report.reset(sales);
    // The caption given here is the text the ledger link is expected to show as its structname
    // below.
    store->SetStructure("iviews", "sales", "Sales register", report, false);

    ASSERT_EQ(StoreAsDesigner(sales.document_element()), "");

    ExpectValues({
        {"dwb_iviewmain", "viewtype", kSales, "Classic"},  // b38 present and empty
        {"dwb_iviewmain", "printpage_total", kSales, "T"},
        {"dwb_iviewmain", "caption", kSales, "Sales register"},
        {"dwb_iviewcols", "dtype", "f_name = 'odate'", "Date/Time"},
        {"dwb_iviewcols", "ordno", "f_name = 'odate'", "2"},
        {"dwb_iviewparams", "pvalue", "pname = 'pfrom'", "01/01/2026"},
        {"dwb_iviewsubtotals", "caption", "key_column = 'custname'", "custname"},
        {"dwb_iviewsql", "scripttext", "sname = 'main'",
         "select custname, total, odate\r\nfrom sales where odate >= :pfrom\r\n"},
        {"dwb_iviewcomps", "localnum", kSales, "3"},
        {"dwb_iviewbuttons", "caption", "button_name = 'btn1'", "Print"},
        {"dwb_iviewhyplink", "type", "hypname = 'custlink'", "tstruct"},
        {"dwb_iviewhyplink", "structname", "hypname = 'custlink'", "Designer ad_ia"},
        {"dwb_iviewhyplink", "openload", "hypname = 'custlink'", "Load"},
        {"dwb_iviewhyplink", "type", "hypname = 'ledger'", "iview"},
        {"dwb_iviewhyplink", "structname", "hypname = 'ledger'", "Sales register"},
        {"dwb_iviewhyplink", "openload", "hypname = 'ledger'", "Open"},
        {"dwb_iviewhyplink", "type", "hypname = 'menu'", "page"},
        {"dwb_iviewhyplink", "ordno", "hypname = 'menu'", "3"},
        {"dwb_iviewhypparval", "pvalue", "hhypname = 'custlink' and pfield = 'odate'", ":odate"},
    });
    // A page link has no structure to name. The filter takes null and empty text alike, so the
    // check does not depend on how the emptiness was stored.
    EXPECT_EQ(Count("dwb_iviewhyplink", "hypname = 'menu' and (structname is null or structname = '')"), 1);
    EXPECT_EQ(Count("dwb_iviewcols", kSales), 3);
    EXPECT_EQ(Count("dwb_iviewbuttons", kSales), 2);
    // Three link parameters: three grid rows of one hyperlink record.
    EXPECT_EQ(Count("dwb_iviewhypparval", "hhypname = 'custlink' and hiname = 'SALES'"), 3);
    // Ties the rows to their hyperlink through the record id, not just the name. The subquery must
    // yield a single id: with two custlink records both servers would reject the statement, so
    // this also catches a split record.
    EXPECT_EQ(Count("dwb_iviewhypparval", "dwb_iviewhyplinkid = (select dwb_iviewhyplinkid from dwb_iviewhyplink "
                                          "where hypname = 'custlink')"),
              3);
    // These are exact counts for one run, so they have to be checked before the second store
    // further down can add its own lines to the trace.
    EXPECT_EQ(Occurrences("InsertIntoDWBIViewTables module starts"), 2);
    EXPECT_EQ(Occurrences("DeleteFromDWBTbl module starts"), 2);
    for (const char* method : {"SaveIviewTrans", "SaveSqlTrans", "SaveParamTrans", "SaveColsTrans", "SaveCompsTrans",
                               "SaveButtonTrans", "SaveSubTotalsTrans", "SaveHypeLinkTrans"}) {
        EXPECT_EQ(Occurrences(std::string(method) + " module starts"), 1) << method;
        EXPECT_EQ(Occurrences(std::string(method) + " module ends"), 1) << method;
    }
    // The two blanks before WHERE belong to the expected statement text; a substring match with
    // one blank would fail.
    EXPECT_THAT(Trace(), HasSubstr("delete from DWB_IVIEWPARAMS  WHERE INAME ='SALES'"));

    // A second run replaces the report's records, the link parameters too.
    const int linkParams = Count("dwb_iviewhypparval");
    // A run that left the old rows in place would double these numbers, for instance 6 columns in
    // place of 3.
    ASSERT_EQ(StoreAsDesigner(sales.document_element()), "");
    EXPECT_EQ(Count("dwb_iviewmain"), 1);
    EXPECT_EQ(Count("dwb_iviewcols"), 3);
    EXPECT_EQ(Count("dwb_iviewhypparval"), linkParams);

    // A report without a name touches nothing.
    pugi::xml_document nameless;
    // Works on a copy, so the fixture keeps its name. The refusal arrives as ErrorMsg without an
    // exception, and the unchanged counts after it show that no delete ran for the stored report.
    nameless.reset(sales);
    nameless.document_element().remove_attribute("name");
    EXPECT_EQ(StoreAsDesigner(nameless.document_element()), "A report definition without a name cannot be stored");
    EXPECT_EQ(Count("dwb_iviewmain"), 1);
    EXPECT_EQ(Count("dwb_iviewhypparval"), linkParams);
}

TEST_P(DesignerTransactions, AParameterFailingValidationSavesNothingAndKeepsTheEarlierRecords) {
    StoreDesignerForms(true);
    // This first store must pass under the same forms: it supplies the earlier records and shows
    // that the unchanged parameters satisfy the validation.
    ASSERT_EQ(StoreAsDesigner(sales.document_element()), "");

    pugi::xml_document changed;
    changed.reset(sales);
    pugi::xml_node root = changed.document_element();
    // A probe for the main record. A leaked save would leave the record count at 1, but header1
    // would then read "Changed" and no longer "Sales".
    root.child("iview").child("b9").text() = "Changed";
    // The new parameter is a copy of pto with a new name in both the element and a0, so it differs
    // from a valid one just by its emptied a2, which leads to the PCAPTION error. It stands after
    // two valid parameters, whose saving must not survive either.
    pugi::xml_node third = root.insert_copy_after(root.child("pto"), root.child("pto"));
    third.set_name("pnone");
    third.child("a0").text() = "pnone";
    third.child("a2").text() = "";

    const std::string error = StoreAsDesigner(root);
    EXPECT_THAT(error, HasSubstr("PCAPTION"));
    EXPECT_THAT(error, HasSubstr("cannot be left empty."));
    EXPECT_EQ(Value("dwb_iviewmain", "header1", kSales), "Sales");
    EXPECT_EQ(Count("dwb_iviewmain"), 1);
    EXPECT_EQ(Count("dwb_iviewparams"), 2);
    EXPECT_EQ(Count("dwb_iviewsql"), 2);
    EXPECT_EQ(Count("dwb_iviewcols"), 3);
    // The log line is built from the returned text, so the caller and the error log have to carry
    // the same message.
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uIViewTables\\SaveParamTrans - " + error));
    EXPECT_FALSE(dbm->InTransaction());
}

TEST_P(DesignerTransactions, WithoutCompsTheRunFailsAndInsideACallersTransactionTheErrorReachesIt) {
    StoreDesignerForms();
    pugi::xml_document changed;
    SalesWithoutComps(changed);
    EXPECT_THAT(StoreAsDesigner(changed.document_element()), HasSubstr("comps"));
    EXPECT_EQ(Count("dwb_iviewmain"), 0);

    dbm->StartTransaction("proj");
    // The same definition that gave an error text above must raise here: the transaction belongs
    // to the caller, who has to learn of the failure to decide its fate. It is therefore still
    // open afterwards and is ended by the caller's own RollBack.
    EXPECT_THROW(StoreAsDesigner(changed.document_element()), Exception);
    EXPECT_TRUE(dbm->InTransaction());
    dbm->RollBack("proj");
}

// The generator replaces the numeric suffix with the server's name. GoogleTest needs these names
// to be non-empty and unique within the suite.
INSTANTIATE_TEST_SUITE_P(Servers, DesignerTransactions,
                         ::testing::Values(test::Server::PostgreSQL, test::Server::MariaDB),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

}  // namespace
}  // namespace kv
