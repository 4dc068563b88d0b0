// src/platform/print/Printer.h
//
// Printers are settings of the local properties ("kvprops.xml"), not a process-wide
// object: each job carries the settings it prints with. A printer names its CUPS
// queue, its paper, its resolution and its paper bins:
//
//   <printers default="Office">
//     <printer name="Office" queue="office_laser" paper="A4" resolution="300" orientation="portrait">
//       <bin name="Tray 1" code="1"/>
//     </printer>
//   </printers>
//
// What a job asks of its printer beyond the document (paper, user size, bin,
// orientation, copies) is the printer's device mode. It starts from the entry: the
// paper can be chosen when the entry names one, the source when it lists bins; the
// orientation and the copies always. The mode reaches the queue as lp options and the
// canvas as the page size.
//
// A finished document goes to the queue by `lp`, run without a shell through a
// command runner that tests replace; the job id is read from lp's answer.
//
//   kvprops root ──DefaultPrinter──▶ PrinterSettings ──Page()──▶ PageSetup (pixels, resolutions)
//   file ──SendToQueue──▶ lp -d queue [-n copies] -o media=paper [-o orientation-requested=4]
//                        [-o InputSlot=bin] file ──"request id is q-7 (1 file(s))"──▶ "q-7"
//   kvprops root ──PrinterList──▶ the printers and the chosen one ──Lock()──▶ its DeviceMode
//
// A file already in the printer's own language (a character printer's text with its
// control codes) goes as a raw job, untouched by any filter, to a queue of this machine
// or of a named print server (IPP on that computer):
//
//   file ──SendRawJob──▶ lp [-h host] [-d queue] -o raw file ──▶ job id
#pragma once
#include <functional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "platform/os/Process.h"
#include "platform/print/Canvas.h"

namespace kv::print {

struct PrinterBin {
    std::string name;
    int code = 0;
};

// The device mode's items; `fields` tells which of them the printer lets a job choose.
struct DeviceMode {
    static constexpr int dmOrientation = 1, dmPaperSize = 2, dmPaperLength = 4, dmPaperWidth = 8,
                         dmCopies = 256, dmDefaultSource = 512;
    static constexpr int dmOrientPortrait = 1, dmOrientLandscape = 2;
    static constexpr int dmPaperUser = 256;  // a user size of paperWidth x paperLength
    int fields = dmOrientation | dmPaperSize | dmCopies;
    int orientation = dmOrientPortrait;
    int paperSize = 0;  // a paper-size code; 0 keeps the printer's paper
    int paperLength = 0, paperWidth = 0;  // tenths of a millimetre
    int copies = 1;
    int defaultSource = 0;  // a bin code; 0 none chosen
};

struct PrinterSettings {
    std::string name = "Default";
    std::string queue;      // empty: the document is only written to its file
    std::string paper = "A4";  // an lp paper keyword: "A4", "Letter", "Legal", "EnvDL", ...
    int resolution = 300;   // pixels per inch, both ways
    std::vector<PrinterBin> bins;
    DeviceMode mode;

    // The paper of the mode in pixels at the resolution, turned for landscape. Raises
    // EConvertError for an unknown paper.
    PageSetup Page() const;
    // The lp media keyword of the mode's paper ("A4", "EnvDL", "Custom.228.6x304.8mm").
    std::string Media() const;
};

// Every <printer> of the <printers> child of `root`. A resolution or bin code that is
// no number raises EConvertError.
std::vector<PrinterSettings> ReadPrinters(const pugi::xml_node& root);
// The printer named by the "default" attribute, else the first; without any, A4 at
// 300 pixels per inch and no queue.
PrinterSettings DefaultPrinter(const pugi::xml_node& root);

// The printers a program may print on and the one chosen, as the program's printer
// object holds them. The chosen printer's device mode is reached through Lock, which
// raises when there is no printer chosen or its queue is no name the print layer
// could hand to lp; changes made through it stay with the printer.
class PrinterList {
public:
    PrinterList() = default;
    explicit PrinterList(const pugi::xml_node& root);
    std::vector<PrinterSettings> printers;
    int index = -1;

    int Count() const { return static_cast<int>(printers.size()); }
    // Raises when no printer is chosen.
    PrinterSettings& Current();
    DeviceMode& Lock();
};

// True for a queue name that lp takes as a queue and never as one of its options.
bool IsQueueName(const std::string& queue);

using CommandRunner = std::function<os::CommandResult(const std::vector<std::string>& argv)>;

// Raises the Exception SendToQueue would for a printer without a usable queue, so that
// a job can fail before its document is made.
void RequireQueue(const PrinterSettings& printer);

// Sends `file` to the printer's queue and answers lp's job id. A printer without a
// queue, a queue name that is no CUPS name, or an lp that fails, does not report a job
// or passes the program time limit raises an Exception naming the queue: the job then
// counts as not printed.
std::string SendToQueue(const PrinterSettings& printer, const std::string& file,
                        const CommandRunner& run = os::RunAndCapture);

// True for a computer name or IPv4 address that lp may be pointed at as its server.
bool IsHostName(const std::string& host);

// Sends `file` as a raw job to `queue` (lp's default destination when empty) on the
// print server `host` (this machine when empty) and answers lp's job id. A host or
// queue that is no such name, or an lp that fails or reports no job, raises an
// Exception; nothing is then printed.
std::string SendRawJob(const std::string& file, const std::string& queue, const std::string& host,
                       const CommandRunner& run = os::RunAndCapture);

}  // namespace kv::print
