// The message, PDF and view-attachment tasks and the lookups they share, on a real
// PostgreSQL session; the PDF maker is a recording stand-in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "actions/uDoCoreAction.h"
#include "structstore/StoreFixtures.h"

namespace kv {
namespace {

using ::testing::HasSubstr;

class DocumentTasks : public test::OnPostgreSQL<test::StoreSession> {
protected:
    DocumentTasks() {
        ActionBindings().PdfPrint = [this](const TActionPdfRequest& r) {
            requests.push_back(r);
            return produced;
        };
        a->CoreParser->RegisterVar("qty", 'n', "10");
        a->CoreParser->RegisterVar("who", 'c', "O'Neil");
    }
    ~DocumentTasks() override { ActionBindings() = {}; }

    std::string Run(const std::string& task, const std::string& body) {
        const std::string xml = "<act localnum=\"1\"><s op=\"5\" task=\"" + task + "\"><h>" + body + "</h></s></act>";
        doc.load_string(xml.c_str());
        a->root = doc.document_element();
        std::string result;
        try {
            a->Execute(result);
        } catch (const Exception& e) {
            return "raised: " + e.Message();
        }
        return result;
    }
    std::string Messages() const { return a->msgnode.substr(std::string("{\"message\":[{\"msg\":\"").size()); }
    std::string Commands() const { return a->cmdnode.substr(std::string("{\"command\":[").size()); }
    void Grid(const std::vector<std::vector<std::string>>& rows) {
        a->SelectedRowList = std::make_unique<ui::StringGrid>();
        a->SelectedRowList->SetColCount(static_cast<int>(rows[0].size()));
        a->SelectedRowList->SetRowCount(static_cast<int>(rows.size()));
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (std::size_t c = 0; c < rows[r].size(); ++c)
                a->SelectedRowList->SetCell(static_cast<int>(c), static_cast<int>(r), rows[r][c]);
    }

    std::unique_ptr<TDoCoreAction> a = std::make_unique<TDoCoreAction>(*store);
    pugi::xml_document doc;
    std::vector<TActionPdfRequest> requests;
    std::string produced;
};

TEST_F(DocumentTasks, ShowMessageReplacesEachColonTokenOnce) {
    a->CoreParser->RegisterVar("loop", 'c', ":qty");
    EXPECT_EQ(Run("show message", "<lines><l0>Ship :qty units</l0><l1>now :loop</l1></lines><mtype>info</mtype>"),
              "info`Ship 10 units now :qty ");
    EXPECT_EQ(Run("show message", "<lines><l0>plain</l0></lines>"), "plain ");
    EXPECT_THAT(Messages(), HasSubstr("info`Ship 10 units now :qty ,"));
}

TEST_F(DocumentTasks, PdfNamesTheFileInThePdfFolderAndTellsTheClient) {
    a->transid = "sorder";
    a->RecId = "42";
    struct Case {
        const char* body;
        const char* file;
    } cases[] = {
        {"<pdfformlist>invoice</pdfformlist><pdffilename/>", "invoice.pdf"},
        {"<pdfformlist>invoice</pdfformlist><pdffilename>c:\\out\\Copy.PDF</pdffilename>", "Copy.PDF"},
        {"<pdfformlist>invoice</pdfformlist><pdffilename>:who</pdffilename>", "O'Neil.pdf"},
    };
    for (const Case& c : cases) {
        requests.clear();
        EXPECT_EQ(Run("pdf", c.body), "") << c.body;
        ASSERT_EQ(requests.size(), 1u) << c.body;
        EXPECT_EQ(requests[0].FileName, dir.path() + "/PDF/" + c.file);
        EXPECT_EQ(requests[0].Form, "invoice");
        EXPECT_EQ(requests[0].RecId, 42);
        EXPECT_EQ(requests[0].Transid, "sorder");
        EXPECT_TRUE(requests[0].CallFromIview);
    }
    produced = dir.path() + "/PDF/Made.pdf";
    EXPECT_EQ(Run("pdf", "<pdfformlist>invoice</pdfformlist><showpdf>t</showpdf>"), dir.path() + "/PDF/Made.pdf");
    EXPECT_EQ(Commands(), "{\"cmd\":\"openfile\",\"cmdval\":\"PDF\\\\Made.pdf\"},");
}

TEST_F(DocumentTasks, PdfErrorsBecomeMessagesAndTheTaskGoesOn) {
    a->CoreParser->RegisterVar("path", 'c', "../../etc/x");
    a->CoreParser->RegisterVar("Kvp_PrintFilePath", 'c', "");
    const std::string form = "<pdfformlist>invoice</pdfformlist>";
    EXPECT_EQ(Run("pdf", "<pdfformlist/>"), "");
    EXPECT_EQ(Run("pdf", form), "");  // no record id
    EXPECT_EQ(Run("pdf", form + "<pdffilename>:path</pdffilename>"), "");
    a->RecId = "7";
    EXPECT_EQ(Run("pdf", form + "<dsign>t</dsign>"), "");
    a->OnUpdateDigiSign = [](std::string, std::string, std::string) { return std::string("no key"); };
    EXPECT_EQ(Run("pdf", form + "<dsign>t</dsign>"), "");
    a->CoreParser->RegisterVar("Kvp_PrintFilePath", 'c', "/prints");
    EXPECT_EQ(Run("pdf", form), "");
    ActionBindings().PdfPrint = nullptr;
    EXPECT_EQ(Run("pdf", form), "");
    const std::string m = Messages();
    for (const char* text : {"No PDF Template has been selected.", "Recordid not defind to create PDF file",
                             "../../etc/x", "The host operation OnUpdateDigiSign is not set",
                             "Error in Digital signature : no key", "CopyToPrintFilePath is not available yet",
                             "PDFPrint is not available yet"})
        EXPECT_THAT(m, HasSubstr(text));
    EXPECT_THAT(ErrorLog(), HasSubstr("\\uDoCoreAction\\PDF - Recordid not defind to create PDF file"));
    EXPECT_EQ(a->Error_msg, "");
    // The refused path never reached the PDF maker.
    for (const TActionPdfRequest& r : requests) EXPECT_EQ(r.FileName.find(".."), std::string::npos);
}

TEST_F(DocumentTasks, PdfOfSelectedRowsTakesTheirIdsAndForms) {
    a->iviewtable = "sorder";
    Grid({{"rowno", "SORDERID", "f_printformname"}, {"1", "5", "inv"}, {"2", "5", "dn"}, {"3", "9", "inv"}});
    EXPECT_EQ(Run("pdf", "<pdfformlist>invoice</pdfformlist>"), "");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].RecidList, (std::vector<std::string>{"5", "5", "9"}));
    EXPECT_EQ(requests[0].F_PrintformList, (std::vector<std::string>{"inv", "dn", "inv"}));
    EXPECT_EQ(a->RecId, "5");

    TStringList ids;
    Grid({{"x", "RecordId"}, {"a", "5"}, {"b", "5"}, {"c", "9"}});
    a->GetRowRecordIds(ids);
    EXPECT_EQ(ids.CommaText(), "5,9");
    TStringList none, forms;
    Grid({{"x", "y"}, {"a", "5"}});
    a->GetRowRecordIdsAndForms(none, forms);
    EXPECT_EQ(none.Count(), 0);
}

TEST_F(DocumentTasks, ViewAttachmentWritesTheNamedFileOnly) {
    EXPECT_EQ(Run("view attachment", "<attachmentformlist>f</attachmentformlist>"),
              "raised: Structure Name not found for view attachment task");
    a->transid = "sorder";
    EXPECT_EQ(Run("view attachment", "<attachmentformlist>f</attachmentformlist>"),
              "raised: Record Id not found for view attachment task");
    a->RecId = "3";
    EXPECT_EQ(Run("view attachment", "<attachmentformlist>:f</attachmentformlist>"),
              "raised: File Name not found for view attachment task");
    a->CoreParser->RegisterVar("f", 'c', "../secret.txt");
    EXPECT_THAT(Run("view attachment", "<attachmentformlist>:f</attachmentformlist>"), HasSubstr("raised: "));

    Exec("create table sorderattach (recordid varchar(20), filename varchar(60), blobno numeric(3), template bytea)");
    Exec("insert into sorderattach values ('3', 'note.txt', 1, 'hello')");
    a->CoreParser->RegisterVar("f", 'c', "note.txt");
    EXPECT_EQ(Run("view attachment", "<attachmentformlist>:f</attachmentformlist>"), "note.txt");
    EXPECT_EQ(dir.read("note.txt"), "hello");
    EXPECT_EQ(Commands(), "{\"cmd\":\"openfile\",\"cmdval\":\"note.txt\"},");
}

TEST_F(DocumentTasks, PValueIsAnSqlLiteralOfTheVariablesType) {
    // A number variable whose text was written around the evaluator's own checks.
    a->CoreParser->ValueList[a->CoreParser->RegisterVar("bad", 'n', "1")] = "1;drop table x";
    a->CoreParser->RegisterVar("when", 'd', "");
    EXPECT_EQ(a->GetPValue("who"), "'O''Neil'");
    EXPECT_EQ(a->GetPValue("nosuch"), "''");
    EXPECT_EQ(a->GetPValue("qty"), "10");
    EXPECT_THROW(a->GetPValue("bad"), Exception);
}

}  // namespace
}  // namespace kv
