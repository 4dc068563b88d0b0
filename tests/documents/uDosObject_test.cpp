/*
 * Runs text templates through the dot-matrix print object and compares the exact lines, files and
 * print commands that come out. Field values go into a validation session, Dos() ties template
 * lines to that session, PrepareDoc() builds PrintString and writes the print file, and Print()
 * copies that file under a numbered name and sends it according to the batch files. Expected lines
 * are written out in full, so padding, blank lines and form feeds are part of each check. Messages
 * for the user are collected by a sink that the fixture installs, and tests that reach the print
 * command replace RunCommand, so nothing is really printed.
 */
#include "documents/uDosObject.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/rtl/Exception.h"
#include "platform/ui/Dialogs.h"
#include "support/NotepadText.h"
#include "validation/ValidateSession.h"

namespace kv {
namespace {

using Lines = std::vector<std::string>;

// A sales order of the fixture on PostgreSQL, a print of it, and the messages the user
// would have seen.
class DosObjectTest : public ::testing::Test {
protected:
    test::ValidateSession s;
    Lines messages;
    ui::MessageSink previousSink;

    void SetUp() override {
        // The new sink captures the fixture, so it must be gone before the fixture is; the sink it
        // replaces is kept for TearDown to put back.
        previousSink = ui::SetMessageSink([this](const std::string& text) { messages.push_back(text); });
        s.gf().IsService = false;
        Value("docno", "SO-1");
    }
    void TearDown() override { ui::SetMessageSink(previousSink); }

    void Value(const std::string& field, const std::string& value, int row = 1) {
        s.st->SubmitValue(field, row, value, "", 0, 0, 0);
    }
    // Grid rows "Item 1" .. "Item n" with the quantities 1 .. n.
    void Rows(int n) {
        for (int i = 1; i <= n; ++i) {
            Value("item", "Item " + std::to_string(i), i);
            Value("qty", std::to_string(i), i);
        }
    }

    // The object gets plain pointers into the session, so it must not outlive the fixture's s.
    // Tests that call ReplaceLine or ModifyHandleFile directly, or load their template from a
    // file, pass an empty list.
    std::unique_ptr<TDosObject> Dos(const Lines& templateLines) {
        auto dos = std::make_unique<TDosObject>();
        for (const std::string& line : templateLines) dos->FormatLines.Add(line);
        dos->StoreData = s.st.get();
        dos->dbm = s.store.dbm.get();
        dos->validate = s.v.get();
        return dos;
    }
    static Lines Printed(const TDosObject& dos) { return dos.PrintString.Items(); }
    std::string File(const std::string& name) const { return s.store.dir.read(name); }
};

// ---- Fixed pages

const Lines kItemsTemplate = {
    "<ph>", "Order {docno}", "</ph>",
    "<rh>", "Report head", "</rh>",
    "<table name=items source=dc2>",
    "<th>", "Item          Qty b/f {#qty}", "</th>",
    "  {item      } {qty }", "x", "x", "x", "x",
    "<tf>", "Total          {#qty}", "</tf>",
    "</table>",
    "<pf>", "-- footer --", "</pf>"};

// Expected lines of one page of kItemsTemplate without the report header. The totals are passed in
// already padded to five characters, the width of {#qty}: the # does not count, the braces do.
Lines ItemsPage(int first, int last, const std::string& carried, const std::string& total, int slots) {
    Lines page{"Order SO-1   ", "Item          Qty b/f " + carried};
    for (int i = first; i <= last; ++i) {
        const std::string n = std::to_string(i);
        // A placeholder is as wide as its text with the braces: 12 for the item, left-aligned, and
        // 6 for the quantity, right-aligned, with one blank between. Row 1 has 6 + 1 + 5 = 12
        // blanks between "Item 1" and its number; row 10 has 5 + 1 + 4 = 10. Both equal 14 less
        // twice the digits.
        page.push_back("  Item " + n + std::string(14 - 2 * n.size(), ' ') + n);
    }
    // The template's row line and its four "x" lines make five slots. Rows 11 and 12 on the last
    // page leave three of them blank, or none when slots is 2.
    for (int i = last - first + 1; i < slots; ++i) page.push_back("");
    page.push_back("Total          " + total);
    page.push_back("-- footer --");
    return page;
}

Lines Then(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The table header shows the total carried in and the table footer the total so far, so each
// footer equals the next header: 1 to 5 add up to 15, 1 to 10 to 55 and 1 to 12 to 78.
TEST_F(DosObjectTest, FixedPagesRepeatTheLayoutWithRunningTotalsAndRemoveTheLastEmptySlotsOnlyWithAutoSize) {
    Rows(12);
    for (bool autoSize : {false, true}) {
        auto dos = Dos(kItemsTemplate);
        dos->AutoSize = autoSize;
        dos->PrepareDoc();
        Lines first = ItemsPage(1, 5, "    0", "   15", 5);
        first.insert(first.begin() + 1, "Report head");  // below the page header, which comes first
        // A page ends with a blank line, its number and a form feed; one empty line follows the
        // last form feed. The report header is on page 1 alone.
        const Lines expected = Then(
            Then(Then(Then(first, {"", "Page No 1/3", "\f"}),
                      Then(ItemsPage(6, 10, "   15", "   55", 5), {"", "Page No 2/3", "\f"})),
                 ItemsPage(11, 12, "   55", "   78", autoSize ? 2 : 5)),
            {"", "Page No 3/3", "\f", ""});
        EXPECT_EQ(Printed(*dos), expected) << "AutoSize " << autoSize;
        EXPECT_EQ(dos->TotalPages(), 3);
    }
    // Not a service: the print is "dpfile.txt" in the start path, lines ending in CR LF.
    EXPECT_EQ(File("dpfile.txt").substr(0, 15), "Order SO-1   \r\n");
}

TEST_F(DosObjectTest, MergeLinesOverlayTheRowsAndFillTheSlotsLeftOver) {
    Rows(3);
    // Merge lines lie over the row from its first column, so the row line starts with two blanks
    // to take the letter: "A" over "  Item 1" gives "A Item 1". Each page starts again with the
    // first merge line.
    auto dos = Dos({"<table name=items source=dc2>", "<tdmerge>", "A", "B", "</tdmerge>", "  {item      }", "x",
                    "</table>"});
    dos->PrepareDoc();
    // Two slots a page: rows 1 and 2, then row 3 and the merge line that row 4 would carry.
    EXPECT_EQ(Printed(*dos), (Lines{"A Item 1      ", "B Item 2      ", "", "Page No 1/2", "\f", "A Item 3      ",
                                    "B", "", "Page No 2/2", "\f", ""}));
}

// ---- Growing pages

TEST_F(DosObjectTest, GrowingPagesBreakWhenFullAndEndNormallyWhenTheLastRowFillsThePage) {
    const Lines templateLines = {"<ph>", "Head", "</ph>", "<table name=items source=dc2>", "<th>", "TH", "</th>",
                                 "{item  }", "<tf>", "TF", "</tf>", "</table>", "<pf>", "PF", "</pf>"};
    // {item  } is eight characters wide with its braces, so "Item 1" is followed by two blanks and
    // "Item 10" would be by one.
    auto rows = [](int first, int last) {
        Lines out;
        for (int i = first; i <= last; ++i) out.push_back("Item " + std::to_string(i) + (i < 10 ? "  " : " "));
        return out;
    };
    struct Case {
        int rows;
        Lines expected;
    } cases[] = {
        // 14 lines a page keep room for 4 rows; the 8th row fills page 2 and the print ends there.
        {8, Then(Then(Then(Lines{"Head", "TH"}, rows(1, 4)), {"TF", "PF", "", "Page No 1/2", "\f", "Head", "TH"}),
                 Then(rows(5, 8), {"TF", "PF", "", "Page No 2/2", "\f", ""}))},
        {9, Then(Then(Then(Then(Lines{"Head", "TH"}, rows(1, 4)), {"TF", "PF", "", "Page No 1/3", "\f", "Head", "TH"}),
                      Then(rows(5, 8), {"TF", "PF", "", "Page No 2/3", "\f", "Head", "TH"})),
                 Then(rows(9, 9), {"TF", "PF", "", "Page No 3/3", "\f", ""}))},
    };
    for (const Case& c : cases) {
        // Both cases share one store. It is emptied so that rows of the case before cannot count,
        // and docno has to be set again afterwards.
        s.ClearValues();
        Value("docno", "SO-1");
        Rows(c.rows);
        auto dos = Dos(templateLines);
        // With AutoGrow the single row line repeats until the page length is reached; without it,
        // the template's slots set the number of rows on a page.
        dos->AutoGrow = true;
        dos->LinesPerPage = "14";
        dos->PrepareDoc();
        EXPECT_EQ(Printed(*dos), c.expected) << c.rows << " rows";
    }
}

// ---- Sections, commands and preview

TEST_F(DosObjectTest, WithoutMarkersThePrintIsOnePageOfPreTemplateLines) {
    // Lines outside any section are printed in print mode and left out of a preview. The page
    // number and form feed come in both.
    for (bool printMode : {false, true}) {
        auto dos = Dos({"\x1b@reset", "plain"});
        dos->PrintMode = printMode;
        dos->PrepareDoc();
        const Lines end{"", "Page No 1/1", "\f", ""};
        // The literal is split after the escape byte because a hex escape takes in all the hex
        // digits that follow, and C and B are such digits.
        EXPECT_EQ(Printed(*dos), printMode ? Then({"\x1b@reset", "plain", "\x1b" "CB"}, end) : end);
    }
}

TEST_F(DosObjectTest, TheReportHeaderStandsAboveThePageStartCommandsOnlyWhenItComesFirst) {
    // The numbers are decimal byte values: #27 #69 gives the bytes 1B 45, sent before the page
    // header, and #18 gives 12, sent before the report header.
    const Lines commands = {"pre", "<commands>", "<ps>", "#27 #69", "</ps>", "<rs>", "#18", "</rs>", "</commands>"};
    const Lines page = {"<ph>", "PH", "</ph>"};
    const Lines report = {"<rh>", "RH", "</rh>", "post"};
    // In print mode "post", which follows the last section, stands below the page number but
    // before the form feed, while "pre" opens the print.
    const Lines end = {"", "Page No 1/1", "post", "\f", ""};
    struct Case {
        Lines templateLines;
        bool printMode;
        Lines expected;
    } cases[] = {
        {Then(Then(commands, report), page), true, Then({"pre", "\x12", "RH", "\x1b" "CB", "\x1b\x45", "PH"}, end)},
        {Then(Then(commands, page), report), true, Then({"pre", "\x1b" "CB", "\x1b\x45", "PH", "\x12", "RH"}, end)},
        // A preview has no commands: their lines are ordinary ones, outside every section.
        {Then(Then(commands, page), report), false, {"PH", "RH", "", "Page No 1/1", "\f", ""}},
    };
    for (const Case& c : cases) {
        auto dos = Dos(c.templateLines);
        dos->PrintMode = c.printMode;
        dos->PrepareDoc();
        EXPECT_EQ(Printed(*dos), c.expected);
    }
}

TEST(TDosObjectCommands, CommandTokensAndPreviewControlCodes) {
    // Each token after a # becomes the byte of that decimal number, other tokens stay as they are,
    // and the blanks between tokens disappear. A # token that is not a number raises.
    EXPECT_EQ(TDosObject::ProcessCommand("#27 #69"), "\x1b\x45");
    EXPECT_EQ(TDosObject::ProcessCommand("#27 x #64"), "\x1bx@");
    EXPECT_THROW(TDosObject::ProcessCommand("#2x"), EConvertError);
    // The pair 1B 45 is removed after "b" but kept at the end of the text. The literals are split
    // where the next letter, such as b or d, would be read as part of the hex escape.
    EXPECT_EQ(TDosObject::RemoveSplCharInPreview("a\x0e" "b\x1bG\x1b" "Ec\x0f" "d\x1bH\x14\x12" "e\x1b\x45"),
              "abcde\x1b\x45");
}

// ---- Values

TEST_F(DosObjectTest, ValuesAlignInTheirPlaceholderAndLongOnesWrapAtItsColumn) {
    Value("customer", "Alpha Beta Gamma");
    Value("totamount", "12.5");
    Value("docno", "AB CD EF");
    Value("docdate", "02/01/2026");
    auto dos = Dos({});
    // A placeholder keeps its full width, braces included: the amount is right-aligned in 11
    // characters, the date left-aligned in 12. The status has no value and prints as 10 blanks
    // without a message.
    EXPECT_EQ(dos->ReplaceLine("Amt:{totamount}|{status  }|{docdate   }|", ""),
              "Amt:       12.5|          |02/01/2026  |");
    // The second line is indented by the six characters of "Cust: ", and the text behind the
    // placeholder moves to the last line of the value.
    EXPECT_EQ(dos->ReplaceLine("Cust: {customer} end", ""), "Cust: Alpha     \r\n      Beta Gamma end");
    // Two values of several lines stand side by side, each at its own column.
    EXPECT_EQ(dos->ReplaceLine("{customer}|{docno}", ""), "Alpha     |AB CD  \r\nBeta Gamma EF     ");
    EXPECT_TRUE(messages.empty());
    // An unknown field prints blanks as wide as its placeholder, eight here, and the print goes on
    // after the message.
    EXPECT_EQ(dos->ReplaceLine("[{nosuch}]", ""), "[        ]");
    EXPECT_EQ(messages, Lines{"Fieldname 'nosuch' is not found."});
}

// A template file saved by hand, in any of Notepad's encodings, prints the characters
// Notepad shows: a wrapped value's further lines stand at its placeholder's column
// after "ñ" and "£" as after any letter, and the print file holds their printer bytes.
TEST_F(DosObjectTest, ATemplateFileInEachEncodingNotepadSavesKeepsItsColumnsAndCharacters) {
    Value("customer", "Alpha Beta Gamma");
    for (const test::NotepadFile& file :
         test::NotepadSaves("<ph>\nA\xC3\xB1o: {customer} end\n\xC2\xA3 {customer}\n</ph>\n")) {
        s.store.dir.write("form.txt", file.bytes);
        auto dos = Dos({});
        // Loaded from the file rather than added line by line, because decoding the file's
        // encoding is part of what is tested.
        dos->FormatLines.LoadFromFile(s.store.dir.file("form.txt"));
        dos->PrepareDoc();
        // "Año: " is five characters but six bytes in UTF-8, so an indent counted in bytes would
        // be one blank too wide. The expected bytes are F1 for ñ and A3 for £, one byte each. The
        // four lines take 17 + 21 + 14 + 14 = 66 bytes with their line ends.
        EXPECT_EQ(File("dpfile.txt").substr(0, 66),
                  "A\xF1o: Alpha     \r\n     Beta Gamma end\r\n\xA3 Alpha     \r\n  Beta Gamma\r\n")
            << file.encoding;
    }
}

TEST_F(DosObjectTest, SqlSourcesFillTablesAndPlaceholdersWithTheTransactionsParameters) {
    s.Exec("create table lines (docno varchar(10), name varchar(20), qty numeric(5))");
    s.Exec("insert into lines values ('SO-1', 'bolt', 4), ('SO-1', 'nut', 6), ('SO-2', 'washer', 1)");
    pugi::xml_document definition;
    definition.load_string(
        "<datasource><sql1>select name, qty from lines where docno = :docno order by name</sql1>"
        "<sqlx>  </sqlx><note>select 1</note><sql2>select count(*) as n from lines</sql2></datasource>");
    auto dos = Dos({"<ph>", "{sql2.n} lines; first {sql1.name }", "</ph>", "<table name=l source=sql1>", "<th>",
                    "Sum {#qty}", "</th>", "{name  }{qty}", "x", "x", "</table>"});
    dos->DSourceNode = definition.child("datasource");
    s.v->Parser->RegisterVar("docno", 'c', "SO-1");  // as the loaded transaction has it
    dos->PrepareDoc();
    // Outside a table, {sql1.name } shows the first row of its data set, which is "bolt" in name
    // order. The table has four slots for two rows, so two stay blank. Its header sum is 0 because
    // nothing is carried into the first page.
    EXPECT_EQ(Printed(*dos), (Lines{"       3 lines; first bolt        ", "Sum     0", "bolt        4", "nut         6",
                                    "", "", "Page No 1/1", "\f", ""}));

    // A source the definition does not have prints blank; a column its data set lacks raises.
    EXPECT_EQ(dos->ReplaceLine("[{sql3.x}]", ""), "[        ]");
    EXPECT_EQ(messages, Lines{"'sql3' not found."});
    // The missing source is written to the error log as well as shown to the user.
    EXPECT_NE(s.store.ErrorLog().find("\\uDosObject\\ReplaceValue - "), std::string::npos);
    EXPECT_THROW(dos->ReplaceLine("{sql1.nosuch}", ""), Exception);
}

// ---- Bad input and the output file

TEST_F(DosObjectTest, BadTemplatesAreToldOrRaisedAndLeaveNoFile) {
    {
        auto dos = Dos({"<table>", "{item}", "</table>"});
        dos->PrepareDoc();
        // A table without name and source is reported but does not stop the print; its row line
        // comes out as plain text, with {item} left as it is.
        EXPECT_EQ(messages, (Lines{"Table must have name", "Table must have source"}));
        EXPECT_EQ(Printed(*dos), (Lines{"{item}", "", "Page No 1/1", "\f", ""}));
    }
    struct Case {
        const char* what;
        Lines templateLines;
        std::string linesPerPage;
    } raising[] = {
        {"page length", {"x"}, "x66"},
        {"table source", {"<table name=t source=sql3>", "{a}", "</table>"}, "66"},
        {"total of a text", {"<table name=items source=dc2>", "<tf>", "{#item}", "</tf>", "{item}", "</table>"}, "66"},
    };
    // The total case needs a row to fail on: "Item 1" cannot be added up.
    Rows(1);
    for (const Case& c : raising) {
        // The print above has already written dpfile.txt. Unless it is removed, the check after
        // the exception would find that old file.
        std::filesystem::remove(s.store.dir.file("dpfile.txt"));
        auto dos = Dos(c.templateLines);
        dos->LinesPerPage = c.linesPerPage;
        EXPECT_THROW(dos->PrepareDoc(), Exception) << c.what;
        EXPECT_FALSE(s.store.dir.exists("dpfile.txt")) << c.what;
    }
}

TEST_F(DosObjectTest, AServiceNamesThePrintAfterItsFormAndRefusesANameThatLeadsElsewhere) {
    s.gf().IsService = true;
    auto dos = Dos({"x"});
    dos->formname = "invoice";
    dos->PrepareDoc();
    // The only template line stands outside any section and is dropped from the preview, so the
    // file holds just the page end, each line closed by CR LF.
    EXPECT_EQ(File("invoice.txt"), "\r\nPage No 1/1\r\n\f\r\n\r\n");
    // Either kind of separator is refused, also in a name like "a/b" that does not climb out of
    // the folder.
    for (const char* name : {"../invoice", "a/b", "a\\b"}) {
        auto bad = Dos({"x"});
        bad->formname = name;
        EXPECT_THROW(bad->PrepareDoc(), Exception) << name;
    }
}

TEST_F(DosObjectTest, PrintFilesHoldTheCodePageAndTellOnceOfCharactersItLacks) {
    s.gf().DoDebug().isservice = false;
    Value("customer", "Caf\xc3\xa9 \xe2\x82\xac \xce\xa9\xce\xa9");  // é € ΩΩ
    auto dos = Dos({"<ph>", "{customer   }", "</ph>"});
    dos->PrepareDoc();
    // In Windows-1252 é is E9 and € is 80. Each Ω has no place there and becomes a question mark.
    // The value's 9 characters are padded to the 13 of the placeholder, and CR LF makes 15.
    EXPECT_EQ(File("dpfile.txt").substr(0, 15), "Caf\xe9 \x80 ??    \r\n");
    s.store.dir.write("Handle.bat", "@echo off\r\ntype dpfile.txt >prn\r\n");
    dos->RunCommand = [](const std::vector<std::string>&) {
        return os::CommandResult{0, "request id is q-1 (1 file(s))"};
    };
    // Printing after preparing handles the same text again, which must not log the lost characters
    // a second time.
    dos->Print();
    const std::string log = s.store.ErrorLog();
    EXPECT_NE(log.find("Windows-1252"), std::string::npos);
    // The first and the last occurrence are at the same place, so the log names the code page
    // exactly once.
    EXPECT_EQ(log.find("Windows-1252"), log.rfind("Windows-1252"));
}

// ---- Printing through the batch files

class DosPrintTest : public DosObjectTest {
protected:
    // Argument lists of the print commands, recorded instead of run.
    std::vector<std::vector<std::string>> jobs;

    std::unique_ptr<TDosObject> Printable() {
        auto dos = Dos({"<ph>", "Order {docno}", "</ph>"});
        // The command captures the fixture, so the object must not be used after the test. The
        // answer has the form of an lp reply, from which the job id "q-7" is read.
        dos->RunCommand = [this](const std::vector<std::string>& argv) {
            jobs.push_back(argv);
            return os::CommandResult{0, "request id is q-7 (1 file(s))\n"};
        };
        dos->PrepareDoc();
        return dos;
    }
    void Write(const std::string& name, const std::string& text) { s.store.dir.write(name, text); }
    std::string Start() const { return s.gf().StartPath; }
};

// Only the second line of the batch changes. If it names a dpfile text file, that name is replaced
// and the rest of the line is kept in lower case; if not, the whole line gives way to a plain type
// command. The return value is the batch to run.
TEST_F(DosPrintTest, TheLocalBatchsSecondLineTypesThePrintFile) {
    struct Case {
        std::string secondLine, expected;
    } cases[] = {
        {"TYPE C:\\Prints\\DPFILE12.TXT > PRN", "type c:\\prints\\DPfile7.txt > prn"},
        {"copy report.txt lpt1", "type DPfile7.txt >prn"},
        // The old name is the first "dpfile...txt"; another ".txt" before it stays.
        {"copy head.txt+dpfile3.txt prn", "copy head.txt+DPfile7.txt prn"},
    };
    for (const Case& c : cases) {
        Write("Handle.bat", "@echo off\r\n" + c.secondLine + "\r\nexit\r\n");
        EXPECT_EQ(Dos({})->ModifyHandleFile(7), "Handle.bat");
        EXPECT_EQ(File("Handle.bat"), "@echo off\r\n" + c.expected + "\r\nexit\r\n");
    }
}

TEST_F(DosPrintTest, PrinterDetailsChooseTheNetworkBatchOrStopThePrint) {
    Write("Handle.bat", "@echo off\r\ntype dpfile1.txt >prn\r\n");
    Write("HandleNetworkPrint.bat", "@echo off\r\nprint old\r\n");
    struct Case {
        std::string details, batch;
        Lines shown;
    } cases[] = {
        {"PRN1\r\n", "Handle.bat", {}},
        {" \r\nHP\r\n", "",
         {"Please provide the computer name or the IP address where the printer is located in the file "
          "'PrinterDetails.txt'"}},
        {"PRN1\r\n  \r\n", "", {"Please provide the share name of the printer in the file ''PrinterDetails.txt'"}},
        {"PRN1\r\nHP\r\n", "HandleNetworkPrint.bat", {}},
    };
    for (const Case& c : cases) {
        messages.clear();
        Write("PrinterDetails.txt", c.details);
        EXPECT_EQ(Dos({})->ModifyHandleFile(7), c.batch) << c.details;
        EXPECT_EQ(messages, c.shown);
        // The local batch carries the new file name in all four cases, also when the network batch
        // is chosen or the print is stopped.
        EXPECT_EQ(File("Handle.bat"), "@echo off\r\ntype DPfile7.txt >prn\r\n");
    }
    // Checked after the loop because the last case is the one that chooses this batch. Its second
    // line joins computer, share, start path and file name.
    EXPECT_EQ(File("HandleNetworkPrint.bat"), "@echo off\r\nprint /d:\\\\PRN1\\HP " + Start() + "DPfile7.txt\r\n");
}

TEST_F(DosPrintTest, MissingBatchesAndPrinterNamesThatAreNoNamesRaise) {
    auto dos = Dos({});
    EXPECT_THROW(dos->ModifyHandleFile(7), EInOutError);
    // A print without its batch fails, and its print file stays.
    EXPECT_THROW(dos->Print(), EInOutError);
    // Nothing was prepared here, so there is no dpfile.txt, and the one file found is the numbered
    // one left by the failed print.
    int printFiles = 0;
    for (const auto& entry : std::filesystem::directory_iterator(s.store.dir.path()))
        printFiles += entry.path().filename().string().rfind("dpfile", 0) == 0;
    EXPECT_EQ(printFiles, 1);
    // A batch of one line has no second line to rewrite, and that raises too.
    Write("Handle.bat", "@echo off\r\n");
    EXPECT_THROW(dos->ModifyHandleFile(7), Exception);
    Write("Handle.bat", "@echo off\r\ntype x >prn\r\n");
    Write("PrinterDetails.txt", "PRN1\r\nHP\r\n");
    EXPECT_THROW(dos->ModifyHandleFile(7), EInOutError);
    Write("HandleNetworkPrint.bat", "@echo off\r\nprint old\r\n");
    // The names would go into a batch line, so a semicolon, an ampersand or a leading dash in them
    // raises. The check comes before the write, as the unchanged network batch shows.
    for (const char* details : {"pc;reboot\r\nHP\r\n", "PRN1\r\n-o x\r\n", "PRN1\r\nHP & del *\r\n"}) {
        Write("PrinterDetails.txt", details);
        EXPECT_THROW(dos->ModifyHandleFile(7), Exception) << details;
        EXPECT_EQ(File("HandleNetworkPrint.bat"), "@echo off\r\nprint old\r\n");
    }
}

TEST_F(DosPrintTest, APrintIsARawJobOfAFileNoOtherPrintHas) {
    Write("Handle.bat", "@echo off\r\ntype dpfile1.txt >prn\r\n");
    // Numbers 0 to 98 are taken, so the print must get 99. The next print gets 100, because the
    // file of this one stays.
    for (int n = 0; n < 99; ++n) Write("dpfile" + std::to_string(n) + ".txt", "taken");
    auto dos = Printable();
    dos->Print();
    EXPECT_EQ(dos->PrintJobId, "q-7");
    // The raw option makes lp pass the bytes on unfiltered, which the control codes in a print
    // need.
    EXPECT_EQ(jobs, (std::vector<Lines>{{"lp", "-o", "raw", Start() + "dpfile99.txt"}}));
    EXPECT_EQ(File("dpfile99.txt"), File("dpfile.txt"));
    EXPECT_EQ(File("dpfile5.txt"), "taken");
    EXPECT_EQ(File("Handle.bat"), "@echo off\r\ntype DPfile99.txt >prn\r\n");

    Write("PrinterDetails.txt", "PRN1\r\nHP\r\n");
    Write("HandleNetworkPrint.bat", "@echo off\r\nprint old\r\n");
    dos->Print();
    EXPECT_EQ(jobs.back(), (Lines{"lp", "-h", "PRN1", "-d", "HP", "-o", "raw", Start() + "dpfile100.txt"}));

    // A job the print layer refuses is an error; the print file stays.
    dos->RunCommand = [](const std::vector<std::string>&) {
        return os::CommandResult{1, "lp: The printer or class does not exist.\n"};
    };
    try {
        dos->Print();
        FAIL() << "printed";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message().find("The printer or class does not exist."), std::string::npos);
    }
    EXPECT_TRUE(s.store.dir.exists("dpfile101.txt"));
    // The id of the earlier job, "q-7", must not remain after a failed one, or it could be taken
    // for the id of this print.
    EXPECT_TRUE(dos->PrintJobId.empty());
}

}  // namespace
}  // namespace kv
