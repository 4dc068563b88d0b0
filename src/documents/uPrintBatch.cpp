/*
 * Writes the text to be printed into a numbered file and chooses the batch file that prints it.
 * CreateNumberedPrintFile claims a free number and returns the full path. RouteToNetworkPrinter
 * reads the printer details, answers with the local batch when there are none, and otherwise puts
 * the print command into the network batch. Folders are joined to file names as they are, so they
 * must end with a separator.
 */
#include "documents/uPrintBatch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "platform/os/WriteAll.h"
#include "platform/print/Printer.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "platform/rtl/TextFile.h"
#include "platform/ui/Dialogs.h"

namespace kv {

const char* const kLocalPrintBatch = "Handle.bat";
const char* const kNetworkPrintBatch = "HandleNetworkPrint.bat";

namespace {

const char* const kPrinterDetails = "PrinterDetails.txt";
// The numbers a print file is first looked for among; past them the next free one.
const int kRandomNumbers = 99;

// Creates `path` only when no file has that name; false when one has.
bool WriteNewFile(const std::string& path, const std::string& content) {
    // O_EXCL makes the test and the creation one step, so two processes cannot both take the same
    // number.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno == EEXIST) return false;
        throw EInOutError(errno, "Cannot create the print file " + path + ": " + std::strerror(errno));
    }
    // A partly written file is removed, which also frees its number.
    if (const int error = os::WriteAll(fd, content)) {
        ::close(fd);
        ::unlink(path.c_str());
        throw EInOutError(error, "Cannot write the print file " + path + ": " + std::strerror(error));
    }
    // Closing can still report a failed write, so the file counts as written only after this.
    if (::close(fd) != 0) {
        // Saved first, because unlink may overwrite errno.
        const int error = errno;
        ::unlink(path.c_str());
        throw EInOutError(error, "Cannot write the print file " + path + ": " + std::strerror(error));
    }
    return true;
}

}  // namespace

// Tries the numbers 0 to 98 once each from a random start, for example 97, 98, 0, 1 and so on,
// then 99, 100 and upwards. Only a name already taken leads to the next number; any other error
// ends the search.
std::string CreateNumberedPrintFile(const std::string& folder, const std::string& content, int& number) {
    std::random_device seed;
    const int first = std::uniform_int_distribution<int>(0, kRandomNumbers - 1)(seed);
    for (int k = 0;; ++k) {
        number = k < kRandomNumbers ? (first + k) % kRandomNumbers : k;
        const std::string path = folder + "dpfile" + IntToStr(number) + ".txt";
        if (WriteNewFile(path, content)) return path;
    }
}

// Callers replace the line at index 1, so a shorter file is refused here.
TStringList LoadPrintBatch(const std::string& folder, const std::string& name) {
    TStringList lines;
    lines.LoadFromFile(folder + name);
    if (lines.Count() < 2)
        throw EListError("The print batch file \"" + name + "\" has no second line to hold the print command");
    return lines;
}

// An empty result means that the user was told which detail is missing. host and share are filled
// only on the network route, after the batch was written, so they stay empty on every other way
// out.
std::string RouteToNetworkPrinter(const std::string& folder, const std::string& printFile, std::string& host,
                                  std::string& share) {
    host.clear();
    share.clear();
    if (!std::filesystem::exists(folder + kPrinterDetails)) return kLocalPrintBatch;
    TStringList details;
    details.LoadFromFile(folder + kPrinterDetails);
    if (details.Count() < 2) return kLocalPrintBatch;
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
    const std::string computer = Trim(details[0]), printer = Trim(details[1]);
    if (!print::IsHostName(computer))
        throw Exception("The computer \"" + computer + "\" in 'PrinterDetails.txt' is not a computer name or address");
    if (!print::IsQueueName(printer))
        throw Exception("The share \"" + printer + "\" in 'PrinterDetails.txt' is not a printer share name");
    TStringList network = LoadPrintBatch(folder, kNetworkPrintBatch);
    // printFile is the bare file name, as the folder is put before it. PC7, Laser and dpfile5.txt
    // give print /d:\\PC7\Laser followed by the folder and dpfile5.txt. The other lines of the
    // batch are kept.
    network[1] = "print /d:\\\\" + details[0] + "\\" + details[1] + " " + folder + printFile;
    WriteFileAtomically(folder + kNetworkPrintBatch, network.Text());
    host = computer;
    share = printer;
    return kNetworkPrintBatch;
}

}  // namespace kv
