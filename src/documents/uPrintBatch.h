// src/documents/uPrintBatch.h
//
// What the text prints share on their way to a printer: the numbered print file in the
// start path, the installation's batch templates whose second line is the print
// command, and the network printer that "PrinterDetails.txt" names. No batch file runs
// here; the templates are kept up to date as a Windows installation expects them, and
// the file goes to the print layer as a raw job.
//
//   content ──CreateNumberedPrintFile──▶ "dpfile<n>.txt" (the first free n from a random one)
//   "Handle.bat" ──LoadPrintBatch──▶ lines (a second line or EListError)
//   "PrinterDetails.txt" ──RouteToNetworkPrinter──▶ "Handle.bat" | "" (stopped) |
//                                                    "HandleNetworkPrint.bat" (line 2 rewritten)
//
// Linux tells "dpfile7.txt" from "DPfile7.txt": the file is written under the first
// name, the batch text keeps the second as an installation writes it, and the print
// layer is handed the file actually written.
#pragma once
#include <string>

#include "platform/rtl/StringList.h"

namespace kv {

extern const char* const kLocalPrintBatch;    // "Handle.bat"
extern const char* const kNetworkPrintBatch;  // "HandleNetworkPrint.bat"

// Creates "dpfile<n>.txt" in `folder` holding `content`, with an n no file of the folder
// has yet (0 to 98 first, from a random one; past them the next free number), and never
// over another print's file. Answers the path; `number` is n. Raises EInOutError.
std::string CreateNumberedPrintFile(const std::string& folder, const std::string& content, int& number);

// The batch template `name` of `folder`. A missing file raises EInOutError, one without
// a second line (the print command) EListError.
TStringList LoadPrintBatch(const std::string& folder, const std::string& name);

// The printer of "PrinterDetails.txt" in `folder`, when the file has two lines or more.
// Without such a file the answer is kLocalPrintBatch. A blank computer or share line is
// told to the user and the answer is "": nothing is to be printed. Otherwise the network
// batch's second line is rewritten for `printFile` (a name in `folder`), `host` and
// `share` are the trimmed names, and the answer is kNetworkPrintBatch. Names that are no
// computer or queue names raise, as they would reach the print layer.
std::string RouteToNetworkPrinter(const std::string& folder, const std::string& printFile, std::string& host,
                                  std::string& share);

}  // namespace kv
