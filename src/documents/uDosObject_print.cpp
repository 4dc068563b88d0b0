// src/documents/uDosObject_print.cpp
//
// Printing a finished text print. The installation's batch files in the start path say
// how the print is sent; their second line is rewritten for each print, as a Windows
// installation that runs them expects. Here no batch file runs: the print file goes to
// the print layer as a raw job, to this machine's queue or, with "PrinterDetails.txt",
// to the named share on the named computer.
//
//   PrintString ──exclusive create──▶ "dpfile<n>.txt" (the first free n, from a random one)
//   ModifyHandleFile(n) ──▶ "Handle.bat" line 2 names "DPfile<n>.txt"
//                       ──PrinterDetails.txt: computer, share──▶ "HandleNetworkPrint.bat" line 2
//   print file ──SendRawJob──▶ lp -o raw (-h computer -d share) ──▶ PrintJobId, or an error
#include "documents/uDosObject.h"

#include "documents/uPrintBatch.h"
#include "platform/rtl/Text.h"
#include "platform/rtl/TextFile.h"
#include "session/uGeneralFunctions.h"

namespace kv {

// Prints never share a file: the number is a free one, and the file is made only if
// no other print made it first.
std::string TDosObject::CreatePrintFile(int& number) {
    return CreateNumberedPrintFile(Trim(gf().StartPath), PrintFileContent(PrintString), number);
}

void TDosObject::Print() {
    PrintJobId.clear();
    int number = 0;
    const std::string file = CreatePrintFile(number);
    const std::string batch = ModifyHandleFile(number);
    if (batch.empty()) return;
    if (batch == kNetworkPrintBatch)
        PrintJobId = print::SendRawJob(file, fNetworkShare, fNetworkHost, RunCommand);
    else
        PrintJobId = print::SendRawJob(file, print::DefaultPrinter(gf().LocalProps).queue, "", RunCommand);
}

std::string TDosObject::ModifyHandleFile(int RandomNo) {
    const std::string folder = gf().StartPath;
    const std::string printFile = "DPfile" + IntToStr(RandomNo) + ".txt";
    TStringList local = LoadPrintBatch(folder, kLocalPrintBatch);
    const std::string command = LowerCase(local[1]);
    const std::size_t from = command.find("dpfile");
    const std::size_t to = from == std::string::npos ? from : command.find(".txt", from);
    local[1] = to != std::string::npos
                   ? StringReplace(command, command.substr(from, to - from) + ".txt", printFile, rfReplaceAll)
                   : "type " + printFile + " >prn";
    WriteFileAtomically(folder + kLocalPrintBatch, local.Text());
    return RouteToNetworkPrinter(folder, printFile, fNetworkHost, fNetworkShare);
}

}  // namespace kv
