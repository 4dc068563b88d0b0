// The print-documents object on PostgreSQL: the settings text of a print form, text
// print forms filled from a loaded order, the errors PrintDocForm keeps to itself (and
// leaves in ErrMsg), the raises of PrintDocument, the record loader and the printer
// settings.
#include "actions/uDoCoreAction.h"
#include "documents/PrintDocsFixture.h"
#include "documents/uActionMailer.h"
#include "documents/uTPrinterSettings.h"
#include "platform/rtl/Exception.h"

namespace kv {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using test::PrintDocsTest;

// The settings text is read as name=value pairs, and a pair counts only once the comma after it
// has been reached, so text after the last comma is dropped.
TEST_F(PrintDocsTest, SettingsPairsCountOnlyWithTheirCommaAndNamesAreTrimmedAndLowerCased) {
    // In the first row "linesperpage=60" has no closing comma and stays empty, while the second
    // row adds the comma and gives "60". The value "TRUE" matches whatever its case, but " true"
    // keeps its leading space and so does not switch autosize on.
    struct Case {
        const char* props;
        bool autoSize;
        const char* linesPerPage;
    } cases[] = {
        {"autosize=true,linesperpage=60", true, ""},
        {"autosize=true,linesperpage=60,", true, "60"},
        {" AUTOSIZE =TRUE,", true, ""},
        {"autosize= true,", false, ""},
        {"autosize=true", false, ""},
        {"nothing,autosize=false,", false, ""},
    };
    for (const Case& c : cases) {
        // A fresh object for each row keeps a value parsed from one text from showing up in the
        // next.
        TPrintDocs d;
        TPrintDocsTestAccess::ParseProps(d, c.props);
        EXPECT_EQ(TPrintDocsTestAccess::AutoSize(d), c.autoSize) << c.props;
        EXPECT_EQ(TPrintDocsTestAccess::LinesPerPage(d), c.linesPerPage) << c.props;
    }
    TPrintDocs d;
    // A comma ends a pair, so a list inside a value is written with semicolons: "A;B;3" comes out
    // as "a,b,3".
    TPrintDocsTestAccess::ParseProps(d, "CustomPaperHeight=12.5,GridTables=A;B;3,");
    EXPECT_EQ(TPrintDocsTestAccess::CustomPaperHeight(d), "12.5");
    EXPECT_EQ(TPrintDocsTestAccess::GridTables(d), "a,b,3");
    // The cut is at the first dot, not the last: "a.b.c" gives "a" and not "a.b". A name without a
    // dot comes back whole.
    EXPECT_EQ(TPrintDocs::StripExtension("a.b.c"), "a");
    EXPECT_EQ(TPrintDocs::StripExtension("plain"), "plain");
}

TEST_F(PrintDocsTest, ATextFormPrintsTheTransactionInAServiceAndAnotherKindPrintsNothing) {
    Loaded(StoredOrder("N-17"));
    WriteFile("Docs/ord.txt", "<ph>\nOrder {ordno}\n</ph>\n");
    PrintForm("ordtext", "D", "ord.txt", "linesperpage=20,");
    // The result is named after the form and lands in the start folder as ordtext.txt; "out.txt"
    // does not name it.
    docs->PrintDocForm(true, "", "ordtext", "out.txt");
    EXPECT_EQ(docs->ErrMsg, "");
    ASSERT_TRUE(Exists(Start() + "ordtext.txt")) << ErrorLog();
    EXPECT_THAT(dir.read("ordtext.txt"), HasSubstr("Order N-17"));
    EXPECT_THAT(Trace(), HasSubstr("doc type : D"));

    // The form name may be a field of the transaction.
    Exec("update ord set ordno = 'ordtext'");
    // The update changed only the table, so the order has to be loaded again before the field
    // lookup can see 'ordtext'.
    Loaded(std::stoll(Scalar("select ordid from ord")));
    // Without this removal the file of the first print would satisfy the check below.
    std::filesystem::remove(Start() + "ordtext.txt");
    // The leading colon marks a field name: ":ordno" is looked up in the loaded order, gives
    // "ordtext", and that form is printed.
    docs->PrintDocForm(true, "", ":ordno", "out.txt");
    EXPECT_TRUE(Exists(Start() + "ordtext.txt"));

    // Kind "X" is no error: the call traces the kind, prints nothing and leaves both ErrMsg and
    // the error log empty.
    PrintForm("other", "X", "ord.txt");
    docs->PrintDocForm(true, "", "other", "out.txt");
    EXPECT_EQ(docs->ErrMsg, "");
    EXPECT_THAT(Trace(), HasSubstr("doc type : X"));
    EXPECT_EQ(ErrorLog(), "");
}

TEST_F(PrintDocsTest, PrintDocFormNeverRaisesButLogsAndLeavesTheErrorForItsCaller) {
    Loaded(StoredOrder("N-1"));
    // The template path climbs out with "..", which must be refused before any file outside is
    // used as a template.
    PrintForm("escape", "D", "../../etc/passwd");
    struct Case {
        const char* form;
        const char* error;
    } cases[] = {
        {"nosuchform", "Print Document Not Found."},
        {"escape", "it leads out of its folder"},
    };
    for (const Case& c : cases) {
        EXPECT_NO_THROW(docs->PrintDocForm(true, "R", c.form, "out.txt"));
        EXPECT_THAT(docs->ErrMsg, HasSubstr(c.error)) << c.form;
        // The logged line is the method's prefix followed by exactly the text left in ErrMsg, so
        // the caller and the log tell the same story.
        EXPECT_THAT(ErrorLog(), HasSubstr(std::string("\\uPrintDocs\\PrintDocForm( overload with 4 params ) - ") +
                                          docs->ErrMsg))
            << c.form;
    }
    // A success afterwards clears the error again.
    PrintForm("other", "X", "x.txt");
    // ErrMsg still holds the "escape" error here. The call has to reset it, even though a form of
    // kind "X" prints nothing.
    docs->PrintDocForm(true, "R", "other", "out.txt");
    EXPECT_EQ(docs->ErrMsg, "");
}

TEST_F(PrintDocsTest, ATextFormsSqlSourceRunsThroughTheLentValidationObjectOrFailsWithAnErrorLine) {
    const TRecordId id = StoredOrder("Q-5");
    Loaded(id);
    // {sql1.n} takes column n from the query stored in the form's <sql1> element, while {ordno}
    // comes from the loaded order.
    WriteFile("Docs/ordsql.txt", "<ph>\nOrders {sql1.n} of {ordno}\n</ph>\n");
    PrintForm("ordsql", "D", "ordsql.txt", "", "<sql1>select count(*) as n from ord</sql1>");
    const std::string output = Start() + "ordsql.txt";

    // A caller that lends no validation object: the form fails and says why.
    docs->PrintDocForm(true, "", "ordsql", "out.txt");
    EXPECT_THAT(docs->ErrMsg, HasSubstr("validation object"));
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uPrintDocs\\PrintDocForm( overload with 4 params ) - The print form \"ordsql\""));
    EXPECT_FALSE(Exists(output));

    // The action engine's print task lends its store with the validation object.
    BindActionMail();
    TDoCoreAction engine(*store);
    engine.stype = "tstructs";
    engine.sName = "ord";
    // The engine only borrows the store and the validation object; both still belong to `loaded`,
    // which must outlive these calls.
    engine.StoreData = loaded->StoreData.get();
    engine.Validate = loaded->Validate;
    engine.RecId = std::to_string(id);
    engine.PrintFormDocument("ordsql");
    ASSERT_TRUE(Exists(output)) << ErrorLog();
    EXPECT_THAT(dir.read("ordsql.txt"), HasSubstr("Orders"));
    EXPECT_THAT(dir.read("ordsql.txt"), HasSubstr("of Q-5"));
    // Removed so that the last read can only find what the mailer's event wrote.
    std::filesystem::remove(output);

    // So does the print-form event of the engine's mail.
    TActionMailer mailer;
    mailer.Kvpro = store.get();
    mailer.PrintDocs = TMailPrintDocs{loaded->StoreData.get(), loaded->Validate, false, parser.get(), "ord", false, true};
    pugi::xml_document node;
    node.load_string("<h><msoutlook>false</msoutlook><mailto/></h>");  // no recipient: the events are bound, nothing is sent
    // SendMail raises for want of a recipient, but by then it has bound OnPrintDocForm, which is
    // why the event can be called directly afterwards.
    EXPECT_THROW(mailer.SendMail(node.document_element()), Exception);
    ASSERT_TRUE(mailer.smtp.OnPrintDocForm);
    mailer.smtp.OnPrintDocForm(true, "", "ordsql", "out.txt");
    EXPECT_THAT(dir.read("ordsql.txt"), HasSubstr("of Q-5"));
    // The bindings are shared beyond this test, so they are emptied for the tests that follow.
    ActionBindings() = {};
}

TEST_F(PrintDocsTest, PrintDocumentRaisesForMissingNamesAndRecordBeforeLoadingAndLoadsFromAReport) {
    // Turns a raise into its message; an empty string means that the print went through.
    const auto failure = [this](TRecordId recid, const std::string& form, const std::string& file) {
        try {
            docs->PrintDocument(recid, form, file, true);
        } catch (const Exception& e) {
            return e.Message();
        }
        return std::string();
    };
    EXPECT_EQ(failure(1, "", "f"), "Form/File Name not defined for printing the document");
    EXPECT_EQ(failure(1, "f", ""), "Form/File Name not defined for printing the document");
    // With CallFromIview set the record id matters: 0 is refused, and the trace shows that no load
    // was tried.
    docs->CallFromIview = true;
    EXPECT_EQ(failure(0, "f", "f"), "Recordid not defind for printing the document");
    EXPECT_THAT(Trace(), Not(HasSubstr("Loading Record")));
    docs->Transid.clear();
    EXPECT_EQ(failure(5, "f", "f"), "Transaction is not attached.");
    // Put back because the successful print below needs the transaction name again.
    docs->Transid = "ord";

    const TRecordId id = StoredOrder("R-9");
    WriteFile("Docs/ord.txt", "<ph>\nOrder {ordno}\n</ph>\n");
    PrintForm("ordtext", "D", "ord.txt");
    EXPECT_EQ(failure(id, "ordtext", "out.txt"), "");
    EXPECT_THAT(Trace(), HasSubstr("Loading Record - " + std::to_string(id)));
    EXPECT_THAT(dir.read("ordtext.txt"), HasSubstr("Order R-9"));
    // The object made its own engine for the load, and storedata points into that engine's store,
    // so it is valid only as long as dbCall lives.
    ASSERT_TRUE(docs->bCreateDBCall);
    EXPECT_EQ(docs->storedata, docs->dbCall->StoreData.get());

    // Without a report the record id is not looked at.
    docs->CallFromIview = false;
    // Id 0 passes now, and the print works from the record loaded before.
    EXPECT_EQ(failure(0, "ordtext", "out.txt"), "");
}

TEST_F(PrintDocsTest, TheRecordLoaderLoadsThroughItsEngineOnlyWhenItHasOne) {
    TStoreData* const before = docs->storedata;
    // Without an engine the load is only traced as failed, and storedata keeps the pointer it had.
    docs->SetStoreData(12);
    EXPECT_EQ(docs->storedata, before);
    EXPECT_THAT(Trace(), HasSubstr("dbcall is not assigned"));
    EXPECT_THAT(Trace(), HasSubstr("Unable to load record to storedata for 12"));

    // With an engine the record replaces what the store held.
    Loaded(StoredOrder("L-1"));
    // Storing L-2 does not load it: the engine still holds L-1 until SetStoreData runs.
    const TRecordId second = StoredOrder("L-2");
    docs->dbCall = loaded.get();
    docs->SetStoreData(second);
    EXPECT_EQ(docs->storedata, loaded->StoreData.get());
    EXPECT_EQ(docs->storedata->GetFieldValue("ordno", 1), "L-2");
    // The engine belongs to `loaded`; docs gives up the borrowed pointer before the fixture is
    // torn down.
    docs->dbCall = nullptr;
}

TEST_F(PrintDocsTest, PrinterSettingsTakeTheParsedValuesWithZeroOrOneForBadNumbers) {
    // "x" is no number, so the left margin falls back to 0 and the copies to 1, since zero copies
    // would print nothing. The good values beside them are still taken.
    TPrintDocsTestAccess::ParseProps(*docs, "leftmargin=x,topmargin=2.5,noofcopies=x,papersize=a4,");
    TPrinterSettings ps;
    ps.kvp = store.get();
    docs->LoadPrintSettings(ps);
    EXPECT_EQ(ps.Left, 0);
    EXPECT_EQ(ps.Top, 2.5f);
    EXPECT_EQ(ps.NoOfCopies, 1);
    EXPECT_EQ(ps.Size, "a4");
    // The bad numbers are logged under LoadPrintSettings instead of being raised.
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uPrintDocs\\LoadPrintSettings - "));
}

}  // namespace
}  // namespace kv
