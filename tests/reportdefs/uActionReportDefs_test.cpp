// The action engine's report events through the bound definition builders on PostgreSQL:
// a report created from SQL text, its structure saved with the stored definition's
// actions and tasks, and deleted with its access rows, script rows, pages and table rows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ReportDefFixtures.h"
#include "actions/uDoCoreAction.h"
#include "reportdefs/uActionReportDefs.h"
#include "support/FailureOf.h"

namespace kv {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using test::FailureOf;

const char kSalesSql[] = "select a.name, a.amt, a.dt from t a where a.dt > :fromdt";

class ReportEvents : public ::testing::Test, public test::ReportDefProject {
protected:
    ReportEvents() : ReportDefProject(test::Server::PostgreSQL) {
        BindActionReportDefs();
        Exec("alter table dwb_iviewcols add DATATYPE varchar(1)");
        Exec("create table t (name varchar(20), amt numeric(10,2), dt date)");
        Exec("create table kvscripts (sname varchar(30), stype varchar(10), script text)");
        test::CreatePageTables(*this);
        test::PageSettings(*dbm->gf);
        dbm->gf->userroles = "default,sales";
    }
    // The rows that name the report in each table the deletion empties.
    std::string Left(const std::string& name) const {
        const std::string q = "'" + StringReplace(name, "'", "''", rfReplaceAll) + "'";
        const std::string named = " in (" + q + ", 'PageIv' || " + q + ", 'iv_' || " + q + ")";
        return "iviews=" + Scalar("select count(*) from iviews where name = " + q) +
               " access=" + Scalar("select count(*) from kvuseraccess where sname" + named) +
               " scripts=" + Scalar("select count(*) from kvscripts where sname = " + q) +
               " pages=" + Scalar("select count(*) from kvpages where name" + named) +
               " main=" + Scalar("select count(*) from iviewmain where iname = " + q);
    }

    TDoCoreAction a{*store};
};

TEST_F(ReportEvents, AReportIsCreatedAndItsStructureSavedWithTheStoredActions) {
    EXPECT_EQ(a.DoCreateIview("SALES", "Sales", kSalesSql, "fromdt=d"), "");
    EXPECT_EQ(Count("dwb_iviewmain", "iname = 'SALES'"), 1);
    const std::string refused = FailureOf([&] { a.DoCreateIview("OTHER", "Other", "delete from t", ""); });
    EXPECT_NE(refused, "");
    EXPECT_EQ(Count("dwb_iviewmain", "iname = 'OTHER'"), 0);

    StoreReport("SALES",
                "<root><actions cat=\"actions\"><a1>x</a1></actions><dtasks cat=\"dtasks\"><t1/></dtasks></root>");
    EXPECT_EQ(a.DoSaveIview("SALES", "t"), "");
    const TXmlDocument saved = store->GetStructure("iviews", "SALES", "", "");
    EXPECT_STREQ(saved->document_element().child("actions").child_value("a1"), "x");
    EXPECT_TRUE(saved->document_element().child("dtasks").child("t1"));
    EXPECT_EQ(Count("iviewmain", "iname = 'SALES'"), 1);
    EXPECT_THAT(Trace(), HasSubstr("CreateIview Method Ends"));

    // The builder's errormsg is raised and logged.
    Exec("alter table iviewmain drop column FONT");
    EXPECT_THAT(FailureOf([&] { a.DoSaveIview("SALES", "f"); }), HasSubstr("font"));
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uCreateStructXMLForm\\CreateIview - "));
}

TEST_F(ReportEvents, DeletingAReportRemovesEverythingThatNamesIt) {
    ASSERT_EQ(a.DoCreateIview("SALES", "Sales", kSalesSql, "fromdt=d"), "");
    ASSERT_EQ(a.DoSaveIview("SALES", "t"), "");
    Exec("insert into kvscripts values ('SALES', 'iview', 'x'), ('SALES', 'tstruct', 'y'), ('OTHER', 'iview', 'z')");
    EXPECT_EQ(Left("SALES"), "iviews=1 access=2 scripts=2 pages=1 main=1");

    EXPECT_EQ(a.Handlers().OnDeleteIview("SALES"), "");
    EXPECT_EQ(Left("SALES"), "iviews=0 access=0 scripts=1 pages=0 main=0");
    EXPECT_EQ(Count("kvscripts", "sname = 'OTHER'"), 1);

    // Nothing left to delete, and a name with a quote, are no errors.
    EXPECT_EQ(a.DoDeleteIview("SALES"), "");
    Exec("insert into kvuseraccess values ('sales', 'O''Brien', 'i', '', 1)");
    Exec("insert into kvscripts values ('O''Brien', 'iview', 'x')");
    EXPECT_EQ(a.DoDeleteIview("O'Brien"), "");
    EXPECT_EQ(Left("O'Brien"), "iviews=0 access=0 scripts=0 pages=0 main=0");
    EXPECT_THAT(ErrorLog(), Not(HasSubstr("RemoveUserAccess")));

    // A table deletion that fails is logged and the deletion goes on.
    Exec("drop table kvscripts");
    ASSERT_EQ(a.DoCreateIview("SALES", "Sales", kSalesSql, "fromdt=d"), "");
    ASSERT_EQ(a.DoSaveIview("SALES", "f"), "");
    EXPECT_EQ(a.DoDeleteIview("SALES"), "");
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uDoCoreAction\\RemoveFromKvScripts - "));
    EXPECT_THAT(Trace(),
                HasSubstr("Firing SQL delete from kvscripts where stype = 'iview' and sname = :sname <error> "));
    EXPECT_EQ(Count("iviewmain", "iname = 'SALES'"), 0);
}

}  // namespace
}  // namespace kv
