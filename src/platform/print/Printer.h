// src/platform/print/Printer.h
//
// Printers are settings of the local properties ("kvprops.xml"), not a process-wide
// object: each job carries the settings it prints with. A printer names its CUPS
// queue, its paper, its resolution and its paper bins:
//
//   <printers default="Office">
//     <printer name="Office" queue="office_laser" paper="A4" resolution="300">
//       <bin name="Tray 1" code="1"/>
//     </printer>
//   </printers>
//
// A finished document goes to the queue by `lp`, run without a shell through a
// command runner that tests replace; the job id is read from lp's answer.
//
//   kvprops root ──DefaultPrinter──▶ PrinterSettings ──Page()──▶ PageSetup (pixels, resolutions)
//   file ──SendToQueue──▶ lp -d queue -o media=paper file ──"request id is q-7 (1 file(s))"──▶ "q-7"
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

struct PrinterSettings {
    std::string name = "Default";
    std::string queue;      // empty: the document is only written to its file
    std::string paper = "A4";  // A3, A4, A5, Letter or Legal
    int resolution = 300;   // pixels per inch, both ways
    std::vector<PrinterBin> bins;

    // The paper in pixels at the resolution. Raises EConvertError for an unknown paper.
    PageSetup Page() const;
};

// Every <printer> of the <printers> child of `root`. A resolution or bin code that is
// no number raises EConvertError.
std::vector<PrinterSettings> ReadPrinters(const pugi::xml_node& root);
// The printer named by the "default" attribute, else the first; without any, A4 at
// 300 pixels per inch and no queue.
PrinterSettings DefaultPrinter(const pugi::xml_node& root);

using CommandRunner = std::function<os::CommandResult(const std::vector<std::string>& argv)>;

// Sends `file` to the printer's queue and answers lp's job id. A printer without a
// queue, a queue name that is no CUPS name, or an lp that fails or does not report a
// job raises an Exception naming the queue: the job then counts as not printed.
std::string SendToQueue(const PrinterSettings& printer, const std::string& file,
                        const CommandRunner& run = os::RunAndCapture);

}  // namespace kv::print
