// The mailer's attachments on PostgreSQL, seen at the SMTP sink: the catalogue of a form
// (print forms, PDF forms, report templates, stored files, images), patterns and plain
// items, report rows and report views, renaming and compression, and the temporary files
// that must go after the send while files the mailer did not make stay.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "documents/uXSMTP.h"
#include "expr/UOmbrinEVAL.h"
#include "platform/net/Smtp.h"
#include "platform/rtl/Exception.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialogs.h"
#include "structstore/KvProviderSession.h"
#include "support/SmtpSink.h"
#include "support/UpgradeSteps.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::UnorderedElementsAre;
using test::SinkMail;
using test::SmtpSink;

// A mailer whose report page is of a chosen size, for the size above which a page goes
// compressed (the real page and document are tested through the action engine's mail).
class ReportMailer : public TXSMTP {
public:
    // The number of bytes the page is written with; the default of 10 stays far below the 525000
    // above which a page is archived.
    std::size_t pageSize = 10;
    // Gives the test access to ZipFile. The result is the archive's path, or an empty string when
    // the folder has nothing to pack.
    std::string Zip(const std::string& path) { return ZipFile(path, -100); }
    using TXSMTP::ReadStoredAttachment;

protected:
    // Stands in for the page built from a report object. The path is joined without a separator,
    // so PathName must end in one. The stream is a temporary that closes at the end of its
    // statement, so the file is complete before AddGenerated registers it for attaching and for
    // removal after the send.
    void MakeReportHtml() override {
        const std::string path = PathName + StructName + ".htm";
        std::ofstream(path) << std::string(pageSize, 'x');
        AddGenerated(path);
    }
};

// Gives a test a PostgreSQL store with a small catalogue for the form "sord", and mailers whose
// print events write plain text files. Send runs a mail node through a mailer, and Attached reads
// back from the SMTP sink what was delivered. Debug lines, messages to the user and print calls
// collect in traces, shown and calls, which a test clears itself when it sends more than once.
class MailAttachTest : public ::testing::Test {
protected:
    void SetUp() override {
        gf.DoDebug().Msg = [this](const std::string& line) { traces.push_back(line); };
        gf.MailHost = sink.host;
        gf.MailFrom = "kv@example.test";
        gf.MailPort = "2525";
        parser = std::make_unique<TOmbrinEVAL>(TEvalServices{gf, s.dbm.get(), s.store.get()});
        // The hook ignores the configured port and returns the sink's, so the 2525 above is never
        // dialled. Both hooks are set outside the fixture and capture it, which is why the former
        // ones are kept for TearDown.
        previousDial = net::SetSmtpDialPort([this](int) { return sink.Port("plain"); });
        previousSink = ui::SetMessageSink([this](const std::string& text) { shown.push_back(text); });
        // The sink is shared between tests. Mails left by an earlier one are dropped here, or the
        // count in Attached would be wrong.
        sink.Take();
        // The row of "tpurch" belongs to another form and must not turn up in a mail of "sord".
        // "dnote" has a caption unlike its name: its document is attached as "delivery", the
        // caption in lower case.
        s.Exec("insert into prints (name, caption, sname, printdoctype, blobno) values "
               "('invoice', 'Invoice', 'tsord', 'R', 1), ('dnote', 'Delivery', 'tsord', 'R', 1),"
               "('other', 'Other', 'tpurch', 'R', 1)");
        s.Exec("insert into pdfprops (name, caption, transid, blobno) values "
               "('invpdf', 'InvPdf', 'sord', 1), ('quote', 'Quote', 'sord', 1)");
        // This upgrade step creates kvfastlink, so it has to run before the rows are inserted.
        test::RunUpgradeSteps(*s.store, {"createkvfastreportstables"});
        // The outputs cover the ways a template is made: pdf, a spreadsheet, msword, which the
        // print event receives as ".doc", and an empty output, which is printed as PDF but
        // attached as "rep5.".
        s.Exec("insert into kvfastlink (caption, output, transid) values ('rep1', 'pdf', 'sord'),"
               "('rep2', 'xlsx', 'sord'), ('rep3', 'pdf', 'sord'), ('rep4', 'msword', 'sord'), ('rep5', '', 'sord')");
        s.Exec("create table sordattach (recordid numeric(16), recid varchar(200), filename varchar(200),"
               " blobno numeric(3), template bytea)");
        // The key recid is the record id, a hyphen and the file name in lower case, while filename
        // keeps the case. The row of record 13 shows whether a mail for record 12 stays with its
        // own files.
        s.Exec("insert into sordattach values (12, '12-scan.txt', 'Scan.txt', 1, 'stored scan'::bytea),"
               "(13, '13-else.txt', 'else.txt', 1, 'else'::bytea)");
        KeepsAttachments(true);
    }
    // The hooks hold a pointer to this fixture, so they must be put back before it is destroyed.
    void TearDown() override {
        net::SetSmtpDialPort(previousDial);
        ui::SetMessageSink(previousSink);
    }

    // Saves "sord" as a structure that holds nothing but the flag a18. A test may call it again to
    // switch the flag for the sends that follow.
    void KeepsAttachments(bool keeps) {
        pugi::xml_document doc;
        doc.load_string(("<root><sord><a18>" + std::string(keeps ? "True" : "False") + "</a18></sord></root>").c_str());
        s.store->SetStructure("tstructs", "sord", "Sales order", doc, false);
    }

    // A form mailer whose print events write their documents and record the calls.
    template <class T = TXSMTP>
    std::unique_ptr<T> NewMailer() {
        // Record 12 is the one with a stored file in SetUp. Kvpro and Parser are borrowed from the
        // fixture, so the mailer must not outlive it.
        auto m = std::make_unique<T>();
        m->Kvpro = s.store.get();
        m->Parser = parser.get();
        m->StructType = "tstruct";
        m->StructName = "sord";
        m->RecId = "12";
        // The mailer chooses the path and the event has to write there; a form whose file is
        // missing afterwards is logged and left out.
        m->OnPrintDocForm = [this](bool, const std::string&, const std::string& form, const std::string& file) {
            calls.push_back("form " + form);
            Write(file, "form " + form);
        };
        // Besides the form and the id, the call records how CallGetOutputFormat stood at that
        // moment: "new" when set, "same" when not. The flag is reset after the send, so it can
        // only be seen from inside the event.
        m->OnPrintPDFaws = [this](TRecordId id, const std::string& form, const std::string& file) {
            calls.push_back("pdf " + form + " " + std::to_string(id) + " " +
                            (gf.CallGetOutputFormat ? "new" : "same"));
            // The path may come without its extension: one ending in "quote" is written as
            // "quote.pdf", while one that already contains ".pdf" is used as it is.
            Write(file.find(".pdf") == std::string::npos ? file + ".pdf" : file, "pdf " + form);
            return std::string();
        };
        m->OnFastReportPrint = [this](TRecordId id, const std::string& form, const std::string& file,
                                      const std::string&) {
            calls.push_back("fast " + form + " " + std::to_string(id) + " " + (gf.CallGetOutputFormat ? "new" : "same"));
            Write(file, "fast " + form);
            return std::string();
        };
        return m;
    }
    // A report mailer whose grid has the one column "recordid", holding `id` in rows 1 and 2;
    // a subject "For :who" sends one mail.
    std::unique_ptr<TXSMTP> ReportRowMailer(const std::string& id) {
        // Row 0 and column 0 hold no data here: the first name in ColNames belongs to grid column
        // 1. With an empty `id` the send fails with "Recordid column is not found".
        auto m = NewMailer();
        m->StructType = "iview";
        m->AssTStruct = "sord";
        grid.SetColCount(2);
        grid.SetRowCount(3);
        for (int row = 1; row <= 2; ++row) grid.SetCell(1, row, id);
        gridColumns.Clear();
        gridColumns.Add("recordid");
        // The mailer gets pointers to the fixture's own grid and names, so a second call in the
        // same test would change the rows under the first mailer.
        m->sg = &grid;
        m->ColNames = &gridColumns;
        parser->RegisterVar("who", 'c', "Ann");
        return m;
    }
    // An output stream creates no folders, so the parents are made first. An existing file is
    // overwritten.
    static void Write(const std::string& path, const std::string& text) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << text;
    }
    // The texts go into the XML unescaped, so a caller must pass only what is valid as element
    // content. `extra` takes whole elements, such as a rename list or the compression switch.
    static std::string Node(const std::string& attach, const std::string& extra = "",
                            const std::string& subject = "Docs") {
        return "<mail><msoutlook>false</msoutlook><mailto>ann@example.test</mailto><cc/><subject>" + subject +
               "</subject><body><IO>Hello</IO></body><attach>" + attach + "</attach>" + extra + "</mail>";
    }
    // Turns success and refusal into one string to compare: SendMail's own result, which is empty
    // for a good send, or the message of a raised Exception. Exceptions of other types pass
    // through and fail the test.
    std::string Send(TXSMTP& m, const std::string& xml) {
        node.load_string(xml.c_str());
        try {
            return m.SendMail(node.document_element());
        } catch (const Exception& e) {
            return e.Message();
        }
    }
    // The attachments' names of the only mail sent.
    std::vector<std::string> Attached() {
        // Take empties the sink, so a second call without another send finds no mail and fails.
        // The check is an EXPECT because ASSERT cannot be used in a function that returns a value,
        // hence the guard for an empty list below.
        const std::vector<SinkMail> mails = sink.Take();
        EXPECT_EQ(mails.size(), 1u);
        return mails.empty() ? std::vector<std::string>{} : Names(mails[0]);
    }
    // Parts without a file name, such as the body, are skipped. Indexes into this list are
    // therefore not indexes into mail.parts.
    static std::vector<std::string> Names(const SinkMail& mail) {
        std::vector<std::string> names;
        for (const auto& part : mail.parts)
            if (!part.filename.empty()) names.push_back(part.filename);
        return names;
    }
    std::string AllTraces() const {
        std::string all;
        for (const std::string& t : traces) all += t + "\n";
        return all;
    }
    std::string Start(const std::string& name) const { return gf.StartPath + name; }

    SmtpSink& sink = SmtpSink::Shared();
    std::vector<std::string> traces, shown, calls;
    // Must stay above gf and parser: both are initialised from it, and members are destroyed in
    // reverse order, so the parser goes while its store still exists.
    test::StoreSession s{test::Server::PostgreSQL};
    TGeneralFunctions& gf = *s.dbm->gf;
    std::unique_ptr<TOmbrinEVAL> parser;
    pugi::xml_document node;
    ui::StringGrid grid;
    TStringList gridColumns;
    net::SmtpDialPort previousDial;
    ui::MessageSink previousSink;
};

// One "*.*" gathers from five sources: two print forms, two PDF forms, five report templates, the
// stored file of record 12 and two images. That makes the twelve names below, without "other" and
// "else.txt".
TEST_F(MailAttachTest, EverythingTheFormOffersGoesWithStarDotStar) {
    Write(Start("imgs/a.png"), "image a");
    Write(Start("imgs/b.png"), "image b");
    Write(Start("scan.txt"), "the user's own file");
    auto m = NewMailer();
    std::vector<std::string> asked;
    // The handler is asked once, with both masks together, and answers with a folder whose files
    // are attached.
    m->OnGetImagesForAttachment = [&](const std::string& attached, const std::string& referred) {
        asked.push_back(attached + "|" + referred);
        return Start("imgs");
    };
    EXPECT_EQ(Send(*m, Node("*.*")), "");
    EXPECT_THAT(Attached(), UnorderedElementsAre("delivery", "invoice", "invpdf.pdf", "quote.pdf", "rep1.pdf",
                                                 "rep2.xlsx", "rep3.pdf", "rep4.msword", "rep5.", "scan.txt",
                                                 "a.png", "b.png"));
    EXPECT_THAT(asked, ElementsAre("i__*.*|r__*.*"));
    EXPECT_THAT(calls, Not(IsEmpty()));
    // Generated files and copies are gone; the user's file of the same name was neither used nor removed.
    EXPECT_FALSE(fs::exists(Start("invoice")));
    EXPECT_FALSE(fs::exists(Start("PDF/quote.pdf")));
    // The images are deleted from the very folder the handler returned, so a real handler must
    // return copies that may be lost.
    EXPECT_FALSE(fs::exists(Start("imgs/a.png")));
    EXPECT_EQ(s.dir.read("scan.txt"), "the user's own file");
    for (const auto& entry : fs::directory_iterator(gf.StartPath))
        EXPECT_THAT(entry.path().filename().string(), Not(HasSubstr("mailattach")));
}

// The prefix picks the source: w__ print forms, p__ PDF forms, f__ report templates, a__ stored
// files. The rest is matched against the name with its extension, so "f__*.pdf" takes rep1.pdf and
// rep3.pdf but not rep2.xlsx or "rep5.". A named print form ignores case and keeps an extension
// given with it, as in "invoice.txt".
TEST_F(MailAttachTest, PatternsAndNamedItemsChooseFromTheCatalogue) {
    struct Case {
        const char* list;
        std::vector<std::string> attached;
    };
    const Case cases[] = {
        {"w__*", {"delivery", "invoice"}},
        {"p__inv*", {"invpdf.pdf"}},
        {"f__*.pdf", {"rep1.pdf", "rep3.pdf"}},
        {"w__invoice", {"invoice"}},
        {"w__Invoice", {"invoice"}},
        {"w__invoice.txt", {"invoice.txt"}},
        {"a__*", {"scan.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        auto m = NewMailer();
        EXPECT_EQ(Send(*m, Node(c.list)), "");
        std::vector<std::string> names = Attached();
        // The order of a pattern's matches is not part of the check; the expected lists are in
        // alphabetical order.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.attached);
    }
}

// A template with output pdf, or with none, goes to the PDF event; other outputs go to the fast
// report event, with the extension in the form's name. The flag is set for the first template and
// when the output differs from the one before: rep1 then rep2 gives new, new, while rep1 then
// rep3, both pdf, gives new, same.
TEST_F(MailAttachTest, ReportTemplatesTakeTheirOutputAndTellWhenItChanges) {
    struct Case {
        const char* list;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"f__rep1;f__rep2", {"pdf rep1 12 new", "fast rep2.xlsx 12 new"}},
        {"f__rep1;f__rep3", {"pdf rep1 12 new", "pdf rep3 12 same"}},
        {"f__rep4;f__rep5", {"fast rep4.doc 12 new", "pdf rep5 12 new"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        calls.clear();
        auto m = NewMailer();
        EXPECT_EQ(Send(*m, Node(c.list)), "");
        EXPECT_EQ(calls, c.calls);
        // The flag lives in the shared gf, so one left set would affect whatever prints next.
        EXPECT_FALSE(gf.CallGetOutputFormat);
        sink.Take();
    }
}

// 9007199254740993 through a double would be 9007199254740992: another record's documents.
TEST_F(MailAttachTest, ASixteenDigitRecordIdReachesEveryGeneratedDocumentWhole) {
    // The PDF form neither sets the flag nor counts as a preceding output: invpdf is "same", and
    // rep1 after it is still "new".
    auto form = NewMailer();
    form->RecId = "9007199254740993";
    EXPECT_EQ(Send(*form, Node("p__invpdf;f__rep1;f__rep2")), "");
    EXPECT_EQ(calls, (std::vector<std::string>{"pdf invpdf 9007199254740993 same", "pdf rep1 9007199254740993 new",
                                               "fast rep2.xlsx 9007199254740993 new"}));
    sink.Take();

    // A report's row gives its own id, written with thousands separators in the grid.
    calls.clear();
    KeepsAttachments(false);
    auto report = ReportRowMailer("9,007,199,254,740,993");
    // Row 1 is the grid row whose recordid cell is read; the mailer's own RecId of 12 must not
    // appear in the calls.
    report->CurRowno = 1;
    EXPECT_EQ(Send(*report, Node("p__invpdf;f__rep1", "", "For :who")), "");
    EXPECT_EQ(calls, (std::vector<std::string>{"pdf invpdf 9007199254740993 same", "pdf rep1 9007199254740993 same"}));
}

// With KvpAttachmentPath set, stored files come from its subfolder "sord". The prefix "12-"
// selects the record's files and is cut from the attached name, so "12-Scan.PDF" goes as
// "Scan.PDF".
TEST_F(MailAttachTest, StoredFilesInTheAttachmentFolderKeepTheirCase) {
    const std::string folder = s.dir.path() + "/store";
    Write(folder + "/sord/12-Scan.PDF", "scan");
    Write(folder + "/sord/12-Notes.txt", "notes");
    Write(folder + "/sord/13-Other.txt", "other");
    parser->RegisterVar("KvpAttachmentPath", 'c', folder);
    auto m = NewMailer();
    EXPECT_EQ(Send(*m, Node("*.*")), "");
    std::vector<std::string> names = Attached();
    // "*.*" also brings the form's print documents, so only the presence of the two files is
    // checked.
    EXPECT_THAT(names, testing::IsSupersetOf({"Notes.txt", "Scan.PDF"}));
    EXPECT_THAT(names, Not(testing::Contains("Other.txt")));
    EXPECT_TRUE(fs::exists(folder + "/sord/12-Scan.PDF"));
}

// An item starting with ">" carries a form, a record id and then document names. The handler is
// called once for each document with a list of four: form, id, the name in lower case and the path
// it must write. ">sinv;12;docA;docB" therefore gives two calls.
TEST_F(MailAttachTest, RowDocumentsOfAReportView) {
    KeepsAttachments(false);  // a report view lists stored files by its grid's record id
    auto m = NewMailer<ReportMailer>();
    std::vector<std::vector<std::string>> docs;
    m->OnPrintDocForMail = [&](bool, int row, TStringList& doclist) {
        docs.push_back(doclist.Items());
        Write(doclist[3], "row " + std::to_string(row));
    };
    m->StructType = "iview";
    m->StructName = "salesview";
    m->AssTStruct = "sord";
    m->CurRowno = 2;
    parser->RegisterVar("who", 'c', "Ann");
    EXPECT_EQ(Send(*m, Node(">sinv;12;docA;docB", "", "For :who")), "");
    // An ASSERT, because the lines below index into docs and would read past its end after a
    // missing call.
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_THAT(docs[0], ElementsAre("sinv", "12", "doca", Start("doca")));
    EXPECT_THAT(docs[1], ElementsAre("sinv", "12", "docb", Start("docb")));
    EXPECT_THAT(Attached(), ElementsAre("doca", "docb"));
}

TEST_F(MailAttachTest, WhatCannotBeMadeIsLeftOutAndTheMailGoes) {
    s.Exec("drop table kvfastlink");
    auto m = NewMailer();
    // Two kinds of failure in one handler: "delivery" raises, while "invoice" returns normally but
    // writes no file. Both are logged and neither stops the mail.
    m->OnPrintDocForm = [](bool, const std::string&, const std::string& form, const std::string&) {
        if (form == "delivery") throw Exception("Template of Delivery is empty");
    };
    EXPECT_EQ(Send(*m, Node("*.*")), "");
    EXPECT_THAT(Attached(), UnorderedElementsAre("invpdf.pdf", "quote.pdf", "scan.txt"));
    // The missing template table costs only the templates. The user is told once, and the PDF
    // forms and the stored file still go.
    EXPECT_THAT(shown, ElementsAre("Kvfastlinktable not found"));
    EXPECT_THAT(s.ErrorLog(), HasSubstr("The print form delivery was not attached: Template of Delivery is empty"));
    EXPECT_THAT(s.ErrorLog(), HasSubstr("The attachment " + Start("invoice") + " was not made"));
    EXPECT_THAT(AllTraces(), HasSubstr("No image handler is bound"));

    // A service shows nothing; a report view without a row-document handler skips the item.
    gf.IsService = true;
    shown.clear();
    KeepsAttachments(false);
    auto r = NewMailer<ReportMailer>();
    r->StructType = "iview";
    r->AssTStruct = "sord";
    parser->RegisterVar("who", 'c', "Ann");
    EXPECT_EQ(Send(*r, Node(">sinv;12;docA", "", "For :who")), "");
    EXPECT_THAT(Attached(), IsEmpty());
    EXPECT_THAT(shown, IsEmpty());
    EXPECT_THAT(AllTraces(), HasSubstr("The print form doca is skipped: no handler makes it here"));

    // A report view without its report object makes no page: the mail goes without it, logged.
    auto plain = NewMailer();
    plain->StructType = "iview";
    plain->StructName = "salesview";
    plain->AssTStruct = "sord";
    EXPECT_EQ(Send(*plain, Node("IVIEW AS HTML", "", "For :who")), "");
    EXPECT_THAT(Attached(), IsEmpty());
    EXPECT_THAT(s.ErrorLog(), HasSubstr("The report page was not attached: Unable to create a html file"));
}

// Unlike a document that cannot be made, an item that cannot be resolved stops the whole mail: the
// message comes back and the sink stays empty.
TEST_F(MailAttachTest, BadItemsAreRefusedClearly) {
    EXPECT_EQ(Send(*NewMailer(), Node("/nowhere/x.pdf")), "Cannot find file /nowhere/x.pdf");
    EXPECT_TRUE(sink.Take().empty());

    // A path from data must lie inside the allowed folders, even when it exists.
    Write(s.dir.path() + "/../outside-" + std::to_string(getpid()) + ".txt", "secret");
    // The file really exists, so the refusal comes from where it lies and not from its absence.
    // The process id in its name keeps parallel runs apart.
    parser->RegisterVar("file", 'c', s.dir.path() + "/../outside-" + std::to_string(getpid()) + ".txt");
    EXPECT_THAT(Send(*NewMailer(), Node(":file")), HasSubstr("Cannot find file "));
    fs::remove(s.dir.path() + "/../outside-" + std::to_string(getpid()) + ".txt");
    Write(Start("Inside.txt"), "inside");
    parser->RegisterVar("file", 'c', Start("Inside.txt"));
    EXPECT_EQ(Send(*NewMailer(), Node(":file")), "");
    EXPECT_THAT(Attached(), ElementsAre("Inside.txt"));

    auto r = ReportRowMailer("");
    EXPECT_EQ(Send(*r, Node("a__*", "", "For :who")), "Recordid column is not found");

    // A stored file the record lists but does not keep under its key.
    s.Exec("insert into sordattach values (12, '12-lost.txt', 'Gone.txt', 1, 'x'::bytea)");
    // The listed name leads to the key "12-gone.txt", but the row is kept under "12-lost.txt", so
    // the lookup finds nothing.
    EXPECT_EQ(Send(*NewMailer(), Node("a__gone.txt")), "Cannot find file a__gone.txt");
    EXPECT_TRUE(sink.Take().empty());

    // An XML name may neither start with a digit nor contain a space, and "1 bad" does both. It is
    // the row's name that is refused; the caption "Bad" would be valid.
    s.Exec("insert into prints (name, caption, sname, printdoctype, blobno) values ('1 bad', 'Bad', 'tsord', 'R', 1)");
    EXPECT_EQ(Send(*NewMailer(), Node("*.*")),
              "The attachment \"1 bad\" cannot enter the attachment list: it is no XML name");
    EXPECT_TRUE(sink.Take().empty());
}

// Entries match attachments by position, and an empty one leaves its file's name alone. The
// extension is kept from the file, so "invoice" for a.txt gives invoice.txt.
TEST_F(MailAttachTest, RenamesFollowTheListAndNeverReplaceAFile) {
    for (const char* name : {"a.txt", "b.txt", "c.pdf"}) Write(Start(name), name);
    auto m = NewMailer();
    EXPECT_EQ(Send(*m, Node(Start("a.txt") + ";" + Start("b.txt") + ";" + Start("c.pdf"),
                            "<attachrenamelist>invoice;;summary</attachrenamelist>")),
              "");
    EXPECT_THAT(Attached(), ElementsAre("invoice.txt", "b.txt", "summary.pdf"));

    parser->RegisterVar("docname", 'c', "offer");
    Write(Start("d.txt"), "d");
    // The rename happens on disk and lasts: offer.txt remains in the folder after the send and is
    // the obstacle for the first target in the loop below.
    EXPECT_EQ(Send(*NewMailer(), Node(Start("d.txt"), "<attachrenamelist>:docname</attachrenamelist>")), "");
    EXPECT_THAT(Attached(), ElementsAre("offer.txt"));

    // Onto an existing name, or a name that leaves the folder: refused, the old name goes.
    for (const char* target : {"offer", "../up", "sub/x", "a\r\nb"}) {
        SCOPED_TRACE(target);
        // Each round starts with a fresh e.txt and no traces, so that the message found belongs to
        // this target.
        Write(Start("e.txt"), "e");
        traces.clear();
        EXPECT_EQ(Send(*NewMailer(), Node(Start("e.txt"), "<attachrenamelist>" + std::string(target) +
                                                                "</attachrenamelist>")),
                  "");
        EXPECT_THAT(Attached(), ElementsAre("e.txt"));
        EXPECT_THAT(AllTraces(), HasSubstr("Failed to rename the file from e.txt to "));
    }
    EXPECT_EQ(s.dir.read("offer.txt"), "d");
    EXPECT_FALSE(fs::exists(s.dir.path() + "/up.txt"));
}

TEST_F(MailAttachTest, CompressionOfPagesFilesAndFolders) {
    KeepsAttachments(false);
    // A report page is attached plainly up to 525000 bytes and as an archive above.
    for (std::size_t size : {525000u, 525001u}) {
        SCOPED_TRACE(size);
        auto m = NewMailer<ReportMailer>();
        m->StructType = "iview";
        m->StructName = "salesview";
        m->AssTStruct = "sord";
        m->pageSize = size;
        EXPECT_EQ(Send(*m, Node("IVIEW AS HTML", "", "Page :who")), "");
        const std::vector<std::string> names = Attached();
        // The limit is inclusive: 525000 bytes go as the page itself, one byte more as the
        // archive.
        EXPECT_THAT(names, ElementsAre(size == 525000u ? "salesview.htm" : "salesview.zip"));
        EXPECT_FALSE(fs::exists(Start("salesview.zip")));
        EXPECT_FALSE(fs::exists(Start("salesview.htm")));
    }

    // With ChkCompress every file goes as its archive; archives already made go as they are.
    Write(Start("order.pdf"), "pdf bytes");
    // An archive written beside order.pdf would take this very name, so its unchanged content at
    // the end shows that the archive was built elsewhere.
    Write(Start("order.zip"), "the user's archive");
    Write(Start("old.zip"), "zip bytes");
    Write(Start("old.rar"), "rar bytes");
    auto m = NewMailer();
    EXPECT_EQ(Send(*m, Node(Start("order.pdf") + ";" + Start("old.zip") + ";" + Start("old.rar"),
                            "<ChkCompress>TRUE</ChkCompress>")),
              "");
    const std::vector<SinkMail> mails = sink.Take();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_THAT(Names(mails[0]), ElementsAre("order.zip", "old.zip", "old.rar"));
    // Part 0 is the body, so the first attachment is part 1. "PK" is how a zip file begins, and
    // entry names stand uncompressed inside it, so they can be searched for in the raw bytes.
    EXPECT_EQ(mails[0].parts[1].text.substr(0, 2), "PK");
    EXPECT_THAT(mails[0].parts[1].text, HasSubstr("order.pdf"));
    EXPECT_EQ(mails[0].parts[2].text, "zip bytes");
    EXPECT_EQ(s.dir.read("order.zip"), "the user's archive");
    for (const auto& entry : fs::directory_iterator(gf.StartPath))
        EXPECT_THAT(entry.path().filename().string(), Not(HasSubstr("mailattach")));
    EXPECT_TRUE(fs::exists(Start("old.zip")) && fs::exists(Start("old.rar")) && fs::exists(Start("order.pdf")));

    // Two files of one name in one folder: each goes as an archive of its own, under that name.
    Write(Start("twin.pdf"), "twin pdf");
    Write(Start("twin.txt"), "twin txt");
    EXPECT_EQ(Send(*NewMailer(), Node(Start("twin.pdf") + ";" + Start("twin.txt"), "<ChkCompress>TRUE</ChkCompress>")),
              "");
    const std::vector<SinkMail> twins = sink.Take();
    ASSERT_EQ(twins.size(), 1u);
    EXPECT_THAT(Names(twins[0]), ElementsAre("twin.zip", "twin.zip"));
    EXPECT_THAT(twins[0].parts[1].text, HasSubstr("twin.pdf"));
    EXPECT_THAT(twins[0].parts[1].text, Not(HasSubstr("twin.txt")));
    EXPECT_THAT(twins[0].parts[2].text, HasSubstr("twin.txt"));
    EXPECT_FALSE(fs::exists(Start("twin.zip")));

    // A folder is archived under its own name in the mail's folder, never over the user's
    // archive beside it; "." and ".." in the path are resolved; an empty folder gives nothing.
    auto r = NewMailer<ReportMailer>();
    r->Kvpro = s.store.get();
    r->PathName = gf.StartPath;  // as a send sets it
    Write(Start("imgs/a.png"), "a");
    Write(Start("imgs.zip"), "the user's folder archive");
    fs::create_directories(Start("imgs/sub"));
    fs::create_directories(Start("empty"));
    // Both spellings mean the same folder. Without resolving the second, the archive would be
    // named after ".." or carry "../" in its entries. The subfolder is created above so that this
    // path exists.
    for (const std::string& given : {Start("imgs"), Start("imgs/sub/..")}) {
        SCOPED_TRACE(given);
        const std::string archive = r->Zip(given);
        EXPECT_EQ(fs::path(archive).filename(), "imgs.zip");
        EXPECT_THAT(archive, HasSubstr("/mailattach-"));
        std::ifstream in(archive, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_THAT(bytes, HasSubstr("imgs/a.png"));
        EXPECT_THAT(bytes, Not(HasSubstr("../")));
    }
    EXPECT_EQ(r->Zip(Start("empty")), "");
    // Two folders of one name: an archive each, both named after it.
    Write(Start("a/docs/x.txt"), "x");
    Write(Start("b/docs/y.txt"), "y");
    // Both archives must exist at the same time under the name docs.zip, so they need separate
    // folders; the contents are checked crosswise to show that neither got the other's file.
    const std::string first = r->Zip(Start("a/docs")), second = r->Zip(Start("b/docs"));
    EXPECT_NE(first, second);
    for (const std::string& archive : {first, second}) {
        EXPECT_EQ(fs::path(archive).filename(), "docs.zip");
        std::ifstream in(archive, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_THAT(bytes, HasSubstr(archive == first ? "docs/x.txt" : "docs/y.txt"));
        EXPECT_THAT(bytes, Not(HasSubstr(archive == first ? "docs/y.txt" : "docs/x.txt")));
    }
    r.reset();  // destruction removes what the object made, and only that
    EXPECT_EQ(s.dir.read("imgs.zip"), "the user's folder archive");
    EXPECT_EQ(s.dir.read("imgs/a.png"), "a");
    for (const auto& entry : fs::directory_iterator(gf.StartPath))
        EXPECT_THAT(entry.path().filename().string(), Not(HasSubstr("mailattach")));
}

// The stored file's key reaches the database bound on both servers: a quote or a backslash
// in the file name finds nothing else, and a record id must be a number.
class StoredAttachmentKey : public ::testing::TestWithParam<test::Server> {
protected:
    // The two servers differ in the binary column type and in how a literal is written for it; the
    // rows are otherwise the same.
    StoredAttachmentKey() {
        const bool pg = GetParam() == test::Server::PostgreSQL;
        s.Exec(std::string("create table sordattach (recid varchar(200), blobno numeric(3), template ") +
               (pg ? "bytea)" : "longblob)"));
        const std::string scan = pg ? "'stored scan'::bytea" : "'stored scan'";
        const std::string other = pg ? "'other record'::bytea" : "'other record'";
        s.Exec("insert into sordattach values ('12-scan.txt', 1, " + scan + "), ('13-else.txt', 1, " + other + ")");
        m.Kvpro = s.store.get();
    }
    // Reduces a read to one string: the file's content, "not kept" when no row has the key, or
    // "raised: " with the message. The target file is read only after success, so content from an
    // earlier call cannot pass for a result.
    std::string Read(const std::string& recordid, const std::string& filename) {
        const std::string target = s.dir.file("read.bin");
        try {
            if (!m.ReadStoredAttachment("sord", recordid, filename, target)) return "not kept";
        } catch (const Exception& e) {
            return "raised: " + e.Message();
        }
        return s.dir.read("read.bin");
    }

    // Declared before the mailer, which points to its store, so that it is destroyed after it.
    test::StoreSession s{GetParam()};
    ReportMailer m;
};

TEST_P(StoredAttachmentKey, OnlyTheRecordsOwnFileIsRead) {
    // The id is trimmed and the file name put in lower case before they are joined, so " 12 " and
    // "Scan.txt" find the key "12-scan.txt".
    EXPECT_EQ(Read(" 12 ", "Scan.txt"), "stored scan");
    // MariaDB by default reads a backslash in a literal as an escape, so doubling the quotes alone
    // would not keep this name inside one. As a bound value it is just a name that no row has.
    EXPECT_EQ(Read("12", "x\\' or recid <> '"), "not kept");
    EXPECT_EQ(Read("12", "x' or recid <> 'y"), "not kept");
    EXPECT_EQ(Read("12 or 1=1", "scan.txt"), "raised: The record id \"12 or 1=1\" is not a number");
    // A floating-point reader would accept this as 1000, so the check has to be stricter than
    // "parses as a number".
    EXPECT_EQ(Read("1e3", "scan.txt"), "raised: The record id \"1e3\" is not a number");
}

INSTANTIATE_TEST_SUITE_P(Servers, StoredAttachmentKey,
                         ::testing::Values(test::Server::PostgreSQL, test::Server::MariaDB),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

}  // namespace
}  // namespace kv
