/*
 * Checks how print data gets into a document's field list and how a document table id selects its
 * input SQLs. The fixture joins one store session, expression parser, document and provider. The
 * first two tests submit values or load data-source XML, call PrintTransaction, then look up the
 * resulting records by field name and row. The last one creates its own tables and inspects the
 * queries the provider ran.
 */
#include <gtest/gtest.h>

#include "documents/UDocObject.h"
#include "documents/UTprovideprintdata.h"
#include "expr/UOmbrinEVAL.h"
#include "session/uXDS.h"
#include "validation/ValidateSession.h"

namespace kv {

struct TProvidePrintdataTestAccess {
    static TXDS& Doctable(TProvidePrintdata& p) { return *p.Doctable; }
    static TXDS& InputSQL(TProvidePrintdata& p) { return *p.InputSQL; }
};

namespace test {
namespace {

class ProvidePrintdataTest : public ::testing::Test {
protected:
    void SetUp() override {
        doc.kvpro = s.store.store.get();
        provider.SetPrintdoc(&doc);
        provider.StoreData = s.st.get();
        provider.Parser = &parser;
    }
    // Needs an exact, case-sensitive name and gives null when no record matches, so callers assert
    // before dereferencing. The record still belongs to the document.
    const Tfieldrec* Find(const std::string& name, int row) const {
        for (const auto& rec : doc.Fieldlist)
            if (rec->Fieldname == name && rec->rowno == row) return rec.get();
        return nullptr;
    }

    // Declared first because the parser and provider are built from its store; being destroyed in
    // reverse order, they go before it.
    ValidateSession s;
    TOmbrinEVAL parser{TEvalServices{s.gf(), s.store.dbm.get(), s.store.store.get()}};
    Tprintdocument doc;
    TProvidePrintdata provider{s.store.store.get()};
};

TEST_F(ProvidePrintdataTest, TransactionValuesAndDataSourceRowsFillTheFieldList) {
    s.gf().Millions = true;
    s.st->SubmitValue("customer", 1, "ACME", "", 0, 0, 0);
    s.st->SubmitValue("qty", 1, "1234.5", "", 0, 0, 0);
    s.st->SubmitValue("qty", 2, "2", "", 0, 0, 0);
    // The first query yields rows (x, 7) and (y, 1234.5); sql2 holds just a blank.
    provider.XML.load_string(
        "<root><datasource><sql1>select 'x' as name, 7 as n union all select 'y', 1234.5</sql1><sql2> </sql2>"
        "</datasource></root>");
    provider.PrintTransaction();

    const Tfieldrec* customer = Find("customer", 1);
    ASSERT_NE(customer, nullptr);
    EXPECT_EQ(customer->value, "ACME");
    EXPECT_EQ(customer->Width, 60);
    EXPECT_TRUE(customer->singular);
    const Tfieldrec* qty = Find("qty", 1);
    ASSERT_NE(qty, nullptr);
    // Transaction numbers are padded: 1234.5 becomes the nine characters 1,234.500 behind three
    // blanks, twelve in all.
    EXPECT_EQ(qty->value, "   1,234.500");
    // Two rows were submitted for qty, whereas customer has one and is singular.
    EXPECT_FALSE(qty->singular);
    ASSERT_NE(Find("qty", 2), nullptr);

    const Tfieldrec* name = Find("name", 2);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->FrameNo, 99);
    EXPECT_EQ(name->value, "y");
    // Unlike qty, a data-source field stays singular although its query returned two rows.
    EXPECT_TRUE(name->singular);
    const Tfieldrec* n = Find("n", 2);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->Width, 0);
    EXPECT_EQ(n->value, "1,234.5") << "formatted, not padded";
}

TEST_F(ProvidePrintdataTest, WithoutDataSourcesOnlyTheTransactionIsAdded) {
    s.st->SubmitValue("customer", 1, "ACME", "", 0, 0, 0);
    provider.XML.load_string("<root/>");
    provider.PrintTransaction();
    ASSERT_NE(Find("customer", 1), nullptr);
    for (const auto& rec : doc.Fieldlist) EXPECT_NE(rec->FrameNo, 99) << rec->Fieldname;
}

TEST_F(ProvidePrintdataTest, TheDocumentTableIdReadsTheDocumentAndItsInputSqls) {
    s.Exec("create table doctable (doctableid numeric(15), docname varchar(50), doctype varchar(50))");
    s.Exec("create table inputsql (inputsqlid numeric(15), sqltext varchar(200), transid varchar(20), "
           "fieldname varchar(50))");
    s.Exec("insert into doctable values (5, 'Invoice', 'SOrder')");
    // These keys are lower case while the document row has SOrder and Invoice, so a case-sensitive
    // match needs the bound values lowered as well as the columns.
    s.Exec("insert into inputsql values (1, 'select 1', 'sorder', 'invoice'), (2, 'select 2', 'other', 'invoice')");
    provider.SetDocTableId(5);
    EXPECT_EQ(provider.DOCNAME, "Invoice");
    EXPECT_EQ(provider.DOCTYPE, "SOrder");
    EXPECT_EQ(TProvidePrintdataTestAccess::Doctable(provider).SqlText(), "SELECT * FROM DOCTABLE WHERE DOCTABLEID = 5");
    TXDS& inputs = TProvidePrintdataTestAccess::InputSQL(provider);
    const TStringList sql = inputs.SQL();
    ASSERT_EQ(sql.Count(), 2);
    EXPECT_EQ(sql[0], "SELECT IPS.INPUTSQLID,IPS.SQLTEXT FROM INPUTSQL IPS ");
    EXPECT_EQ(sql[1], "WHERE " + s.gf().SQLLower + "(ips.transid)=:doctype and " + s.gf().SQLLower +
                          "(ips.fieldname)=:docname");
    EXPECT_EQ(inputs.fieldbyname("SQLTEXT")->AsString(), "select 1");
    // Reaching the end after one step proves that row 2, with transid other, was filtered out.
    inputs.next();
    EXPECT_TRUE(inputs.eof());
}

}  // namespace
}  // namespace test
}  // namespace kv
