// tests/platform/report/ReportTemplate_test.cpp
//
// The report-template engine: templates written by hand are loaded, prepared over
// data sets the test fills, and exported; the files are read back with the tools a
// reader would use (poppler for PDF, python's zipfile for the packages).
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "platform/os/Process.h"
#include "platform/report/ReportExport.h"
#include "platform/report/ReportTemplate.h"
#include "support/TempDir.h"

namespace kv::report {
namespace {

// The bands decide where the 200-high page breaks: 30 for the master and 20 for each item. The
// Head query takes its value from the docno parameter, while the detail band names a data set,
// items, that the template does not define, so it has to be added to the report before preparing.
const char* kInvoice = R"(<report name="invoice">
  <query name="Head" sql="select 1"><sql>select docno from sorder where docno = :docno</sql>
    <param name="docno" datatype="string"/></query>
  <page name="Page1" width="300" height="200">
    <masterdata name="Master" dataset="Head" height="30">
      <memo name="title" left="10" top="5" width="200" height="15" bold="true" text="Invoice [Head.&quot;docno&quot;]"/>
    </masterdata>
    <detaildata name="Lines" dataset="items" height="20">
      <memo name="item" left="10" width="100" height="15" datafield="item"/>
      <memo name="qty" left="150" width="60" height="15" text="[items.qty] pcs"/>
    </detaildata>
  </page>
</report>)";

// GoogleTest builds a new fixture for each test, so no errors, pages or data sets carry over from
// one test to the next.
class ReportTemplateTest : public ::testing::Test {
protected:
    test::TempDir dir;
    Report report;

    void SetUp() override {
        // Takes the place of a database: the query answers one row made from its first parameter,
        // so 7 becomes INV-7. The call to at() throws if the query has no parameter.
        report.OpenQuery = [](ReportObject& q) {
            q.result.columns = {"docno"};
            q.result.rows = {{"INV-" + q.params.at(0).value}};
        };
    }
    // The template has to be loaded first, as FindObject looks up the query in it. A failed
    // ASSERT_TRUE leaves this helper but not the test that called it. The report takes ownership
    // of the data set.
    void LoadInvoice(int lines) {
        dir.write("invoice.fr3", kInvoice);
        ASSERT_TRUE(report.LoadFromFile(dir.file("invoice.fr3"))) << report.ErrorText();
        report.FindObject("Head")->params[0].value = "7";
        auto items = std::make_unique<DataSet>();
        items->name = "items";
        items->columns = {"item", "qty"};
        for (int i = 1; i <= lines; ++i) items->rows.push_back({"widget " + std::to_string(i), std::to_string(i)});
        report.AddDataSet(std::move(items));
    }
    std::string Run(const std::vector<std::string>& argv) const { return os::RunAndCapture(argv).output; }
    // The text of one part of a zip package.
    std::string ZipPart(const std::string& zip, const std::string& part) const {
        return Run({"/usr/bin/python3", "-c", "import sys,zipfile;print(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]).decode())",
                    zip, part});
    }
};

TEST_F(ReportTemplateTest, MasterAndDetailBandsFillPagesAndBreakWhenFull) {
    LoadInvoice(12);  // 30 + 12 * 20 points on pages 200 high: two pages
    ASSERT_TRUE(report.PrepareReport(true)) << report.ErrorText();
    // The first page holds the master and eight items, 30 + 8 * 20 = 190; a ninth would reach 210,
    // so the other four go to a second page.
    EXPECT_EQ(report.PageCount(), 2);
    report.SavePreparedPages(dir.file("invoice.fp3"));
    const std::string fp3 = dir.read("invoice.fp3");
    EXPECT_NE(fp3.find("Invoice INV-7"), std::string::npos);
    EXPECT_NE(fp3.find("widget 12"), std::string::npos);
    EXPECT_NE(fp3.find("12 pcs"), std::string::npos);

    // Without clearing, a second prepare adds its pages to the first ones.
    ASSERT_TRUE(report.PrepareReport(false));
    EXPECT_EQ(report.PageCount(), 4);
    ASSERT_TRUE(report.PrepareReport(true));
    EXPECT_EQ(report.PageCount(), 2);
}

TEST_F(ReportTemplateTest, FailuresReachTheErrorListAsText) {
    EXPECT_FALSE(report.LoadFromFile(dir.file("missing.fr3")));
    dir.write("other.fr3", "<document/>");
    EXPECT_FALSE(report.LoadFromFile(dir.file("other.fr3")));
    // The explicit length of 6 is needed: the text holds zero bytes, and a plain C string would
    // end at the first of them.
    dir.write("zlib.fr3", std::string("\x10\x00\x00\x00\x78\x9c", 6));
    EXPECT_FALSE(report.LoadFromFile(dir.file("zlib.fr3")));
    // Each of the three failed loads adds one entry, and the list keeps them until it is cleared.
    // Clearing it next lets ErrorText be compared with a single message exactly.
    EXPECT_EQ(report.Errors.size(), 3u);

    report.Errors.clear();
    LoadInvoice(1);
    // The exception leaves the callback but not PrepareReport, which answers false and lists the
    // exception's text followed by a line break.
    report.OpenQuery = [](ReportObject&) { throw std::runtime_error("relation \"sorder\" does not exist"); };
    EXPECT_FALSE(report.PrepareReport(true));
    EXPECT_EQ(report.ErrorText(), "relation \"sorder\" does not exist\n");
}

TEST_F(ReportTemplateTest, FilteredDataSetsAndMemoReferences) {
    DataSet set;
    set.columns = {"docno", "qty"};
    set.rows = {{"A", "1"}, {"B", "2"}, {"A", "3"}};
    set.filter = "docno='A'";
    EXPECT_EQ(set.VisibleRows(), (std::vector<int>{0, 2}));
    // A doubled quote inside the value and a column name in capitals are taken without an error;
    // no row holds such a value, so none is visible.
    set.filter = "DOCNO='O''Brien'";
    EXPECT_TRUE(set.VisibleRows().empty());

    auto valueOf = [](const std::string& s, const std::string& f, std::string& v) {
        if (s != "items") return false;
        v = f + "!";
        return true;
    };
    // The quotes round qty are gone before the callback sees the name. [Page#] has no set and
    // field, and [other.x] names a set the callback refuses; both stay as written, as does a
    // bracket that is never closed.
    EXPECT_EQ(ExpandMemoText("[items.\"qty\"] of [items.item] [Page#] [other.x]", valueOf),
              "qty! of item! [Page#] [other.x]");
    EXPECT_EQ(ExpandMemoText("open [items.qty", valueOf), "open [items.qty");
}

TEST_F(ReportTemplateTest, PdfExportEncryptsWithTheUserPasswordOnly) {
    LoadInvoice(2);
    ASSERT_TRUE(report.PrepareReport(true));
    PdfExport plain;
    plain.DefaultPath = dir.path();
    plain.FileName = "plain.pdf";
    report.Export(plain);
    EXPECT_NE(Run({"pdftotext", dir.file("plain.pdf"), "-"}).find("Invoice INV-7"), std::string::npos);

    PdfExport locked;
    locked.DefaultPath = dir.path();
    locked.FileName = "locked.pdf";
    locked.UserPassword = "s3cret";
    report.Export(locked);
    const std::string info = Run({"pdfinfo", "-upw", "s3cret", dir.file("locked.pdf")});
    // The 25 characters are the label, seven spaces and the start of the answer; the rest of
    // pdfinfo's line is not compared.
    EXPECT_EQ(info.substr(info.find("Encrypted:"), 25), "Encrypted:       yes (pri") << info;
    EXPECT_NE(Run({"pdftotext", "-upw", "s3cret", dir.file("locked.pdf"), "-"}).find("widget 2"), std::string::npos);
    // Without a password both tools must fail, which the exit code shows; Run would drop it.
    EXPECT_NE(os::RunAndCapture({"pdfinfo", dir.file("locked.pdf")}).exitCode, 0);
    EXPECT_NE(os::RunAndCapture({"pdftotext", dir.file("locked.pdf"), "-"}).exitCode, 0);
    // The user password does not open it with the owner's rights.
    EXPECT_NE(os::RunAndCapture({"pdfinfo", "-opw", "s3cret", dir.file("locked.pdf")}).exitCode, 0);
}

TEST_F(ReportTemplateTest, BarcodeViewsAreDrawnIntoThePdf) {
    dir.write("codes.fr3", R"(<report><page name="p" width="300" height="200">
        <masterdata name="m" height="100">
          <barcode name="b" left="10" top="10" width="150" height="40" text="INV-0042" type="code128"/>
          <barcode name="q" left="170" top="10" width="60" height="60" text="https://example.test/7" type="qr"/>
        </masterdata></page></report>)");
    ASSERT_TRUE(report.LoadFromFile(dir.file("codes.fr3"))) << report.ErrorText();
    // The band names no data set and is laid out once, so each barcode is expected as a single
    // image.
    ASSERT_TRUE(report.PrepareReport(true));
    PdfExport pdf;
    pdf.FileName = dir.file("codes.pdf");
    report.Export(pdf);
    const std::string images = Run({"pdfimages", "-list", dir.file("codes.pdf")});
    EXPECT_EQ(std::count(images.begin(), images.end(), '\n'), 2 + 2) << images;  // header lines + two images
}

TEST_F(ReportTemplateTest, TextFormatsCarryTheLinesOfEveryPage) {
    LoadInvoice(12);
    ASSERT_TRUE(report.PrepareReport(true));
    DocxExport docx;
    XlsxExport xlsx;
    RtfExport rtf;
    HtmlExport html;
    DotMatrixExport dos;
    const std::vector<std::pair<ExportFilter*, std::string>> filters = {
        {&docx, "r.docx"}, {&xlsx, "r.xlsx"}, {&rtf, "r.doc"}, {&html, "r.html"}, {&dos, "r.txt"}};
    for (auto& [filter, name] : filters) {
        filter->DefaultPath = dir.path();
        filter->FileName = name;
        report.Export(*filter);
    }
    const std::string document = ZipPart(dir.file("r.docx"), "word/document.xml");
    EXPECT_NE(document.find("<w:t xml:space=\"preserve\">widget 12</w:t>"), std::string::npos);
    EXPECT_NE(document.find("w:type=\"page\""), std::string::npos);
    const std::string sheet = ZipPart(dir.file("r.xlsx"), "xl/worksheets/sheet1.xml");
    EXPECT_NE(sheet.find("<t xml:space=\"preserve\">Invoice INV-7</t>"), std::string::npos);
    EXPECT_NE(sheet.find("<c r=\"B2\""), std::string::npos);  // item and quantity side by side
    // A search with rfind from position 0 can match at the very start and nowhere else, so this
    // tests how the file begins. The content is RTF although the name ends in .doc.
    EXPECT_EQ(dir.read("r.doc").rfind("{\\rtf1", 0), 0u);
    EXPECT_NE(dir.read("r.doc").find("widget 3\\tab 3 pcs\\par"), std::string::npos);
    EXPECT_NE(dir.read("r.html").find(">widget 1</div>"), std::string::npos);
    const std::string text = dir.read("r.txt");
    EXPECT_EQ(text.rfind(" Invoice INV-7\r\n", 0), 0u) << text;
    // Twelve items make two pages, yet the dot-matrix text runs on with no form feed between them.
    EXPECT_EQ(text.find('\f'), std::string::npos);
}

}  // namespace
}  // namespace kv::report
