// tests/documents/uKvfastRun_test.cpp
//
// Report-template runs on PostgreSQL (and MariaDB for the stored-file table): stored
// templates, record lists, names and formats of the produced files, dot-matrix prints,
// field references in the template's SQL, the image server and kvfastdocs.
#include <filesystem>

#include "KvfastRunFixture.h"
#include "documents/HostileFieldValues.h"
#include "platform/os/DriveMapping.h"
#include "platform/rtl/FileNames.h"

namespace kv::test {
namespace {

namespace fs = std::filesystem;

class KvfastRunTest : public KvfastRunFixture {};

TEST_F(KvfastRunTest, ARecordListBecomesOneDocumentLoadingEachRecordOnce) {
    StoreCompressed("orders");
    run->Reportname = "orders";
    run->outfile = "orders.pdf";
    // The repeated 12 gives a page of its own, three in all, but the record already loaded is used
    // again, so two loads are expected.
    Records({"12", "12", "15"});
    ASSERT_EQ(Failure(), "");

    EXPECT_EQ(loaded, (std::vector<TRecordId>{12, 15}));
    EXPECT_EQ(run->outfile, "orders.pdf");
    EXPECT_EQ(PdfPages(out + "orders.pdf"), 3);
    const std::string text = PdfText(out + "orders.pdf");
    EXPECT_NE(text.find("Order SO-15 for Globex"), std::string::npos) << text;
    // The template's working copy in frxtemp is removed once the run is over.
    EXPECT_FALSE(fs::exists(out + "frxtemp/orders.fr3"));
    // No format of its own yet: the missing Kvfastlink columns were added on the way.
    EXPECT_EQ(s.Scalar("select count(*) from information_schema.columns where table_name = 'kvfastlink' and "
                       "column_name in ('output', 'efont', 'hasserverimage')"),
              "3");
    EXPECT_NE(Trace().find("Output field created in Kvfastlink"), std::string::npos);
    EXPECT_NE(Trace().find("HasServerImage field created in Kvfastlink"), std::string::npos);
}

// Through a double the two ids are one: the second record would never be loaded.
TEST_F(KvfastRunTest, NeighbouringSixteenDigitIdsAreEachLoadedWhole) {
    StoreCompressed("orders");
    run->Reportname = "orders";
    run->outfile = "orders.pdf";
    // The first id is 2 to the power 53; the next odd number has no double of its own and would
    // round down to it. The repeated last id shows that a real duplicate still loads once.
    Records({"9007199254740992", "9007199254740993", "9007199254740993"});
    ASSERT_EQ(Failure(), "");
    EXPECT_EQ(loaded, (std::vector<TRecordId>{9007199254740992, 9007199254740993}));
}

TEST_F(KvfastRunTest, TemplatesLoadInEveryStoredForm) {
    StoreCompressed("packed");
    StorePieces("split", 3);
    StorePieces("plain", 1);
    Link("packed", "html");
    Link("split", "html");
    Link("plain", "html");
    for (const std::string name : {"packed", "split", "plain"}) {
        SCOPED_TRACE(name);
        Value("docno", "SO-12");
        run->Reportname = name;
        // The run writes the produced name into outfile, and one run object serves all three
        // templates. It is emptied so that each name comes from Reportname and the format.
        run->outfile = "";
        run->isScheduled = true;
        ASSERT_EQ(Failure(), "");
        EXPECT_EQ(run->outfile, name + ".html");
        EXPECT_NE(s.store.dir.read("out/" + name + ".html").find("Order SO-12 for Acme"), std::string::npos);
    }
    // These lines prove that the other loading paths were taken: the pages alone would look the
    // same had one path served all three templates.
    EXPECT_NE(Trace().find("Reading Blob by spliting"), std::string::npos);
    EXPECT_NE(Trace().find("Error while Loading the report from DB."), std::string::npos);
}

TEST_F(KvfastRunTest, FieldReferencesOfTheSqlAreWrittenAgainForEachRecord) {
    std::string braces = kOrdersTemplate;
    // Replaces the six characters of ":docno" by a quoted field reference, so the value is written
    // into the statement text instead of being passed as a parameter.
    braces.replace(braces.find(":docno"), 6, "'{docno}'");
    StoreCompressed("orders", braces);
    run->Reportname = "orders";
    run->Output_Format = "html";
    run->outfile = "orders.html";
    Records({"12", "15"});
    ASSERT_EQ(Failure(), "");
    const std::string html = s.store.dir.read("out/orders.html");
    EXPECT_NE(html.find("Order SO-12 for Acme"), std::string::npos);
    // If the first expansion replaced the template's own SQL, no reference would be left for the
    // second record and SO-12 would print twice.
    EXPECT_NE(html.find("Order SO-15 for Globex"), std::string::npos);
}

TEST_F(KvfastRunTest, TemplatesOfAListMustShareTheirFormat) {
    StoreCompressed("a");
    StoreCompressed("b");
    StoreCompressed("c");
    Link("a", "pdf");
    Link("b", "docx");
    Records({"12", "15"});
    Forms({"a", "b"});
    EXPECT_EQ(Failure(), " The Selected Print Documents should have similar output format. ");
    EXPECT_NE(Trace().find("Exeception on  :  The Selected Print Documents"), std::string::npos);

    // A first template without a format of its own is not compared.
    Forms({"C", "b"});
    run->outfile = "both.docx";
    ASSERT_EQ(Failure(), "");
    EXPECT_NE(ZipPart(out + "both.docx", "word/document.xml").find("Order SO-15 for Globex"), std::string::npos);
}

TEST_F(KvfastRunTest, BadListsStopTheRunBeforeAnythingLoads) {
    StoreCompressed("orders");
    run->Reportname = "orders";
    struct Case {
        std::vector<std::string> records, forms;
        std::string message;
        std::vector<TRecordId> loads;
    };
    // The last column shows how far each run gets. A blank record id stops it before even record
    // 12 loads, an empty form name is noticed after record 12, and a form list that is too short
    // after record 15.
    const std::vector<Case> cases = {
        {{"12", " "}, {}, "Recordid not defined to create the print document.", {}},
        {{"12"}, {""}, "Print form not defined to create the print document.", {12}},
        {{"12", "15"}, {"orders"}, "List index out of bounds (1)", {12, 15}},
    };
    for (const Case& c : cases) {
        loaded.clear();
        Records(c.records);
        if (c.forms.empty()) run->F_PrintFormList = nullptr; else Forms(c.forms);
        EXPECT_EQ(Failure(), c.message);
        EXPECT_EQ(loaded, c.loads);
    }
    // A template name becomes a file name of the working folder: a plain name only.
    run->F_PrintFormList = nullptr;
    // Without a record list or form list the run uses Reportname alone, so the name check is what
    // stops it.
    run->Reclist = nullptr;
    run->Reportname = "../orders";
    EXPECT_EQ(Failure(), PlainFileNameError("../orders"));
    // From the working folder frxtemp, "../orders" would lead to this path one level up.
    EXPECT_FALSE(fs::exists(s.store.dir.file("out/orders.fr3")));
}

TEST(KvfastRunNames, FileNamesFollowTheFormatAndTheStoredExtension) {
    struct Case {
        std::string outfile, stored, expected;
    };
    // A fitting extension stays, a .txt is exchanged for pdf but kept in front of docx, and
    // "a.b.docx" is cut at its first dot. An empty name falls back to Report, msword gives .doc,
    // and txt gives no export name. The spelling of the stored format counts: "pdf" leaves
    // "Invoice.PDF" alone, "PDF" turns it into "Invoice.pdf".
    const std::vector<Case> cases = {
        {"Invoice.PDF", "pdf", "Invoice.PDF"}, {"Invoice.PDF", "PDF", "Invoice.pdf"},
        {"a.b.txt", "docx", "a.b.txt.docx"},   {"a.b.txt", "pdf", "a.b.pdf"},
        {"", "xlsx", "Report.xlsx"},           {"x.docx", "docx", "x.docx"},
        {"a.b.docx", "docx", "a.docx"},        {"r.htm", "html", "r.htm.html"},
        {"r", "msword", "r.doc"},              {"r.txt", "txt", ""},
    };
    for (const Case& c : cases) {
        const std::string ext = TKvfastRun::MatchingExtension(c.outfile, c.stored);
        EXPECT_EQ(TKvfastRun::ExportFileName(LowerCase(Trim(c.stored)), c.outfile, ext, "Report"), c.expected)
            << c.outfile << " " << c.stored;
    }
    // Each doubled backslash becomes a single one and the blank at the end goes, so the two that
    // open a network path also shrink to one.
    EXPECT_EQ(TKvfastRun::SingleBackslashes("\\\\srv\\docs\\ "), "\\srv\\docs\\");
    // Every separator doubled: the run's first step leaves a network path with two.
    EXPECT_EQ(TKvfastRun::ServicePdfFolder(TKvfastRun::SingleBackslashes("\\\\\\\\srv\\\\docs\\\\")),
              "\\\\srv\\docs\\pdf\\");
    // A folder already called pdf, in any case, does not get a second one. The separator that is
    // added follows the style of the path.
    EXPECT_EQ(TKvfastRun::ServicePdfFolder("\\\\srv\\docs\\Pdf\\"), "\\\\srv\\docs\\Pdf\\");
    EXPECT_EQ(TKvfastRun::ServicePdfFolder("/data/out/"), "/data/out/pdf/");
}

TEST_F(KvfastRunTest, RecordIdsPrefixNamesAndPreparedPagesGoToThePrintPath) {
    StoreCompressed("orders");
    Link("orders", "pdf");
    run->Reportname = "orders";
    // With this variable set to True, the record id and a dash go before the file name.
    parser->RegisterVar("kvp_fastreportwithrecid", 'c', "True");
    Records({"77"});
    run->outfile = "inv.pdf";
    ASSERT_EQ(Failure(), "");
    EXPECT_EQ(run->outfile, "77-inv.pdf");
    EXPECT_NE(PdfText(out + "77-inv.pdf").find("Order SO-77 for Initech"), std::string::npos);

    // A service keeps a PDF whose name did not match its format in the "pdf" sub-folder.
    s.gf().IsService = true;
    // Both the run's format and the stored one are emptied, so the run has no format to go by:
    // "inv.txt" still becomes a PDF, and its name is the one that did not match.
    run->Output_Format = "";
    s.Exec("update kvfastlink set output = ''");
    run->outfile = "inv.txt";
    ASSERT_EQ(Failure(), "");
    EXPECT_TRUE(fs::exists(out + "pdf/77-inv.pdf"));

    s.gf().FrPrintPath = s.store.dir.file("fp3") + "/";
    run->exportfp3 = true;
    // With no record list and no saved record, the name gets no record id. The folder and the
    // extension of outfile are dropped, and the user name "admin" goes in front.
    run->Reclist = nullptr;
    s.st->LastSavedRecordId = 0;
    run->outfile = "C:\\reports\\Report1.pdf";
    ASSERT_EQ(Failure(), "");
    EXPECT_EQ(run->outfile, "admin_Report1.fp3");
    EXPECT_TRUE(fs::exists(s.gf().FrPrintPath + "admin_Report1.fp3"));
    // A known client address is put before the user name. The run before changed outfile, so it is
    // set again.
    s.gf().ClientIP = "10.0.0.5";
    run->outfile = "Report1.pdf";
    ASSERT_EQ(Failure(), "");
    EXPECT_EQ(run->outfile, "10.0.0.5-admin_Report1.fp3");
}

TEST_F(KvfastRunTest, EachFormatWritesItsOwnFile) {
    StoreCompressed("orders");
    run->Reportname = "orders";
    Value("docno", "SO-12");
    // An empty part means that the file itself is searched; otherwise the part is the member of
    // the zip package that holds the text.
    struct Case {
        std::string format, file, part, mark;
    };
    const std::vector<Case> cases = {
        {"msword", "orders.doc", "", "{\\rtf1"},
        {"docx", "orders.docx", "word/document.xml", "Order SO-12 for Acme"},
        {"xlsx", "orders.xlsx", "xl/worksheets/sheet1.xml", "Order SO-12 for Acme"},
        {"html", "orders.html", "", "Order SO-12 for Acme"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        run->Output_Format = c.format;
        // Emptied for each format, since a name left by the case before would be taken as the
        // wanted one.
        run->outfile = "";
        ASSERT_EQ(Failure(), "");
        EXPECT_EQ(run->outfile, c.file);
        const std::string content = c.part.empty() ? s.store.dir.read("out/" + c.file) : ZipPart(out + c.file, c.part);
        EXPECT_NE(content.find(c.mark), std::string::npos) << content;
    }
    // The mark must also be the very start of the file: the .doc written here is RTF text.
    EXPECT_EQ(s.store.dir.read("out/orders.doc").rfind("{\\rtf1", 0), 0u);
}

TEST_F(KvfastRunTest, DotMatrixOutputIsPreviewedOrPrintedThroughThePrintLayer) {
    StoreCompressed("orders");
    run->Reportname = "orders";
    run->Output_Format = "dos";
    Value("docno", "SO-12");
    run->outfile = "orders.txt";
    ASSERT_EQ(Failure(), "");
    // A dot-matrix preview produces no file, and the empty outfile tells the caller so.
    EXPECT_EQ(run->outfile, "");
    EXPECT_EQ(run->frxReport->PreviewsShown, 1);
    EXPECT_TRUE(printed.empty());

    run->DoFastPrint = true;
    // The current folder belongs to the whole process, so the run must leave it as it was.
    const std::string cwd = fs::current_path().string();
    ASSERT_EQ(Failure(), "");
    EXPECT_EQ(fs::current_path().string(), cwd);
    const std::string batch = s.store.dir.read("Handle.bat");
    const std::size_t at = batch.find("type DPfile");
    // Stops here if the mark is missing, as the positions worked out next would make no sense.
    ASSERT_NE(at, std::string::npos) << batch;
    // The run picks the number in the file name, so the name is read from the batch: it starts
    // after the five characters of "type " and ends at the next blank.
    const std::string textFile = batch.substr(at + 5, batch.find(' ', at + 5) - at - 5);
    EXPECT_EQ(batch, "cd %1\r\ntype " + textFile + " >prn\r\n");
    EXPECT_NE(s.store.dir.read(textFile).find("Order SO-12 for Acme"), std::string::npos);
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0], "lp -o raw " + s.store.dir.file(textFile));
    EXPECT_EQ(run->PrintJobId, "q-7");

    struct Case {
        std::string details, message;
    };
    // Here a file with one line is an error, and so is a blank computer or share name. The last
    // case has both names and goes to the network printer.
    const std::vector<Case> cases = {
        {"printhost\r\n", "Printer information not found in the file ''PrinterDetails.txt'"},
        {" \r\nshare\r\n", "Please provide the computer name or the IP address where the printer is located in the file "
                           "'PrinterDetails.txt'"},
        {"printhost\r\n \r\n", "Please provide the share name of the printer in the file ''PrinterDetails.txt'"},
        {"printhost\r\nlabels\r\n", ""},
    };
    for (const Case& c : cases) {
        s.store.dir.write("PrinterDetails.txt", c.details);
        EXPECT_EQ(Failure(), c.message);
    }
    // Compares the fixed 33 characters alone, as a file name that the run chooses follows; the
    // batch below is cut at 28 for the same reason.
    EXPECT_EQ(printed.back().substr(0, 33), "lp -h printhost -d labels -o raw ");
    EXPECT_EQ(s.store.dir.read("HandleNetworkPrint.bat").substr(0, 28), "print /d:\\\\printhost\\labels ");
}

TEST_F(KvfastRunTest, FastPrintOfAPdfTemplatePrintsInsteadOfExporting) {
    StoreCompressed("orders");
    Link("orders", "pdf");
    pugi::xml_document props;
    props.load_string("<root><printers><printer name=\"Office\" queue=\"office\"/></printers></root>");
    // This is a handle into props, so that document has to stay alive through both runs.
    s.gf().LocalProps = props.child("root");
    run->Reportname = "orders";
    run->outfile = "orders.pdf";
    run->DoFastPrint = true;
    Value("docno", "SO-12");
    ASSERT_EQ(Failure(), "");
    ASSERT_EQ(printed.size(), 1u);
    // The job goes to the queue of the configured printer, "office", and not to its display name
    // "Office".
    EXPECT_EQ(printed[0].substr(0, 13), "lp -d office ");
    EXPECT_FALSE(fs::exists(out + "orders.pdf"));
    EXPECT_TRUE(run->frxReport->PrintShowDialog);
    run->IsDirectPrint = true;
    // A direct print shows the dialog unless this is off; the fast print above left it on.
    run->ShowPrintDialogForPrint = false;
    ASSERT_EQ(Failure(), "");
    EXPECT_FALSE(run->frxReport->PrintShowDialog);
}

TEST_F(KvfastRunTest, FieldReferencesFollowTheMacroRule) {
    Value("docno", "O'Neil");
    Value("customer", "Acme; drop table kvorders");
    Value("totamount", "1,250.50");
    Value("item", "Bolt's", 1);
    Value("item", "Nut", 2);
    Value("qty", "1,000", 1);
    Value("qty", "", 2);
    struct Case {
        std::string sql, expected;
    };
    // A quote inside a text value is doubled, and thousands separators leave a number, so 1,250.50
    // becomes 1250.50. The star collects a field over its rows as a list, with 0 for an empty
    // quantity. A brace that is never closed leaves the text as it was.
    const std::vector<Case> cases = {
        {"select * from t where a = '{docno}'", "select * from t where a = 'O''Neil'"},
        {"select * from t where a = {totamount}", "select * from t where a = 1250.50"},
        {"select * from t where i in ({item*}) and q in ({qty*})",
         "select * from t where i in ('Bolt''s','Nut') and q in (1000,0)"},
        {"select * from t where a = {docno", "select * from t where a = {docno"},
    };
    for (const Case& c : cases) EXPECT_EQ(run->ExpandFieldReferences(c.sql), c.expected);
    // A bare value that is neither a number nor a name cannot stand in the statement.
    EXPECT_THROW(run->ExpandFieldReferences("select * from t where a = {customer}"), std::exception);
    s.ClearValues();
    // Without any rows a list still gets one element, 0 or an empty text, because "in ()" is no
    // valid SQL.
    EXPECT_EQ(run->ExpandFieldReferences("in ({qty*}) or in ({item*})"), "in (0) or in ('')");
}

// Stands in for the system's drive mapping. It notes each remote path and answers with
// connectCode, where 0 means success. Of the letters from C on, X, Y and Z are reported as free.
class FakeDrives final : public os::DriveMapper {
public:
    int connectCode = 0;
    std::vector<std::string> connects;
    int Connect(const std::string& remote, const std::string&, const std::string&, const std::string&) override {
        connects.push_back(remote);
        return connectCode;
    }
    int Cancel(const std::string&) override { return 0; }
    std::string ErrorText(int code) const override { return "code " + std::to_string(code); }
    std::string LettersInUse() const override { return "CDEFGHIJKLMNOPQRSTUVW"; }
};

TEST_F(KvfastRunTest, TemplateImagesOnAFileServerNeedAccessToTheirFolder) {
    StoreCompressed("orders");
    Link("orders", "pdf");
    // The run adds this column when it is missing, but the update below needs it before the first
    // run.
    s.Exec("alter table kvfastlink add column hasserverimage varchar(5)");
    s.Exec("update kvfastlink set hasserverimage = 'T'");
    // The blanks around the server name must be trimmed before the image path is joined to it.
    parser->RegisterVar("KvpImageServer", 'c', " \\\\imgsrv\\pictures ");
    parser->RegisterVar("KvpImagePath", 'c', "sorder");
    auto fake = std::make_unique<FakeDrives>();
    // Taken before the mapper moves into the session, which then owns it. The object itself does
    // not move, so the reference stays good while the session keeps it.
    FakeDrives& drives = *fake;
    s.gf().NetworkDrives = std::move(fake);
    run->Reportname = "orders";
    run->outfile = "orders.pdf";
    Value("docno", "SO-12");

    ASSERT_EQ(Failure(), "");  // no map account: nothing is mapped
    EXPECT_TRUE(drives.connects.empty());

    s.gf().sMapUserName = "reports";
    s.gf().sMapPassword = "pw";
    ASSERT_EQ(Failure(), "");
    ASSERT_EQ(drives.connects.size(), 2u);  // prepare and export
    EXPECT_EQ(drives.connects[0], "\\\\imgsrv\\pictures\\sorder");

    drives.connectCode = 1326;  // a wrong account
    EXPECT_EQ(Failure(), "You do not have the access for the path which is used in the report.");
}

TEST_F(KvfastRunTest, ProducedFilesAreStoredInTheDatabase) {
    run->Structname = "sordr";  // the table keeps five characters of it
    StoreCompressed("orders");
    Link("orders", "pdf");
    run->Reportname = "orders";
    run->SavefrToDB = true;
    Records({"12"});
    for (int i = 0; i < 2; ++i) {
        // The quote in the name shows that it reaches the table whole. Each run gets the same
        // name, and the single row afterwards shows that the second run replaces the first one's
        // entry.
        run->outfile = "o'rders.pdf";
        ASSERT_EQ(Failure(), "");
    }
    EXPECT_EQ(s.Scalar("select count(*) from kvfastdocs"), "1");
    EXPECT_EQ(s.Scalar("select transid || '|' || recordid || '|' || frfilename || '|' || createdby || '|' || blobno "
                       "from kvfastdocs"),
              "sordr|12|o'rders.pdf|admin|1");
    // The bytes are turned into text for the comparison; a PDF file starts with these five
    // characters.
    EXPECT_EQ(s.Scalar("select substr(encode(frreport, 'escape'), 1, 5) from kvfastdocs"), "%PDF-");

    // A txt format has no export, so no file is produced and storing it must fail. Output_Format
    // is emptied so that the run takes the changed format from the table.
    s.Exec("update kvfastlink set output = 'txt'");
    run->Output_Format = "";
    run->outfile = "orders.txt";
    EXPECT_EQ(Failure(), "Fastreport (orders.txt) file does not exist.");
}

class KvfastRunMariaDbTest : public KvfastRunFixture {
protected:
    KvfastRunMariaDbTest() : KvfastRunFixture(Server::MariaDB) {}
};

// Repeats the storing on MariaDB, where the column for the file must be a longblob. The query
// names the current database, as information_schema lists the tables of other databases too.
TEST_F(KvfastRunMariaDbTest, TheStoredFileTableTakesTheMySqlText) {
    run->Structname = "sordr";
    StoreCompressed("orders");
    run->Reportname = "orders";
    run->SavefrToDB = true;
    run->Output_Format = "html";
    Records({"15"});
    run->outfile = "orders.html";
    ASSERT_EQ(Failure(), "");
    EXPECT_EQ(s.Scalar("select data_type from information_schema.columns where table_schema = database() and "
                       "table_name = 'kvfastdocs' and column_name = 'frreport'"),
              "longblob");
    EXPECT_EQ(s.Scalar("select concat(recordid, '|', frfilename) from kvfastdocs"), "15|orders.html");
    EXPECT_NE(s.Scalar("select frreport from kvfastdocs").find("Order SO-15 for Globex"), std::string::npos);
}

// A template's query selects what its author wrote, whatever the order holds, on either
// server; a field the evaluator holds secret is masked in the reference's trace line.
class KvfastRunReferencesOn : public ::testing::TestWithParam<Server> {};

TEST_P(KvfastRunReferencesOn, EachFieldValueSelectsOnlyItsOwnRows) {
    ValidateSession s(GetParam());
    // Parser and run use the session's objects through plain pointers. Declared after the session,
    // they are destroyed before it.
    TOmbrinEVAL parser(TEvalServices{s.gf(), s.store.dbm.get(), s.store.store.get()});
    TKvfastRun run(s.store.store.get());
    run.storedata = s.st.get();
    run.parser = &parser;
    // The shared helper supplies the field values and checks the rows; the callback is how it
    // reaches this class's way of writing them into SQL.
    ExpectEachValueSelectsOnlyItsOwnRows(s, [&](const std::string& sql) { return run.ExpandFieldReferences(sql); },
                                         true);
    s.st->SubmitValue("docno", 1, "opensesame", "", 0, 0, 0);
    // Marked after the value is set: the trace line must still name the field but show stars for
    // its value.
    parser.MarkSecret("docno");
    run.ExpandFieldReferences("select '{docno}'");
    EXPECT_EQ(s.Trace().find("opensesame"), std::string::npos);
    EXPECT_NE(s.Trace().find("docno = *****"), std::string::npos);
}

// Both servers are needed because they read text literals differently: by default MariaDB takes a
// backslash as an escape character and PostgreSQL as an ordinary one.
INSTANTIATE_TEST_SUITE_P(Servers, KvfastRunReferencesOn, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return std::string(ServerName(info.param)); });

}  // namespace
}  // namespace kv::test
