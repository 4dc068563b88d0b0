// src/documents/uKvfastRun_dos.cpp
//
// The "dos" format: a preview, or the pages as plain text for a dot-matrix printer.
//
//   prepared pages ──DotMatrixExport──▶ StartPath/DPfile<n>.txt
//   "PrinterDetails.txt" (host, share) ──CreatePrintBatch──▶ HandleNetworkPrint.bat | Handle.bat
//   the text ──print layer (raw job, to the named host's share or the default queue)──▶ job id
//
// The batch files are still written for the people who run them by hand; the run itself
// neither changes the process's folder nor starts a shell: the print layer takes the file
// and answers its job id or raises.
#include <fstream>
#include <random>

#include "documents/uKvfastRun.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Text.h"
#include "session/uGeneralFunctions.h"
#include "structstore/uKvProvider.h"

namespace kv {

void TKvfastRun::DosOutput() {
    outfile.clear();
    if (!DoFastPrint) {
        frxReport->PreviewButtons = report::pbPrint | report::pbSave | report::pbExport | report::pbZoom |
                                    report::pbFind | report::pbOutline | report::pbTools | report::pbNavigator |
                                    report::pbExportQuick;
        frxReport->ShowPreparedReport();
        Trace("DOS Preview created.");
        return;
    }
    std::random_device seed;
    const int n = std::uniform_int_distribution<int>(0, 98)(seed);
    frxDotMatrixExport->ShowDialog = false;
    frxDotMatrixExport->ShowProgress = false;
    frxDotMatrixExport->FileName = "DPfile" + IntToStr(n) + ".txt";
    frxDotMatrixExport->DefaultPath = gf().StartPath;
    frxDotMatrixExport->SaveToFile = true;
    frxDotMatrixExport->PageBreaks = false;
    DoExportReport(*frxDotMatrixExport);
    Trace("DOS Exported");
    const std::string batch = CreatePrintBatch(n);
    if (batch.empty()) throw Exception("Unable to find 'Handle.bat' file.");
    PrintDosFile(WithTrailingSlash(gf().StartPath) + frxDotMatrixExport->FileName, batch);
}

std::string TKvfastRun::CreatePrintBatch(int n) {
    const std::string start = WithTrailingSlash(gf().StartPath);
    const std::string textFile = start + "DPfile" + IntToStr(n) + ".txt";
    Trace("Dos-filename :" + textFile);
    try {
        std::string batch, line;
        fPrinterHost.clear();
        fPrinterShare.clear();
        if (std::ifstream(start + "PrinterDetails.txt").good()) {
            Trace("Connecting Network printer... ");
            TStringList details;
            details.LoadFromFile(start + "PrinterDetails.txt");
            if (details.Count() < 2) throw Exception("Printer information not found in the file ''PrinterDetails.txt'");
            if (Trim(details[0]).empty())
                throw Exception(
                    "Please provide the computer name or the IP address where the printer is located in the file "
                    "'PrinterDetails.txt'");
            if (Trim(details[1]).empty())
                throw Exception("Please provide the share name of the printer in the file ''PrinterDetails.txt'");
            fPrinterHost = details[0];
            fPrinterShare = details[1];
            batch = "HandleNetworkPrint.bat";
            line = "print /d:\\\\" + details[0] + "\\" + details[1] + " " + textFile + "\r\n";
        } else {
            Trace("Connecting Local printer... ");
            batch = "Handle.bat";
            line = "cd %1\r\ntype DPfile" + IntToStr(n) + ".txt >prn\r\n";
        }
        std::ofstream out(start + batch, std::ios::binary | std::ios::trunc);
        out << line;
        if (!out) throw Exception("Cannot write " + start + batch);
        return batch;
    } catch (const std::exception& e) {
        Trace(e.what());
        throw;
    }
}

void TKvfastRun::PrintDosFile(const std::string& textFile, const std::string& batch) {
    const bool network = batch == "HandleNetworkPrint.bat";
    const std::string queue = network ? Trim(fPrinterShare) : print::DefaultPrinter(gf().LocalProps).queue;
    PrintJobId = print::SendRawJob(textFile, queue, network ? Trim(fPrinterHost) : "", PrintRunner);
    Trace("DOS print job " + PrintJobId);
}

}  // namespace kv
