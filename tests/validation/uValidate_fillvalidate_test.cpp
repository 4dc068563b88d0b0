// The whole transaction computed and checked: fields in definition order, grids row
// by row, empty and invalid rows, grids that must hold a row, the web save's listed
// rows, a service load, and pop grids filled before the walk.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "validation/PopGridFixtures.h"
#include "validation/ValidateSession.h"

namespace kv {
namespace {

using test::Server;
using test::ValidateSession;
using ::testing::HasSubstr;

constexpr int kItems = 2;
const char kMandatory[] = "Items grid in Sales Order should have atleast one row.";

// The sales order with a row-validity field in its lines.
std::unique_ptr<pugi::xml_document> OrderWithValidRow() {
    auto doc = test::StructFixture("sorder");
    pugi::xml_document more;
    more.load_string(
        "<validrow2 cat=\"field\"><a1>validrow2</a1><a3>c</a3><a4>1</a4><a5>0</a5></validrow2>");
    pugi::xml_node root = doc->document_element();
    root.insert_copy_after(more.first_child(), root.child("amount"));
    return doc;
}

// Outside service mode, with the expressions prepared, the lines frame captioned
// "Items", the order's tables and its header filled.
class WholeTransactionOn : public ::testing::Test {
protected:
    explicit WholeTransactionOn(Server server) : s{server, *OrderWithValidRow(), "sorder"} {}
    void SetUp() override {
        s.Exec("create table sorder (sorderid numeric, docno varchar(20), docdate date, customer varchar(60),"
               " status varchar(10), totamount numeric)");
        s.Exec("create table sorderdtl (sorderdtlid numeric, sorderid numeric, item varchar(30), qty numeric,"
               " rate numeric, amount numeric, validrow2 varchar(1))");
        s.gf().IsService = false;
        for (const auto& f : s.sd->flds) {
            f->Caption = StringReplace(f->Caption, "*", "");
            f->Empty = true;  // the rows left empty here are the walk's to handle
            f->NoDuplicate = false;
            if (!f->cexp.empty()) f->Exprn = s.v->Parser->Prepare(f->cexp);
        }
        s.sd->GetField("customer")->QSelect.reset();  // the list is entry's business, not the walk's
        s.sd->frames[kItems - 1]->caption = "Items";
        s.v->ExecuteFillGrid = [this](int frame) { filled.push_back(frame); };
        Header();
    }
    void Header() {
        Put("docno", 1, "SO-1");
        Put("docdate", 1, DateToStr(Now(), s.gf().FormatSettings));
        Put("customer", 1, "Acme");
        Put("status", 1, "Open");
    }
    void Put(const std::string& field, int row, const std::string& value) {
        s.st->SubmitValue(field, row, value, "", 0, 0, 0);
    }
    void Line(int row, const std::string& item, const std::string& qty = "2", const std::string& rate = "3") {
        Put("item", row, item);
        Put("qty", row, qty);
        Put("rate", row, rate);
    }
    std::string Held(const std::string& field, int row = 1) { return s.st->GetFieldValue(field, row); }
    std::string Items() {
        std::string out;
        for (int r = 1; r <= s.st->GetRowCount(kItems); ++r) out += (out.empty() ? "" : " ") + Held("item", r);
        return out;
    }
    // Lines whose item must be one of the items table (Pen, Ink).
    void ItemsFromList() {
        s.Exec("create table items (itemname varchar(30))");
        s.Exec("insert into items values ('Pen'), ('Ink')");
        pFld item = s.WithQuery("item", "select itemname from items");
        item->ModeofEntry = "select";
        item->searchcol = 0;
    }

    ValidateSession s;
    std::vector<int> filled;  // the frames ExecuteFillGrid was asked to fill
};

class WholeTransaction : public WholeTransactionOn {
protected:
    WholeTransaction() : WholeTransactionOn(Server::PostgreSQL) {}
};

TEST_F(WholeTransaction, FieldsAreWalkedInDefinitionOrderAndGridsRowByRow) {
    Line(1, "Pen", "2", "3");
    Line(2, "Ink", "1", "5");
    s.sd->GetField("status")->DataType = "i";  // an image: never entered, so never refused
    Put("status", 1, "Nope");
    s.v->Parser->WorkOnStoreData = false;
    ASSERT_TRUE(s.v->FillAndValidate(false)) << s.v->ErrorStr;
    EXPECT_EQ(Held("amount", 1), "6.00");
    EXPECT_EQ(Held("amount", 2), "5.00");
    EXPECT_EQ(Held("qty", 2), "1.000");
    EXPECT_TRUE(filled.empty());
    EXPECT_FALSE(s.v->Parser->WorkOnStoreData);  // as it was before the call
    const std::string trace = s.Trace();
    const std::size_t docno = trace.find("docno = SO-1"), row1 = trace.find(">>Frame No 2, Row 1"),
                      ink = trace.find("item = Ink");
    EXPECT_LT(docno, row1);
    EXPECT_LT(row1, ink);
    EXPECT_EQ(trace.find("status = Nope"), std::string::npos);
}

// A field computed by decryptstr is secret for the rest of the validation, and so is a
// field computed from it: their values are masked in every trace line. A field query
// that writes them into its text and binds one as a parameter is run, so the database
// layer's own statement and parameter lines are in the trace too: the plain text is
// nowhere in the trace file nor in the error log. MariaDB is also run as operators may
// configure it, with NO_BACKSLASH_ESCAPES, where its client only doubles an apostrophe.
struct SecretServer {
    Server server;
    bool noBackslashEscapes;
    const char* name;
};

void PrintTo(const SecretServer& server, std::ostream* out) { *out << server.name; }

class SecretTraceOn : public WholeTransactionOn, public ::testing::WithParamInterface<SecretServer> {
protected:
    SecretTraceOn() : WholeTransactionOn(GetParam().server) {}
};

TEST_P(SecretTraceOn, ADecryptedTextIsNowhereInTheTrace) {
    if (GetParam().noBackslashEscapes) {
        TXDS mode("mode", s.store.dbm->Connection, s.store.dbm->gf);
        mode.SetSqlText("set session sql_mode = concat(@@sql_mode, ',NO_BACKSLASH_ESCAPES')");
        mode.execsql();
    }
    s.gf().KvProps->load_string("<root><cipherkey>00112233445566778899AABBCCDDEEFF</cipherkey></root>");
    s.gf().LocalProps = s.gf().KvProps->document_element();
    const auto computed = [&](const std::string& name, const std::string& expression) {
        pFld f = s.sd->GetField(name);
        f->ModeofEntry = "calculate";
        f->cexp = expression;
        f->Exprn = s.v->Parser->Prepare(expression);
    };
    // A backslash, an apostrophe and a line break: the literal writer breaks the text
    // at them, and MariaDB's client escapes them in a statement its messages quote.
    const std::string secret = "Zyx\\Qwv'u\nPsr";
    computed("customer", "decryptstr({" + s.gf().EncryptStr(secret) + "})");
    computed("item", "customer");
    Line(1, "Pen");
    ASSERT_TRUE(s.v->FillAndValidate(false)) << s.v->ErrorStr;
    EXPECT_EQ(Held("customer"), secret);
    EXPECT_EQ(Held("item"), secret);
    s.Exec("insert into sorder (docno) values ('SO-1')");
    auto q = s.Query("select 0");
    s.v->DynamicSQL =
        "select count(*) as n from sorder where docno <> '{customer}' and docno not in ({item*}) and docno <> :customer";
    s.v->KestoQueryOpen(q.get(), 1, "~");
    EXPECT_EQ(s.v->XQuery->fieldbyname("n")->value, "1");
    // A statement the server refuses, quoting what follows the fault: the bound value.
    s.v->DynamicSQL = "select count(*) as n from sorder where where docno <> :customer";
    EXPECT_THROW(s.v->KestoQueryOpen(q.get(), 1, "~"), Exception);
    // The fault some sixty characters before the bound value: MariaDB quotes 80 characters
    // from the fault, so its message cuts the value's literal short: inside an escape, or
    // after a doubled apostrophe under NO_BACKSLASH_ESCAPES.
    s.v->DynamicSQL = "select count(*) as n from sorder where where docno <> '" + std::string(36, '-') +
                      "' and docno <> :customer";
    EXPECT_THROW(s.v->KestoQueryOpen(q.get(), 1, "~"), Exception);
    const std::string trace = s.Trace();
    for (const std::string& log : {LowerCase(trace), LowerCase(s.store.ErrorLog())})
        for (const char* piece : {"zyx", "qwv", "psr"}) EXPECT_EQ(log.find(piece), std::string::npos) << log;
    EXPECT_THAT(trace, HasSubstr("customer after validation = *****"));
    EXPECT_THAT(trace, HasSubstr("item* = *****"));
    EXPECT_THAT(trace, HasSubstr("CommandText : select count(*) as n from sorder where docno <> "));
    EXPECT_THAT(trace, HasSubstr("ParamData : !@$*****!@$"));
    EXPECT_THAT(trace, HasSubstr("\r\ncustomer=*****\r\n"));
    if (GetParam().server == Server::MariaDB) {
        EXPECT_THAT(trace, HasSubstr("and docno <> '*****...' at line 1"));
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, SecretTraceOn,
                         ::testing::Values(SecretServer{Server::PostgreSQL, false, "PostgreSQL"},
                                           SecretServer{Server::MariaDB, false, "MariaDB"},
                                           SecretServer{Server::MariaDB, true, "MariaDBNoBackslashEscapes"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WholeTransaction, AFailingEntryLeavesTheFieldRowAndValueBeforeEntry) {
    ItemsFromList();
    Line(1, "Pen");
    Line(2, "Ink");
    Line(3, "Pen");
    Line(4, "Nope");
    EXPECT_FALSE(s.v->FillAndValidate(false));
    EXPECT_EQ(s.v->error_row, "4");
    EXPECT_EQ(s.v->error_fieldname, "item");
    EXPECT_EQ(s.v->error_value, "Nope");
    EXPECT_FALSE(s.v->ErrorStr.empty());
}

TEST_F(WholeTransaction, APlaceholderValuePassesUntouched) {
    Put("docno", 1, "SourceRecordId");
    Line(1, "parentRECORDID");
    ASSERT_TRUE(s.v->FillAndValidate(false)) << s.v->ErrorStr;
    EXPECT_EQ(Held("docno"), "SourceRecordId");
    EXPECT_EQ(Held("item"), "parentRECORDID");
}

// Only the value is a placeholder, never the name of a field.
TEST(WholeTransactionNames, AFieldNamedLikeAPlaceholderIsValidated) {
    auto doc = test::StructFixture("sorder");
    pugi::xml_node item = doc->document_element().child("item");
    item.set_name("sourcerecordid");
    item.child("a1").text().set("sourcerecordid");
    ValidateSession s{Server::PostgreSQL, *doc, "sorder"};
    s.Exec("create table sorder (sorderid numeric, docno varchar(20))");
    s.Exec("create table items (itemname varchar(30))");
    s.gf().IsService = false;
    pFld f = s.WithQuery("sourcerecordid", "select itemname from items");
    f->ModeofEntry = "select";
    f->searchcol = 0;
    s.sd->GetField("customer")->QSelect.reset();
    for (const auto& field : s.sd->flds) field->Empty = true;
    s.st->SubmitValue("sourcerecordid", 1, "Nope", "", 0, 0, 0);
    EXPECT_FALSE(s.v->FillAndValidate(false));
    EXPECT_EQ(s.v->error_fieldname, "sourcerecordid");
}

TEST_F(WholeTransaction, ANewTransactionsOnlyEmptyRowMakesWayForTheEnginesFill) {
    Line(1, "", "0", "0");
    s.v->ExecuteFillGrid = [this](int frame) {
        filled.push_back(frame);
        Line(1, "Pen", "1", "2");
    };
    ASSERT_TRUE(s.v->FillAndValidate(false)) << s.v->ErrorStr;
    EXPECT_EQ(filled, std::vector<int>{kItems});
    EXPECT_EQ(Items(), "Pen");
    EXPECT_EQ(Held("amount"), "2.00");

    s.ClearValues();
    Header();
    Line(1, "", "0", "0");
    s.v->ExecuteFillGrid = nullptr;
    try {
        s.v->FillAndValidate(false);
        ADD_FAILURE() << "a grid that must hold a row was left empty";
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), kMandatory);
    }

    s.ClearValues();
    Header();
    Line(1, "", "0", "0");
    s.st->LastSavedRecordId = 5;  // a stored transaction keeps its row
    s.v->FillAndValidate(false);
    EXPECT_EQ(s.st->GetRowCount(kItems), 1);
}

// A row with data is marked valid: trimming also deletes a row whose mark is empty.
TEST_F(WholeTransaction, TrimmingDeletesEveryEmptyRowAndRefusesAGridItEmpties) {
    s.st->LastSavedRecordId = 5;
    Line(1, "Pen");
    Put("validrow2", 1, "T");
    Line(2, "", "0", "0");
    Line(3, "", "0", "0");
    Line(4, "Ink");
    Put("validrow2", 4, "T");
    ASSERT_TRUE(s.v->FillAndValidate(true)) << s.v->ErrorStr;
    EXPECT_EQ(Items(), "Pen Ink");
    EXPECT_EQ(Held("amount", 2), "6.00");

    s.ClearValues();
    Header();
    Line(1, "", "0", "0");
    Line(2, "", "0", "0");
    EXPECT_THROW(s.v->FillAndValidate(true), EDatabaseError);
    s.sd->frames[kItems - 1]->AllowEmpty = true;
    s.ClearValues();
    Header();
    Line(1, "", "0", "0");
    Line(2, "", "0", "0");
    EXPECT_TRUE(s.v->FillAndValidate(true));
    EXPECT_EQ(s.st->GetRowCount(kItems), 0);
}

// The row-validity field is computed with the row: it is "F" only once validated.
TEST_F(WholeTransaction, ARowFoundInvalidByItsValidationIsDeletedOnlyWhenTrimming) {
    pFld valid = s.sd->GetField("validrow2");
    valid->ModeofEntry = "calculate";
    valid->cexp = "{F}";
    valid->Exprn = s.v->Parser->Prepare(valid->cexp);
    s.sd->frames[kItems - 1]->AllowEmpty = true;
    for (bool trim : {false, true}) {
        s.ClearValues();
        Header();
        Line(1, "Pen");
        Put("validrow2", 1, "T");
        Line(2, "Ink");
        Put("validrow2", 2, "T");
        ASSERT_TRUE(s.v->FillAndValidate(trim)) << s.v->ErrorStr;
        EXPECT_EQ(Items(), trim ? "" : "Pen Ink") << trim;
        if (!trim) {
            EXPECT_EQ(Held("validrow2", 2), "F");
        }
    }
}

TEST_F(WholeTransaction, AWebSaveWalksOnlyTheListedRowsOfTheListedFrames) {
    s.gf().IsService = true;
    s.v->OnWebSave = true;
    struct Case {
        const char* frames;
        const char* rows;
        const char* amounts;
    } cases[] = {
        {"dc2", "'1','3'", "6.00 0 6.00 0"},
        {"dc2", " * ", "6.00 6.00 6.00 6.00"},
        {"", "", "0 0 0 0"},
    };
    for (const Case& c : cases) {
        s.ClearValues();
        Header();
        for (int r = 1; r <= 4; ++r) {
            Line(r, "Pen");
            Put("amount", r, "0");
        }
        s.v->chgrowdcs.SetCommaText(c.frames);
        s.v->chgrownos.Clear();
        if (*c.rows) s.v->chgrownos.Add(c.rows);
        ASSERT_TRUE(s.v->FillAndValidate(false)) << s.v->ErrorStr;
        std::string amounts;
        for (int r = 1; r <= 4; ++r) amounts += (r > 1 ? " " : "") + Held("amount", r);
        EXPECT_EQ(amounts, c.amounts) << c.frames << c.rows;
    }

    s.ClearValues();
    Header();
    try {
        s.v->FillAndValidate(false);
        ADD_FAILURE() << "an empty grid was saved";
    } catch (const EDatabaseError& e) {
        EXPECT_STREQ(e.what(), kMandatory);
        EXPECT_EQ(s.v->error_fieldname, "");
    }
}

TEST_F(WholeTransaction, AServiceLoadOnlyRecomputesTheFieldsThatAreNotSaved) {
    s.gf().IsService = true;
    s.v->Loading = true;
    Put("customer", 1, "Nope");  // would fail its check
    Line(1, "Pen");
    EXPECT_TRUE(s.v->FillAndValidate(false));
    EXPECT_TRUE(s.v->Loading);
    EXPECT_THAT(s.Trace(), HasSubstr("Refreshing nonsave fields during loading"));
    EXPECT_EQ(s.Trace().find("customer = Nope"), std::string::npos);
}

// A receipt whose batches pop grid is filled from stock before the walk; a pop row
// without keys goes.
TEST(WholeTransactionPopGrid, FirmBindPopGridsAreFilledBeforeTheWalk) {
    ValidateSession s{Server::PostgreSQL, *test::KeyedBatches(), "receipt"};
    s.gf().IsService = false;
    s.Exec("create table batchstock (item varchar(30), batchno varchar(20), bqty numeric(12,3))");
    s.Exec("create table receipt (receiptid numeric, recno varchar(20))");
    s.Exec("create table receiptdtl (receiptdtlid numeric, item varchar(30), qty numeric)");
    s.Exec("create table receiptbatch (receiptbatchid numeric, batchno varchar(20), bqty numeric)");
    s.Exec("insert into batchstock values ('Pen', 'B1', 5)");
    pPopgrid pg = s.sd->popgrids[0].get();
    pg->Popcond.clear();
    pg->AutoFillFld = false;
    pg->AutoFill.SetText("select batchno, bqty from batchstock where item = :item");
    s.sd->frames[test::kBatches - 1]->AllowEmpty = true;
    for (const auto& f : s.sd->flds) f->Empty = true;
    s.st->SubmitValue("recno", 1, "R-1", "", 0, 0, 0);
    s.st->SubmitValue("item", 1, "Pen", "", 0, 0, 0);
    s.st->SubmitValue("qty", 1, "2", "", 0, 0, 0);
    s.st->SubmitValue("batchno", 1, "loose", "", 0, 0, 0);
    ASSERT_TRUE(s.v->FillAndValidate(false)) << s.v->ErrorStr;
    ASSERT_EQ(s.st->GetRowCount(test::kBatches), 1);
    EXPECT_EQ(s.st->GetFieldValue("batchno", 1), "B1");
    EXPECT_EQ(s.st->GetFieldValue("bqty", 1), "5.000");
    EXPECT_EQ(s.v->GetParentActiveRowNo(1, 0), 1);
    EXPECT_THAT(s.Trace(), HasSubstr("Time elapsed for popgrid  = dc3"));
}

}  // namespace
}  // namespace kv
