// tests/documents/PdfPrintFixture.h
//
// A sales order on a fresh PostgreSQL database, a page layout written from small
// pieces, one PDF document made from them, and what poppler reads back from the file:
// its page count and size, and the text of each page as laid out.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "documents/uPDFPrint.h"
#include "platform/os/Process.h"
#include "validation/ValidateSession.h"

namespace kv::test {

// A textbox of the details or a section: 20 points high, 300 wide at left 10.
inline std::string Textbox(const std::string& tag, int top, const std::string& constant, const std::string& more = "") {
    return "<" + tag + " name=\"" + tag + "\" type=\"textbox\" top=\"" + std::to_string(top) +
           "\" left=\"10\" width=\"300\" height=\"20\" bold=\"false\" italic=\"false\" constant=\"" + constant + "\" " +
           more + "/>";
}

// The parts of a layout; the sections default to a header and footer that name the page.
// The page is 1000 points high, so that the sections and a details area of 800 fit on it.
struct LayoutParts {
    std::string rootAttrs = R"(ptype="custom" customwidth="600" customheight="1000")";
    std::string sqls, namevalue;
    std::string reportHeader = Textbox("rh", 2, "REPORT HEAD");
    std::string reportFooter = Textbox("rf", 2, "REPORT FOOT");
    std::string pageHeader = Textbox("ph", 2, "HEADER {pageno}");
    std::string pageFooter = Textbox("pf", 2, "FOOTER {pageno} OF {pages}");
    std::vector<std::string> pages;  // the controls of each layout page
    int details = 800;
};

inline std::string LayoutXml(const LayoutParts& p) {
    std::string pages;
    for (std::size_t i = 0; i < p.pages.size(); ++i)
        pages += "<p" + std::to_string(i + 1) + ">" + p.pages[i] + "</p" + std::to_string(i + 1) + ">";
    return "<form name=\"invoice\" " + p.rootAttrs + "><datasource><sqls>" + p.sqls + "</sqls><namevalue>" +
           p.namevalue + "</namevalue></datasource><reportheader height=\"30\">" + p.reportHeader +
           "</reportheader><reportfooter height=\"30\">" + p.reportFooter +
           "</reportfooter><page><pageheader height=\"30\">" + p.pageHeader + "</pageheader><pagefooter height=\"30\">" +
           p.pageFooter + "</pagefooter><controls height=\"" + std::to_string(p.details) + "\">" + pages +
           "</controls></page></form>";
}

class PdfPrintFixture : public ::testing::Test {
protected:
    ValidateSession s;
    pugi::xml_document layout;
    std::string pdf;
    std::unique_ptr<TPDFPrint> print;

    void SetUp() override {
        s.gf().IsService = false;
        pdf = s.store.dir.file("out.pdf");
    }

    TPDFPrint& Make(const LayoutParts& parts) {
        EXPECT_TRUE(layout.load_string(LayoutXml(parts).c_str()));
        print = std::make_unique<TPDFPrint>(s.store.dbm.get());
        print->PDFXML = &layout;
        print->PDFFileName = pdf;
        print->storedata = s.st.get();
        return *print;
    }
    TPDFPrint& Create(const LayoutParts& parts) {
        TPDFPrint& made = Make(parts);
        made.CreatePDF();
        return made;
    }

    void Value(const std::string& field, const std::string& value, int row = 1) {
        s.st->SubmitValue(field, row, value, "", 0, 0, 0);
    }

    std::string Info() const { return os::RunAndCapture({"pdfinfo", pdf}).output; }
    int PageCount() const {
        const std::string info = Info();
        const std::size_t at = info.find("Pages:");
        return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
    }
    // "596 x 842" as pdfinfo reads the first page.
    std::string PageSize() const {
        const std::string info = Info();
        const std::size_t at = info.find("Page size:");
        if (at == std::string::npos) return "";
        const std::string rest = info.substr(at + 10);
        const std::size_t from = rest.find_first_not_of(' ');
        return rest.substr(from, rest.find(" pts") - from);
    }
    std::string PageText(int page) const {
        const std::string n = std::to_string(page);
        return os::RunAndCapture({"pdftotext", "-layout", "-f", n, "-l", n, pdf, "-"}).output;
    }
    bool PdfWritten() const { return std::filesystem::exists(pdf); }
    std::string ErrorLog() const { return s.store.ErrorLog(); }
    std::string Trace() const { return s.Trace(); }
};

}  // namespace kv::test
