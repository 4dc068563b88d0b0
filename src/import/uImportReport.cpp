/*
 * Writes report lines to one file at a time, flushing after each so that a failed write is raised
 * by the WriteLine call it belongs to.
 */
#include "import/uImportReport.h"

#include "platform/rtl/Exception.h"

namespace kv {

void TImportReport::Rewrite(const std::string& path) {
    // Opening a stream that is already open fails, so the file before is closed first.
    Close();
    fPath = path;
    fFile.open(path, std::ios::binary | std::ios::trunc);
    if (!fFile) throw EInOutError(0, "Cannot create the report file " + path);
}

void TImportReport::Append(const std::string& path) {
    Close();
    fPath = path;
    fFile.open(path, std::ios::binary | std::ios::app);
    if (!fFile) throw EInOutError(0, "Cannot open the report file " + path);
}

void TImportReport::WriteLine(const std::string& line) {
    if (!fFile.is_open()) throw EInOutError(0, "The report file is not open");
    fFile << line << "\r\n";
    fFile.flush();
    if (!fFile) throw EInOutError(0, "Cannot write the report file " + fPath);
}

void TImportReport::Close() {
    if (fFile.is_open()) fFile.close();
    // A failed write or open leaves its error flag set; the next file must start without it.
    fFile.clear();
}

}  // namespace kv
