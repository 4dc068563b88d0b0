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

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "platform/rtl/TextFile.h"
#include "platform/ui/Dialogs.h"
#include "session/uGeneralFunctions.h"

namespace kv {

namespace {

const char* const kLocalBatch = "Handle.bat";
const char* const kNetworkBatch = "HandleNetworkPrint.bat";
const char* const kPrinterDetails = "PrinterDetails.txt";
// The numbers a print file is first looked for among; past them the next free one.
const int kRandomNumbers = 99;

// A batch file whose second line is its print command.
TStringList LoadBatch(const std::string& folder, const std::string& name) {
    TStringList lines;
    lines.LoadFromFile(folder + name);
    if (lines.Count() < 2)
        throw Exception("The print batch file \"" + name + "\" has no second line to hold the print command");
    return lines;
}

// Creates `path` only when no file has that name; false when one has.
bool WriteNewFile(const std::string& path, const std::string& content) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno == EEXIST) return false;
        throw EInOutError(errno, "Cannot create the print file " + path + ": " + std::strerror(errno));
    }
    std::size_t written = 0;
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = errno;
            ::close(fd);
            ::unlink(path.c_str());
            throw EInOutError(error, "Cannot write the print file " + path + ": " + std::strerror(error));
        }
        written += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(path.c_str());
        throw EInOutError(error, "Cannot write the print file " + path + ": " + std::strerror(error));
    }
    return true;
}

}  // namespace

// Prints never share a file: the number is a free one, and the file is made only if
// no other print made it first.
std::string TDosObject::CreatePrintFile(int& number) {
    const std::string content = PrintFileContent(PrintString);
    const std::string folder = Trim(gf().StartPath);
    std::random_device seed;
    const int first = std::uniform_int_distribution<int>(0, kRandomNumbers - 1)(seed);
    for (int k = 0;; ++k) {
        number = k < kRandomNumbers ? (first + k) % kRandomNumbers : k;
        const std::string path = folder + "dpfile" + IntToStr(number) + ".txt";
        if (WriteNewFile(path, content)) return path;
    }
}

void TDosObject::Print() {
    PrintJobId.clear();
    int number = 0;
    const std::string file = CreatePrintFile(number);
    const std::string batch = ModifyHandleFile(number);
    if (batch.empty()) return;
    if (batch == kNetworkBatch)
        PrintJobId = print::SendRawJob(file, fNetworkShare, fNetworkHost, RunCommand);
    else
        PrintJobId = print::SendRawJob(file, print::DefaultPrinter(gf().LocalProps).queue, "", RunCommand);
}

std::string TDosObject::ModifyHandleFile(int RandomNo) {
    const std::string folder = gf().StartPath;
    const std::string printFile = "DPfile" + IntToStr(RandomNo) + ".txt";
    fNetworkHost.clear();
    fNetworkShare.clear();

    TStringList local = LoadBatch(folder, kLocalBatch);
    const std::string command = LowerCase(local[1]);
    const std::size_t from = command.find("dpfile");
    const std::size_t to = from == std::string::npos ? from : command.find(".txt", from);
    local[1] = to != std::string::npos
                   ? StringReplace(command, command.substr(from, to - from) + ".txt", printFile, rfReplaceAll)
                   : "type " + printFile + " >prn";
    WriteFileAtomically(folder + kLocalBatch, local.Text());

    if (!std::filesystem::exists(folder + kPrinterDetails)) return kLocalBatch;
    TStringList details;
    details.LoadFromFile(folder + kPrinterDetails);
    if (details.Count() < 2) return kLocalBatch;
    if (Trim(details[0]).empty()) {
        ui::ShowMessage(
            "Please provide the computer name or the IP address where the printer is located in the file "
            "'PrinterDetails.txt'");
        return "";
    }
    if (Trim(details[1]).empty()) {
        ui::ShowMessage("Please provide the share name of the printer in the file ''PrinterDetails.txt'");
        return "";
    }
    // The names reach the print layer, so they must be names and nothing more.
    const std::string host = Trim(details[0]), share = Trim(details[1]);
    if (!print::IsHostName(host))
        throw Exception("The computer \"" + host + "\" in 'PrinterDetails.txt' is not a computer name or address");
    if (!print::IsQueueName(share))
        throw Exception("The share \"" + share + "\" in 'PrinterDetails.txt' is not a printer share name");
    TStringList network = LoadBatch(folder, kNetworkBatch);
    network[1] = "print /d:\\\\" + details[0] + "\\" + details[1] + " " + folder + printFile;
    WriteFileAtomically(folder + kNetworkBatch, network.Text());
    fNetworkHost = host;
    fNetworkShare = share;
    return kNetworkBatch;
}

}  // namespace kv
