// src/documents/uDosObject_pages.cpp
//
// The two page layouts and the page totals.
//
//   fixed:   page header, tables (header, row slots, footer), page footer: one page,
//            copied as often as the longest table needs ──▶ slots take the row lines in
//            order; slots left over are blanked, or removed with AutoSize
//   growing: rows are appended until the page is full ──▶ table footer, page footer,
//            "Page No p/&totalpages", form feed, next page header, table header again
//   totals:  a row line carries "<t,f>" before its total field's value; walking the
//            print from the top adds each such value, and a total placeholder shows the
//            sum so far (a table header on page 2 the sum of page 1, a table footer the
//            sum up to its page).
#include "documents/uDosObject.h"

#include <algorithm>

#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"
#include "session/uGeneralFunctions.h"

namespace kv {

namespace {

const char* const kFormFeed = "\f";
const char* const kToBeDeleted = "to be deleted";

std::string PageNumberLine(int page, const std::string& pages) { return "Page No " + IntToStr(page) + "/" + pages; }

}  // namespace

// ---- Sections

void TDosObject::AddLines(const TStringList& lines) {
    for (const std::string& line : lines.Items()) PrintString.Add(line);
}

void TDosObject::InsertLines(int& j, const TStringList& lines, bool asCommands) {
    for (const std::string& line : lines.Items()) PrintString.Insert(j++, asCommands ? ProcessCommand(line) : line);
}

void TDosObject::WritePageHeader() {
    // The first page-start line is the page-length command in print mode, already in codes.
    for (int i = 0; i < cpslist.Count(); ++i) PrintString.Add(i == 0 ? cpslist[0] : ProcessCommand(cpslist[i]));
    AddLines(phlist);
}

void TDosObject::WritePageFooter() { AddLines(pflist); }

void TDosObject::WriteReportFooter() { InsertReportFooter(PrintString.Count()); }

void TDosObject::InsertReportHeader(int j) {
    InsertLines(j, crslist, true);
    InsertLines(j, rhlist, false);
}

void TDosObject::InsertReportFooter(int j) {
    InsertLines(j, crelist, true);
    InsertLines(j, rflist, false);
}

int TDosObject::CommandLineCount() const { return cpslist.Count() + crslist.Count(); }

void TDosObject::PreparePages() {
    PrintString.Clear();
    WritePageHeader();
    if (!bstreppage) insrepindex = PrintString.Count();
    if (AutoGrow)
        AutoGrowTable();
    else
        WriteTable();
}

// The closing lines of the print, after its last page.
void TDosObject::WriteEnd(int pages) {
    totalpages = pages;
    PrintString.Add("");
    PrintString.Add(PageNumberLine(pages, IntToStr(pages)));
    if (PrintMode) AddLines(posttemplatelist);
    PrintString.Add(kFormFeed);
    PrintString.Add("");
}

// ---- Fixed pages

void TDosObject::WriteTable() {
    for (const auto& table : pTableList) {
        AddLines(table->th);
        const int S = table->td.Count(), M = table->tdmerge.Count();
        const std::size_t prefix = table->name.size() + table->source.size();
        for (int i = 0; i < std::max(S, M); ++i) {
            if (i < std::min(S, M)) {
                const std::string& slot = table->td[0];
                PrintString.Add(slot.substr(0, prefix) + Overlay(slot.substr(prefix), table->tdmerge[i]));
            } else {
                PrintString.Add(S > M ? table->td[i] : table->tdmerge[i]);
            }
        }
        AddLines(table->tf);
    }
}

void TDosObject::CopyPages() {
    WritePageFooter();
    int pages = 1;
    for (const auto& table : pTableList) {
        const int S = table->td.Count(), M = table->tdmerge.Count();
        const int slots = S < M ? M : S;
        if (slots > 0) pages = std::max(pages, (table->value.Count() + slots - 1) / slots);
    }
    const TStringList page = PrintString;
    for (int k = 1; k < pages; ++k) {
        PrintString.Add("");
        PrintString.Add(PageNumberLine(k, IntToStr(pages)));
        PrintString.Add(kFormFeed);
        AddLines(page);
    }
    InsertReportHeader(insrepindex);
    if (bendreppage)
        InsertReportFooter(PrintString.Count() - pflist.Count());
    else
        WriteReportFooter();
    WriteEnd(pages);
}

void TDosObject::ReplaceTableLines() {
    for (const auto& table : pTableList) {
        const std::string slotMark = table->name + table->source;
        if (slotMark.empty()) continue;
        const int S = table->td.Count(), M = table->tdmerge.Count();
        int i = 0;
        for (int j = 0; j < PrintString.Count(); ++j) {
            std::string& line = PrintString[j];
            if (line.find(slotMark) == std::string::npos) continue;
            if (i < table->value.Count())
                line = table->value[i];
            else if (M < S && i % S < M)
                line = table->tdmerge[i % S];
            else if (M >= S && M > 0)
                line = table->tdmerge[i % M];
            else
                line = AutoSize ? kToBeDeleted : "";
            ++i;
        }
    }
}

void TDosObject::LinestobeDeleted() {
    TStringList kept;
    for (const std::string& line : PrintString.Items())
        if (line != kToBeDeleted) kept.Add(line);
    PrintString = kept;
}

// ---- Growing pages

void TDosObject::ClosePage(int page) {
    PrintString.Add("");
    totalpageslno += (totalpageslno.empty() ? "" : ",") + IntToStr(PrintString.Count());
    PrintString.Add(PageNumberLine(page, "&totalpages"));
    PrintString.Add(kFormFeed);
}

void TDosObject::AutoGrowTable() {
    InsertReportHeader(insrepindex);
    int c = PrintString.Count() - CommandLineCount();
    int p = 1;
    for (std::size_t t = 0; t < pTableList.size(); ++t) {
        const TTable& table = *pTableList[t];
        const int th = table.th.Count(), tf = table.tf.Count();
        if (c + th + tf + pflist.Count() + 1 < lpp - 6) {
            AddLines(table.th);
        } else {
            WritePageFooter();
            ClosePage(p++);
            WritePageHeader();
            c = phlist.Count();
            AddLines(table.th);
            c += th;
        }
        if (p == 1) c = PrintString.Count() - CommandLineCount();
        const bool lastTable = t + 1 == pTableList.size();
        for (int r = 0; r < table.value.Count(); ++r) {
            PrintString.Add(table.value[r]);
            ++c;
            if (c + tf + pflist.Count() + rflist.Count() + 6 != lpp) continue;
            const bool lastRow = r + 1 == table.value.Count();
            // The end of the print takes the room that was kept free for it on this page.
            if (lastRow && lastTable) break;
            AddLines(table.tf);
            WritePageFooter();
            ClosePage(p);
            c = phlist.Count();
            WritePageHeader();
            ++p;
            if (!lastRow) {
                AddLines(table.th);
                c += th;
            }
        }
        AddLines(table.tf);
    }
    if (bendreppage) {
        WriteReportFooter();
        WritePageFooter();
    } else {
        WritePageFooter();
        WriteReportFooter();
    }
    WriteEnd(p);
    ReplaceTotalPageNumber();
}

void TDosObject::ReplaceTotalPageNumber() {
    TStringList lines;
    lines.SetCommaText(totalpageslno);
    for (const std::string& index : lines.Items()) {
        std::string& line = PrintString[StrToInt(index)];
        line = StringReplace(line, "&totalpages", IntToStr(totalpages));
    }
    totalpageslno.clear();
}

// ---- Totals

void TDosObject::ReplacePageTotals() {
    TFormatSettings numbers = gf().FormatSettings;
    if (!gf().LocDecimalSeparator.empty()) numbers.DecimalSeparator = gf().LocDecimalSeparator[0];
    std::vector<std::vector<std::string>> markers(pTableList.size());
    for (std::size_t t = 0; t < pTableList.size(); ++t)
        for (std::size_t f = 0; f < pTableList[t]->ppList.size(); ++f)
            markers[t].push_back("<" + IntToStr(static_cast<int>(t)) + "," + IntToStr(static_cast<int>(f)) + ">");
    for (int j = 0; j < PrintString.Count(); ++j) {
        std::string& line = PrintString[j];
        for (std::size_t t = 0; t < pTableList.size(); ++t)
            for (std::size_t f = 0; f < pTableList[t]->ppList.size(); ++f) {
                TPreProc& total = *pTableList[t]->ppList[f];
                const std::string& marker = markers[t][f];
                std::size_t at = line.find(marker);
                if (at != std::string::npos) {
                    line.erase(at, marker.size());
                    const std::string rest = Trim(line.substr(at));
                    total.value += StrToFloat(rest.substr(0, rest.find_first_of(" \r\n")), numbers);
                } else if ((at = line.find(total.name)) != std::string::npos) {
                    const std::string sum = FloatToStr(static_cast<double>(total.value), numbers);
                    line.replace(at, total.name.size(), gf().LeftPad(sum, total.width, ' '));
                }
            }
    }
}

}  // namespace kv
