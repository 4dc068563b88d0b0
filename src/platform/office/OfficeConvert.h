// src/platform/office/OfficeConvert.h
//
// Files another format than ours can read or print are turned into one by the office
// suite run headless (LibreOffice): a Word document into a PDF for the printer.
//
//   file ──ConvertWithOffice(file, "pdf")──▶ private folder: profile/, tmp/, out/<name>.pdf
//        ──▶ the converted file copied to `target` ──▶ private folder removed
//
// Every run has its own profile and temporary folder, so runs of several threads or
// processes never share the suite's settings or lock files. The suite is started
// without a shell through a command runner that tests replace; a run that fails or
// writes no file raises an Exception with the suite's answer, and one that passes the
// program time limit (os::RunAndCapture) is ended and raises "... did not finish within N s".
#pragma once
#include <string>

#include "platform/os/Process.h"
#include "platform/print/Printer.h"

namespace kv::office {

// A folder only this process can reach, removed with everything in it at the end.
class PrivateFolder {
public:
    PrivateFolder();  // raises an Exception when no folder can be made
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    const std::string& Path() const { return fPath; }

private:
    std::string fPath;
};

// Converts `file` into `format` ("pdf") and writes the result to `target`.
void ConvertWithOffice(const std::string& file, const std::string& format, const std::string& target,
                       const print::CommandRunner& run = os::RunAndCapture);

}  // namespace kv::office
