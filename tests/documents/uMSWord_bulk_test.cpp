// Many transactions into Word documents, on PostgreSQL: one result file of filled
// copies separated by page breaks (shown read-only outside a service), the mail file
// in the start folder, print mode, and the failures that end a bulk print.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "documents/MSWordFixture.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using test::BodyText;
using test::MSWordTest;
using test::Para;
using test::TableRow;

class MSWordBulkTest : public MSWordTest {
protected:
    // A letter per customer with a growing grid of its items and their total.
    std::string Letter() {
        return Template(Para("Dear ~customer, page ~pageno") +
                            test::Table(TableRow({"Item", "Qty"}) + TableRow({"~item", "~qty"}) + TableRow({"Total", "~#qty"}), 2),
                        "letter.docx");
    }
    // Loads transaction k (customer Ck with k items) and makes its document.
    bool Print(TMSWord& w, int k) {
        s.ClearValues();
        Value("customer", "C" + std::to_string(k));
        Items(k);
        return w.DoBulkPrint();
    }
    std::unique_ptr<TMSWord> Bulk() {
        auto w = Word("1");
        w->AutoGrow = true;
        return w;
    }
};

TEST_F(MSWordBulkTest, TransactionsGoIntoOneResultFileEachWithItsOwnTotalsAndPages) {
    const std::string expected =
        "Dear C1, page 1\nItem|Qty|\nItem 1|1.000|\nTotal|1.000|\n<page>\n"
        "Dear C2, page 1\nItem|Qty|\nItem 1|1.000|\nItem 2|2.000|\nTotal|3.000|\n<page>\n"
        "Dear C3, page 1\nItem|Qty|\nItem 1|1.000|\nItem 2|2.000|\nItem 3|3.000|\nTotal|6.000|\n\n";
    // Outside a service the result is the preview file, shown read-only at the end.
    s.gf().IsService = false;
    auto w = Bulk();
    ASSERT_TRUE(w->StartBulkPrint(Letter(), false));
    for (int k = 1; k <= 3; ++k) ASSERT_TRUE(Print(*w, k)) << w->PrintJobException;
    EXPECT_TRUE(w->PreviewBulkPrintDoc());
    const std::string preview = File("Prv2letter.docx");
    EXPECT_EQ(viewed, std::vector<std::string>{preview});
    EXPECT_TRUE(TMSWordTestAccess::App(*w)->ActiveDocument().ReadOnly());
    w->EndBulkPrint();
    EXPECT_EQ(BodyText(preview), expected);

    // In a service it is SaveFile, never shown.
    s.gf().IsService = true;
    viewed.clear();
    auto service = Bulk();
    service->SaveFile = File("all.docx");
    ASSERT_TRUE(service->StartBulkPrint(Letter(), false));
    for (int k = 1; k <= 3; ++k) ASSERT_TRUE(Print(*service, k));
    // The result is written once, when the caller's last document is in.
    EXPECT_FALSE(fs::exists(File("all.docx")));
    EXPECT_TRUE(service->SaveBulkResult());
    EXPECT_EQ(BodyText(File("all.docx")), expected);
    EXPECT_TRUE(service->PreviewBulkPrintDoc());
    service->EndBulkPrint();
    EXPECT_EQ(BodyText(File("all.docx")), expected);
    EXPECT_THAT(viewed, IsEmpty());

    // Ending a bulk print writes what the caller left unwritten.
    auto unwritten = Bulk();
    unwritten->SaveFile = File("late.docx");
    ASSERT_TRUE(unwritten->StartBulkPrint(Letter(), false));
    ASSERT_TRUE(Print(*unwritten, 1));
    unwritten->EndBulkPrint();
    EXPECT_THAT(BodyText(File("late.docx")), HasSubstr("Dear C1"));
}

// A template in the old binary format is converted once for all the documents of a bulk
// print, and again only once it was written anew. The office suite's stand-in answers
// each conversion with the template's .docx twin.
TEST_F(MSWordBulkTest, ABinaryTemplateIsConvertedOnceForAllTheDocumentsOfABulkPrint) {
    const std::string twin = Letter();
    const std::string binary = File("letter.doc");
    std::string stream;
    for (char c : std::string("WordDocument")) stream += std::string{c, '\0'};
    std::ofstream(binary, std::ios::binary) << std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) << stream;
    std::vector<std::string> converted;
    auto w = Bulk();
    w->RunCommand = [&](const std::vector<std::string>& argv) {
        converted.push_back(argv.back());
        const fs::path out = fs::path(argv[argv.size() - 2]) / "letter.docx";
        fs::create_directories(out.parent_path());
        fs::copy_file(twin, out);
        return os::CommandResult{0, ""};
    };
    w->SaveFile = File("all.docx");
    ASSERT_TRUE(w->StartBulkPrint(binary, false)) << w->PrintJobException;
    for (int k = 1; k <= 3; ++k) ASSERT_TRUE(Print(*w, k)) << w->PrintJobException;
    EXPECT_EQ(converted, std::vector<std::string>{binary});
    fs::last_write_time(binary, fs::last_write_time(binary) + std::chrono::seconds(5));
    ASSERT_TRUE(Print(*w, 1)) << w->PrintJobException;
    EXPECT_EQ(converted, (std::vector<std::string>{binary, binary}));
    EXPECT_TRUE(w->SaveBulkResult());
    w->EndBulkPrint();
    EXPECT_EQ(BodyText(File("all.docx")),
              "Dear C1, page 1\nItem|Qty|\nItem 1|1.000|\nTotal|1.000|\n<page>\n"
              "Dear C2, page 1\nItem|Qty|\nItem 1|1.000|\nItem 2|2.000|\nTotal|3.000|\n<page>\n"
              "Dear C3, page 1\nItem|Qty|\nItem 1|1.000|\nItem 2|2.000|\nItem 3|3.000|\nTotal|6.000|\n<page>\n"
              "Dear C1, page 1\nItem|Qty|\nItem 1|1.000|\nTotal|1.000|\n\n");
}

TEST_F(MSWordBulkTest, MailDocumentsGoToTheStartFolderAndPrintingWithoutAQueueFailsClearly) {
    auto mail = Bulk();
    mail->ForMail = true;
    ASSERT_TRUE(mail->StartBulkPrint(Letter(), false));
    for (int k = 1; k <= 2; ++k) {
        ASSERT_TRUE(Print(*mail, k));
        EXPECT_THAT(BodyText(s.gf().StartPath + "sendmail.doc"), HasSubstr("Dear C" + std::to_string(k)));
    }
    mail->EndBulkPrint();

    auto printing = Bulk();
    ASSERT_TRUE(printing->StartBulkPrint(Letter(), true));
    EXPECT_FALSE(Print(*printing, 1));
    EXPECT_THAT(printing->PrintJobException, HasSubstr("has no queue to print to"));
    EXPECT_THAT(s.store.ErrorLog(), HasSubstr("\\uMSWord\\DoBulkPrint - "));
}

TEST_F(MSWordBulkTest, AFailureEndsTheBulkPrintAndLeavesTheResultAsItWas) {
    auto w = Bulk();
    w->SaveFile = File("all.docx");
    ASSERT_TRUE(w->StartBulkPrint(Letter(), false));
    ASSERT_TRUE(Print(*w, 1));
    ASSERT_TRUE(Print(*w, 2));
    ASSERT_TRUE(w->SaveBulkResult());
    const std::string before = BodyText(File("all.docx"));
    ASSERT_TRUE(Print(*w, 3));
    fs::create_directory(File("all.docx.~partial"));  // the file cannot be written now
    EXPECT_FALSE(w->SaveBulkResult());
    EXPECT_THAT(w->PrintJobException, HasSubstr("cannot be saved as"));
    EXPECT_THAT(s.store.ErrorLog(), HasSubstr("\\uMSWord\\SaveBulkResult - " + w->PrintJobException));
    EXPECT_EQ(BodyText(File("all.docx")), before);
    // The layer is released: the next document fails clearly too.
    EXPECT_FALSE(Print(*w, 1));
    EXPECT_THAT(w->PrintJobException, HasSubstr("bulk print is not running"));

    // A document that fails ends the print with its own message; the documents before it
    // are written by the release.
    auto late = Bulk();
    late->SaveFile = File("late.docx");
    late->PrintSQLS.load_string("<root><datasource><s1>select 10 / :n as share</s1></datasource></root>");
    ASSERT_TRUE(late->StartBulkPrint(Letter(), false));
    Var("n", "2", 'n');
    ASSERT_TRUE(Print(*late, 1));
    Var("n", "0", 'n');
    EXPECT_FALSE(Print(*late, 2));
    EXPECT_THAT(late->PrintJobException, HasSubstr("division by zero"));
    EXPECT_EQ(BodyText(File("late.docx")), "Dear C1, page 1\nItem|Qty|\nItem 1|1.000|\nTotal|1.000|\n\n");

    // A replacement that fails answers false and releases the layer the same way.
    auto few = Word("1");
    few->SaveFile = File("few.docx");
    ASSERT_TRUE(few->StartBulkPrint(Template(test::Table(TableRow({"H", "H"}) + TableRow({"~item", ""}), 2), "few.docx"),
                                    false));
    EXPECT_FALSE(Print(*few, 1));
    EXPECT_THAT(s.store.ErrorLog(), HasSubstr("\\uMSWord\\ReplaceFields - "));
    EXPECT_FALSE(Print(*few, 1));
    EXPECT_THAT(few->PrintJobException, HasSubstr("bulk print is not running"));

    // A caption column that is no number fails the start.
    Var("TotalCaptionColumn", "x");
    auto bad = Bulk();
    EXPECT_FALSE(bad->StartBulkPrint(Letter(), false));
    EXPECT_THAT(s.store.ErrorLog(), HasSubstr("\\uMSWord\\StartBulkPrint - " + bad->PrintJobException));
}

}  // namespace
}  // namespace kv
