// PDF print forms and report templates through the print-documents object on
// PostgreSQL: where the files go, names taken from data, several templates at once,
// the errors, and the start path of FastReportPrint given back on every way out.
#include "documents/PdfPrintFixture.h"
#include "documents/PrintDocsFixture.h"
#include "documents/uActionMailer.h"
#include "platform/net/Smtp.h"
#include "platform/os/Process.h"
#include "platform/rtl/Exception.h"
#include "support/SmtpSink.h"
#include "support/UpgradeSteps.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using test::PrintDocsTest;

// One order a page, read from the table of the structure by the number in the store.
const char* kOrderTemplate = R"(<report name="ord">
  <query name="Head"><sql>select ordno from ord where ordno = :ordno</sql><param name="ordno"/></query>
  <page name="p" width="300" height="200">
    <masterdata name="m" dataset="Head" height="40">
      <memo name="t" left="10" top="10" width="250" height="15" text="Order [Head.ordno]"/>
    </masterdata>
  </page>
</report>)";

// Gives each test a project with one stored PDF form, "invoice", and lets it add report templates
// for the same orders. Tests print through docs and then read the finished files back, so a wrong
// record shows up as wrong text on the page.
class PrintDocsFilesTest : public PrintDocsTest {
protected:
    void SetUp() override {
        PrintDocsTest::SetUp();
        test::RunUpgradeSteps(*store, {"createkvfastreportstables"});
        test::LayoutParts parts;
        parts.pages = {test::Textbox("a", 10, "ORDER {ordno}")};
        pugi::xml_document layout;
        layout.load_string(test::LayoutXml(parts).c_str());
        // The form prints "ORDER" in capitals while the report template prints "Order". The
        // searches are case-sensitive, so a match also tells which of the two produced the file.
        store->SetStructure("pdfprops", "invoice", "invoice", layout, false);
    }
    // Stores kOrderTemplate under the given name and links it to "ord" with an output format. The
    // design travels as hex, so its quotes and line breaks need no escaping in the SQL; the name
    // and output are pasted in as they are and must hold no quote.
    void ReportTemplate(const std::string& name, const std::string& output = "html") {
        Exec("insert into vavizoradorod values ('" + name + "', decode('" + test::Hex(kOrderTemplate) +
             "', 'hex'), 1)");
        Exec("insert into kvfastlink (transid, caption, output) values ('ord', '" + name + "', '" + output + "')");
    }
    // The last argument "-" sends the extracted text to standard output, where RunAndCapture picks
    // it up; the tests need the pdftotext program to be installed.
    std::string PdfText(const std::string& file) const {
        return os::RunAndCapture({"pdftotext", "-layout", file, "-"}).output;
    }
    // Returns the message of a raised Exception, or "" when the print went through, so one
    // comparison covers both outcomes. The file name PDFPrint returns is dropped. With recid 0 the
    // print relies on the record loaded beforehand.
    std::string PdfFailure(const std::string& form, const std::string& file, TRecordId recid = 0) {
        try {
            docs->PDFPrint(recid, form, file);
        } catch (const Exception& e) {
            return e.Message();
        }
        return "";
    }
};

TEST_F(PrintDocsFilesTest, APdfFormGoesUnderPdfOfTheStartPathAndNamesFromDataStayInTheirFolder) {
    Loaded(StoredOrder("P-1"));
    struct Case {
        bool service;
        const char* file;
        std::string expected;
    } cases[] = {
        {false, "inv", "PDF/inv.pdf"},
        {true, "C:\\Out\\INV.PDF", "PDF/INV.PDF"},
        {true, "/elsewhere/inv.pdf", "PDF/inv.pdf"},
        {false, "prefix__:ordno", "PDF/prefix__P-1.pdf"},
    };
    // In a service the folder of the given name is dropped and its last part kept in its own case:
    // "C:\Out\INV.PDF" ends as PDF/INV.PDF. In "prefix__:ordno" the field is replaced by its
    // value, giving prefix__P-1, and the extension is added.
    for (const Case& c : cases) {
        gf().IsService = c.service;
        EXPECT_EQ(PdfFailure("invoice", c.file), "") << c.file;
        EXPECT_TRUE(fs::exists(Start() + c.expected)) << c.file;
        EXPECT_THAT(PdfText(Start() + c.expected), HasSubstr("ORDER P-1")) << c.file;
    }
    gf().IsService = false;
    // Here the path parts come from the record, not from the caller. With "../../x" the name
    // becomes "prefix__../../x", which would climb out of PDF; the absolute "/tmp/zz/inv" below is
    // refused by a different check with its own text.
    Loaded(StoredOrder("../../x"));
    EXPECT_THAT(PdfFailure("invoice", "prefix__:ordno"), HasSubstr("it leads out of its folder"));
    Loaded(StoredOrder("/tmp/zz/inv"));
    EXPECT_THAT(PdfFailure("invoice", ":ordno"), HasSubstr("lies outside the output folders"));
    // The refusal has to come before anything is written, so the message alone is not enough.
    EXPECT_FALSE(fs::exists("/tmp/zz/inv.pdf"));

    EXPECT_EQ(PdfFailure("", "x"), "Form/File Name not defined to create PDF file");
    EXPECT_EQ(PdfFailure("nosuchform", "x"), "PDF Doc Not Found.");
}

TEST_F(PrintDocsFilesTest, FromAReportEveryRecordOfTheListIsLoadedForItsPage) {
    const TRecordId first = StoredOrder("L-1"), second = StoredOrder("L-2");
    docs->CallFromIview = true;
    // With CallFromIview set, neither a record id nor a list entry has been given yet, and the
    // print must raise instead of falling back on some loaded record.
    EXPECT_EQ(PdfFailure("invoice", "list"), "Recordid not defind to create PDF file");
    docs->RecidList.Add(std::to_string(first));
    docs->RecidList.Add(std::to_string(second));
    // The call names just the first order, yet both list entries must appear: the pages follow
    // RecidList, and each needs its own load or L-1 would be printed twice.
    EXPECT_EQ(PdfFailure("invoice", "list", first), "");
    const std::string text = PdfText(Start() + "PDF/list.pdf");
    EXPECT_THAT(text, HasSubstr("ORDER L-1"));
    EXPECT_THAT(text, HasSubstr("ORDER L-2"));
}

TEST_F(PrintDocsFilesTest, FromAReportEachEntryPointPrintsTheSixteenDigitRecordItIsGiven) {
    // The id is 9007199254740993, which is 2 to the power of 53 plus 1. A double cannot hold it
    // and rounds it to 9007199254740992, the id of the order NEIGHBOUR, so a lossy conversion
    // would print a wrong order instead of failing.
    const TRecordId big = SixteenDigitOrder("BIG-1");
    ReportTemplate("t1");
    WriteFile("Docs/ord.txt", "<ph>\nOrder {ordno}\n</ph>\n");
    PrintForm("ordtext", "D", "ord.txt");
    docs->CallFromIview = true;
    EXPECT_EQ(PdfFailure("invoice", "big", big), "");
    EXPECT_THAT(PdfText(Start() + "PDF/big.pdf"), HasSubstr("ORDER BIG-1"));
    EXPECT_EQ(docs->FastReportPrint(big, "t1.html", "made", ""), "made.html");
    EXPECT_THAT(dir.read("made.html"), HasSubstr("Order BIG-1"));
    // The text is read back from ordtext.txt, named after the form, although the call passes
    // out.txt.
    docs->PrintDocument(big, "ordtext", "out.txt", true);
    EXPECT_THAT(dir.read("ordtext.txt"), HasSubstr("Order BIG-1"));
    EXPECT_THAT(Trace(), HasSubstr("Loading Record - 9007199254740993"));
    // The record list of a report loads each record whole as well.
    docs->RecidList.Add("9007199254740992");
    docs->RecidList.Add("9007199254740993");
    // The two ids in the list differ by one and would be equal as doubles. Finding both order
    // numbers in one file proves that each was loaded by its own id.
    EXPECT_EQ(PdfFailure("invoice", "both", big), "");
    const std::string both = PdfText(Start() + "PDF/both.pdf");
    EXPECT_THAT(both, HasSubstr("ORDER NEIGHBOUR"));
    EXPECT_THAT(both, HasSubstr("ORDER BIG-1"));
}

TEST_F(PrintDocsFilesTest, AMailedPdfFormOfASixteenDigitRecordHoldsThatRecord) {
    SixteenDigitOrder("BIG-M");
    Exec("update pdfprops set transid = 'ord' where name = 'invoice'");
    test::SmtpSink& sink = test::SmtpSink::Shared();
    // The sink is shared between tests, so mails left by earlier ones are taken out first;
    // otherwise the count of exactly one mail below would not hold.
    sink.Take();
    gf().MailHost = sink.host;
    gf().MailFrom = "kv@example.test";
    // Every SMTP connection is led to the sink's plain port, whatever port the mailer asks for.
    // The hook is global and must be put back afterwards.
    const net::SmtpDialPort previousDial = net::SetSmtpDialPort([&sink](int) { return sink.Port("plain"); });
    TActionMailer m;
    m.Kvpro = store.get();
    m.Parser = parser.get();
    m.StructType = "tstruct";
    m.StructName = "ord";
    // The mailer takes the record id as text, so this is one more place where the sixteen digits
    // could be lost on the way to the print.
    m.RecId = "9007199254740993";
    m.PrintDocs = TMailPrintDocs{};
    m.PrintDocs->CallFromIview = true;
    m.PrintDocs->parser = parser.get();
    m.PrintDocs->Transid = "ord";
    pugi::xml_document mail;
    mail.load_string("<mail><msoutlook>false</msoutlook><mailto>ann@example.test</mailto><cc/><subject>Order"
                     "</subject><body><IO>Attached</IO></body><attach>p__invoice</attach></mail>");
    EXPECT_EQ(m.SendMail(mail.document_element()), "");
    // Restored before the ASSERT checks, because a failing ASSERT leaves the test at once and the
    // later tests would keep dialling the sink.
    net::SetSmtpDialPort(previousDial);
    const std::vector<test::SinkMail> mails = sink.Take();
    ASSERT_EQ(mails.size(), 1u);
    std::string attached;
    // The attachment "p__invoice" is expected to arrive as a part called invoice.pdf.
    for (const test::SinkPart& part : mails[0].parts)
        if (part.filename == "invoice.pdf") attached = part.text;
    ASSERT_FALSE(attached.empty()) << ErrorLog();
    // PartBytes turns the part's text back into the bytes of the PDF. The unnamed stream is closed
    // at the end of the statement, so pdftotext finds a complete file.
    std::ofstream(dir.file("mailed.pdf"), std::ios::binary) << test::PartBytes({"", "", "", attached});
    EXPECT_THAT(PdfText(dir.file("mailed.pdf")), HasSubstr("ORDER BIG-M"));
}

TEST_F(PrintDocsFilesTest, ReportTemplatesWriteOneFileEachAndAFailureKeepsWhatWasMade) {
    ReportTemplate("t1");
    ReportTemplate("t2");
    Loaded(StoredOrder("F-1"));
    gf().IsService = false;
    const std::string folder = dir.file("out");
    fs::create_directories(folder);
    // Template names are separated by commas and the files made are returned joined by "|". Just
    // the folder of the file argument counts: its last part, "ignored", gives way to each
    // template's own name.
    EXPECT_EQ(docs->PDFPrint(0, "t1,t2", folder + "/ignored"), "t1.html|t2.html");
    EXPECT_TRUE(docs->MultiPrintDocs);
    for (const char* file : {"out/t1.html", "out/t2.html"}) EXPECT_THAT(dir.read(file), HasSubstr("Order F-1"));

    // The third template does not exist: the first is kept and the failure only traced.
    EXPECT_EQ(docs->PDFPrint(0, "t1,t3", folder + "/ignored"), "t1.html");
    EXPECT_THAT(Trace(), HasSubstr("Exception on Creating Kvfast : t3 ."));
    // A template t2 does exist, but a name with a path in it must not reach it; the entry is left
    // out like the unknown t3 and the first file stays.
    EXPECT_EQ(docs->PDFPrint(0, "t1,../t2", folder + "/ignored"), "t1.html");
}

TEST_F(PrintDocsFilesTest, FastReportPrintGivesTheStartPathBackOnEveryWayOut) {
    ReportTemplate("t1");
    Loaded(StoredOrder("F-2"));
    const std::string start = Start();
    // A folder different from the current start path, so a start path that was swapped and not
    // given back would be noticed.
    const std::string other = dir.file("other") + "/";
    const auto failure = [this](const std::string& form, const std::string& file, const std::string& spath) {
        try {
            docs->FastReportPrint(0, form, file, spath);
        } catch (const Exception& e) {
            return e.Message();
        }
        // Written as std::string() because a lambda with a deduced return type needs the same type
        // from both returns; a plain "" would not compile.
        return std::string();
    };
    // The failures happen at different depths: an empty form name is refused outright, while
    // "nosuch" fails in the search for the template. The start path is compared after each.
    EXPECT_EQ(failure("", "x", other), "Form/File Name not defined to create PDF file");
    EXPECT_EQ(Start(), start);
    EXPECT_EQ(failure("nosuch", "x", other), "Printform Not Found.");
    EXPECT_EQ(Start(), start);
    EXPECT_THAT(Trace(), HasSubstr("Exception on Creating FastReport."));
    docs->CallFromIview = true;
    EXPECT_EQ(failure("t1", "x", ""), "Recordid not defined to create print document.");
    // Must be cleared again, or the successful print below, which passes record 0, would be
    // refused for want of a record id.
    docs->CallFromIview = false;

    // In a service a file without a folder goes under the session's own start path, not
    // the one the call swapped in.
    EXPECT_EQ(docs->FastReportPrint(0, "t1.html", "made", other), "made.html");
    EXPECT_EQ(Start(), start);
    EXPECT_THAT(dir.read("made.html"), HasSubstr("Order F-2"));
}

}  // namespace
}  // namespace kv
