// src/documents/UDosPrintDoc.h
//
// A character-printer print file built from lines already laid out as text. Lines may
// carry tags ("</" name [blank arguments] ">") that mark the page header, page footer,
// table header, table footer and report footer lines, set the page length and ask for
// page breaks and page numbers. The writer keeps the print file in memory, repeats the
// headers and footers at every break it makes when a table outgrows the page, and adds
// the template's printer commands of "<reportstart>", "<pagestart>", "<pageend>" and
// "<reportend>".
//
//   PrintString(line) ──TempStrList──▶ tags (directive lines stop here)
//                     ──by section──▶ PHStrList, PFStrList, THStrList, TFStrList, RFStrList
//                     ──▶ PrintPgStrList ──page full──▶ footers, break, headers
//   StartPrint ──report footer, last break──▶ a service: DosPrintFile in the start path
//              ──otherwise──▶ "DPFile1.txt" (the lines received), "dpfile<n>.txt",
//                             "Handle.bat" (or the network batch) ──▶ print layer, raw job
//
// The print file holds the printer's bytes: received text in Windows-1252, command
// characters as the byte of their code.
#pragma once
#include <string>

#include "documents/UDosPrint.h"
#include "platform/rtl/StringList.h"

namespace kv {

class TDosPrintDoc : public TDosPrint {
public:
    explicit TDosPrintDoc(TDBManager* dbMan);

    void PrintString(const std::string& Str) override;
    void StartPrint() override;
    // Adds the command lines of the event `evnt` to the print file; true when one was added.
    bool ProcessCommand(const std::string& evnt);
    void RevPos();

    // The "Handle.bat" rule of this writer: line 2 types "DPfile<n>.txt" to what the
    // line's ">" named, or to "prn". Answers the batch that would print it ("" when the
    // printer details are incomplete).
    std::string PrepareBatchFile(int number);

    TStringList TempStrList, PHStrList, PFStrList, THStrList, TFStrList, PrintPgStrList, RFStrList;
    bool zerodir = false;
    int LinesPerPage = 72;
    bool LastPage = false;
    const TStringList* Commands = nullptr;

private:
    void ExecuteTags(const std::string& line);
    void ExecuteTag(const std::string& name, const std::string& args);
    void PageLength(const std::string& args);
    void AddPrintLine(const std::string& utf8);
    void AddCounted(const TStringList& lines);
    void AddPageNumberLine();
    void PageBreak();
    void BreakWithFootersAndHeaders();
    void EndReportFooter();
    void FinalPageBreak();
    void RemoveTrailingCommandLines(int stopAt);
    void SaveOutput();
    std::string Content(const TStringList& lines, bool convert) const;

    bool WritePgNo = false, PgNoWritten = false, StartDirectiveFound = false, PgNoTagFound = false;
    bool PgHeader = false, PgFooter = false, TabHeader = false, Table = false, TabFooter = false,
         RepFooter = false;
    bool PageSkip = true;
    int oldLinesPrinted = 0, LinesPrinted = 0, PgNo = 0;
    int forcount = 0, revcount = 0;
    int deltill = -1;
    std::string fNetworkHost, fNetworkShare;
};

}  // namespace kv
