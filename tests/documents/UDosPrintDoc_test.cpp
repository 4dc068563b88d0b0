/*
 * Checks the text renderer from the lines it is fed to the job it hands to the print layer.
 * PrintString takes text and tags, keeps the input in TempStrList and collects the laid out page
 * lines in PrintPgStrList; tags define headers and footers, set the page length or force a break.
 * ProcessCommand adds the printer codes of an event from the command block. StartPrint comes last:
 * as a service it saves the lines to a file, otherwise it writes a print file, rewrites the batch
 * and runs the print command, which the tests catch through RunCommand.
 */
#include "documents/UDosPrintDoc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "DosPrintFixture.h"
#include "platform/rtl/Exception.h"

namespace kv {
namespace {

using test::Hex;
using test::Lines;

class DosPrintDocTest : public test::DosPrintFixture {
protected:
    TStringList commands;

    std::unique_ptr<TDosPrintDoc> NewDoc() {
        auto doc = std::make_unique<TDosPrintDoc>(&dbm);
        // The hook holds the fixture, so the document must not outlive the test.
        doc->RunCommand = [this](const std::vector<std::string>& argv) { return Lp(argv); };
        return doc;
    }
    static void Feed(TDosPrintDoc& doc, const Lines& lines) {
        for (const std::string& line : lines) doc.PrintString(line);
    }
    // The print file a service saves.
    Lines Saved(TDosPrintDoc& doc) {
        // The switch stays on for the rest of the test, so later prints of the same fixture are
        // saved to a file too.
        dbm.gf->IsService = true;
        doc.DosPrintFile = "doc.txt";
        doc.StartPrint();
        return FileLines("doc.txt");
    }
    static Lines HexLines(const TStringList& list) {
        Lines lines;
        for (const std::string& line : list.Items()) lines.push_back(Hex(line));
        return lines;
    }
};

TEST_F(DosPrintDocTest, HeadersRepeatAfterEveryBreakAndFootersStandOnlyAtBreaksAndTheTablesEnd) {
    auto doc = NewDoc();
    doc->LinesPerPage = 12;
    Feed(*doc, {"</PHSTART>", "Header A", "</PHEND>", "</PAGENO>", "</PFSTART>", "Footer", "</PFEND>", "</THSTART>",
                "Col1 Col2", "</THEND>", "</TFSTART>", "Subtotal", "</TFEND>", "</TABLESTART>", "r1", "r2", "r3", "r4",
                "</TABLEEND>", "after", "</ENDOFFILE>"});
    // The page breaks after r2: the table's and the page's footers close it before the form feed,
    // and page 2 repeats the header and the column heads around its own number before r3 follows.
    EXPECT_EQ(Saved(*doc), (Lines{"Header A", "Page No 1", "Col1 Col2", "Subtotal", "r1", "r2", "Subtotal", "Footer",
                                  "\f", "Header A", "Page No 2", "Col1 Col2", "r3", "r4", "Subtotal", "Footer",
                                  "after", "\f"}));
}

TEST_F(DosPrintDocTest, InsideATableOfSeventyTwoLinesThePageBreaksAfterItsSixtyEighthLine) {
    auto doc = NewDoc();
    doc->PrintString("</TABLESTART>");
    for (int line = 1; line <= 68; ++line) {
        doc->PrintString("row " + std::to_string(line));
        // The flag is up only after row 67, one row ahead of the break, while there is still room
        // for a total on the page.
        EXPECT_EQ(doc->SendTotal, line == 67) << line;
    }
    // The table tag leaves no line of its own: 68 rows and the form feed make 69.
    EXPECT_EQ(doc->PrintPgStrList.Count(), 69);
    EXPECT_EQ(doc->PrintPgStrList[68], "\f");
}

TEST_F(DosPrintDocTest, ThePageLengthTagSetsTheLengthAndThePaperFeeds) {
    struct Case {
        std::string tag;
        Lines bytes;
    } cases[] = {
        {"</LINESPERPAGE 66,z20>", {"1B 43 42", "1B 6A 14"}},
        {"</LINESPERPAGE 66>", {"1B 43 42"}},
        {"</LINESPERPAGE 60, Z30, z10>", {"1B 43 3C", "1B 6A 0A"}},
    };
    for (const Case& c : cases) {
        auto doc = NewDoc();
        doc->PrintString(c.tag);
        EXPECT_EQ(HexLines(doc->PrintPgStrList), c.bytes) << c.tag;
        EXPECT_EQ(doc->TempStrList.Items(), Lines{c.tag});
    }
    auto doc = NewDoc();
    doc->PrintString("</LINESPERPAGE 60, Z30, z10>");
    EXPECT_EQ(doc->LinesPerPage, 60);
    doc->RevPos();
    EXPECT_EQ(Hex(doc->PrintPgStrList[2]), "1B 4A 1E");
    for (const char* bad : {"</LINESPERPAGE z>", "</LINESPERPAGE 66,zq>"})
        EXPECT_THROW(NewDoc()->PrintString(bad), EConvertError) << bad;
}

TEST_F(DosPrintDocTest, EventCommandsBecomeTheirCharacters) {
    auto doc = NewDoc();
    EXPECT_FALSE(doc->ProcessCommand("<reportend>"));  // no command block
    // The event is found in any case. Its lines run up to the next event: "#27 E" gives 1B 45, and
    // #27 #106 #20 gives 1B 6A 14, while the word after the codes and the empty line add nothing.
    // An event behind the end marker is not found.
    commands.SetText("{commandstart}\r\n<ReportEnd>\r\n#27 E\r\n#27 #106 #20  ignored\r\n\r\n<other>\r\nx\r\n"
                     "{commandend}\r\n<pagestart>\r\n#12\r\n");
    doc->Commands = &commands;
    EXPECT_TRUE(doc->ProcessCommand("<reportend>"));
    EXPECT_FALSE(doc->ProcessCommand("<pagestart>"));
    EXPECT_EQ(HexLines(doc->PrintPgStrList), (Lines{"1B 45", "1B 6A 14"}));
}

TEST_F(DosPrintDocTest, AClosingBreakBeforeTheReportFooterIsTakenBack) {
    commands.SetText("<reportstart>\r\n#27 @\r\n<pagestart>\r\n#27 E\r\n{commandend}\r\n");
    auto doc = NewDoc();
    doc->Commands = &commands;
    doc->ProcessCommand("<reportstart>");
    Feed(*doc, {"</PFSTART>", "Foot", "</PFEND>", "</RFSTART>", "Total", "</RFEND>", "body", "</NEWPAGE>",
                "</ENDOFFILE>"});
    doc->ProcessCommand("<reportend>");
    // Had the closing break stood, the footer, a form feed and the codes of the next page's start
    // would come before the total. Instead "Total" follows the body on the same page, and no "#27
    // E" is left.
    EXPECT_EQ(Saved(*doc), (Lines{"\x1b@", "body", "Total", "Foot", "\f"}));

    // Without a report footer the end line goes, and a missing command block reads as empty.
    auto plain = NewDoc();
    Feed(*plain, {"body", "</NEWPAGE>", "</ENDOFFILE>"});
    EXPECT_EQ(Saved(*plain), (Lines{"body", "\f"}));
}

TEST_F(DosPrintDocTest, ThePrintGoesThroughTheRewrittenLocalBatchToThePrintLayer) {
    struct Case {
        // The first case keeps the target that stands behind the arrow; an arrow with nothing
        // behind it, or no arrow at all, gets prn. The number passed in becomes part of the file
        // name.
        std::string secondLine, expected;
    } cases[] = {
        {"type c:\\x.txt > LPT1", "type DPfile7.txt > LPT1"},
        {"copy x >  ", "type DPfile7.txt >prn"},
        {"print it", "type DPfile7.txt >prn"},
    };
    for (const Case& c : cases) {
        dir.write("Handle.bat", "@echo off\r\n" + c.secondLine + "\r\n");
        EXPECT_EQ(NewDoc()->PrepareBatchFile(7), "Handle.bat");
        EXPECT_EQ(dir.read("Handle.bat"), "@echo off\r\n" + c.expected + "\r\n");
    }

    auto doc = NewDoc();
    Feed(*doc, {"Caf\xc3\xa9", "</NEWPAGE>", "</ENDOFFILE>"});
    doc->StartPrint();
    ASSERT_EQ(jobs.size(), 1u);
    const std::string file = jobs[0].back();
    EXPECT_EQ(Lines(jobs[0].begin(), jobs[0].end() - 1), (Lines{"lp", "-d", "dotmatrix", "-o", "raw"}));
    const std::string name = std::filesystem::path(file).filename().string();
    EXPECT_EQ(name.rfind("dpfile", 0), 0u);
    // The two UTF-8 bytes of the accented letter become the single byte E9 for the printer, and
    // the break is a form feed. "DPFile1.txt" keeps the tags as they were fed.
    EXPECT_EQ(dir.read(name), "Caf\xe9\r\n\f\r\n");
    EXPECT_EQ(dir.read("DPFile1.txt"), "Caf\xe9\r\n</NEWPAGE>\r\n</ENDOFFILE>\r\n");
    // The batch spells the name with a capital "DP", hence the first two letters are replaced in
    // the comparison.
    EXPECT_EQ(dir.read("Handle.bat"), "@echo off\r\ntype DP" + name.substr(2) + " >prn\r\n");
    EXPECT_EQ(doc->PrintJobId, "dotmatrix-3");

    // The network printer of "PrinterDetails.txt".
    dir.write("HandleNetworkPrint.bat", "@echo off\r\nprint old\r\n");
    // The first line names the computer and the second the printer's share; they become the host
    // and the destination of the command and the path in the network batch.
    dir.write("PrinterDetails.txt", "PRN1\r\nHP\r\n");
    auto network = NewDoc();
    network->PrintString("x");
    network->StartPrint();
    EXPECT_EQ(Lines(jobs[1].begin(), jobs[1].end() - 1), (Lines{"lp", "-h", "PRN1", "-d", "HP", "-o", "raw"}));
    const std::string networkName = std::filesystem::path(jobs[1].back()).filename().string();
    EXPECT_EQ(dir.read("HandleNetworkPrint.bat"),
              "@echo off\r\nprint /d:\\\\PRN1\\HP " + Start() + "DP" + networkName.substr(2) + "\r\n");
}

TEST_F(DosPrintDocTest, IncompletePrinterDetailsAndBadBatchesStopThePrintAndKeepTheFile) {
    auto countPrintFiles = [this] {
        int count = 0;
        // The comparison minds case, so only the print files count and not "DPFile1.txt".
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            count += entry.path().filename().string().rfind("dpfile", 0) == 0;
        return count;
    };
    EXPECT_THROW(NewDoc()->StartPrint(), EInOutError);  // no "Handle.bat"
    EXPECT_EQ(countPrintFiles(), 1);
    // The batch's second line is the one rewritten, so a batch of one line raises.
    dir.write("Handle.bat", "@echo off\r\n");
    EXPECT_THROW(NewDoc()->StartPrint(), EListError);
    EXPECT_EQ(countPrintFiles(), 2);

    dir.write("Handle.bat", "@echo off\r\ntype x >prn\r\n");
    // A name of blanks counts as missing. These two prints end with a message instead of an
    // exception.
    dir.write("PrinterDetails.txt", " \r\nHP\r\n");
    auto doc = NewDoc();
    doc->StartPrint();
    dir.write("PrinterDetails.txt", "PRN1\r\n \r\n");
    doc = NewDoc();
    doc->StartPrint();
    EXPECT_EQ(messages,
              (Lines{"Please provide the computer name or the IP address where the printer is located in the file "
                     "'PrinterDetails.txt'",
                     "Please provide the share name of the printer in the file ''PrinterDetails.txt'"}));
    EXPECT_TRUE(jobs.empty());
    EXPECT_TRUE(doc->PrintJobId.empty());
    // The print file is written before the batch and the printer details are checked, so the two
    // raised and the two reported prints leave one each.
    EXPECT_EQ(countPrintFiles(), 4);
}

}  // namespace
}  // namespace kv
