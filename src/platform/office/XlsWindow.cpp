// Which sheet of an .xls workbook was active when it was saved. The .xls library reads
// the cells but not the workbook's window settings, so this reads them itself:
//
//   compound file (CompoundFile) ─▶ workbook stream ─▶ records (BiffRecords):
//   BOF, … WINDOW1 (itabCur: the active tab) … BOUNDSHEET × n … EOF
//
// Only the workbook's global records are walked, record header by record header.
#include <string>

#include "platform/office/BiffRecords.h"
#include "platform/office/SheetReaders.h"
#include "platform/rtl/Exception.h"

namespace kv::office {

namespace {

constexpr std::uint16_t kWindow1 = 0x003D;

[[noreturn]] void Unreadable(const std::string& why) { throw Exception(why); }

XlsWindow ReadGlobals(BiffRecords& records) {
    XlsWindow window;
    bool haveWindow = false;
    while (records.Next()) {
        const std::uint16_t type = records.Type();
        if (records.Offset() == 0 && type != kBiffBof)
            Unreadable("its workbook stream does not begin with a BOF record");
        if (type == kBiffEof) break;
        if (type == kWindow1 && !haveWindow && records.Body().size() >= 12) {
            window.active = U16(records.Body(), 10);
            haveWindow = true;
        }
        if (type == kBiffBoundSheet) ++window.sheets;
    }
    if (!haveWindow) Unreadable("it has no WINDOW1 record");
    if (window.active >= window.sheets) Unreadable("its active tab " + std::to_string(window.active) + " is no sheet");
    return window;
}

}  // namespace

XlsWindow ReadXlsWindow(const std::string& path) {
    CompoundFile file(path);
    BiffRecords records(file, WorkbookStream(file));
    return ReadGlobals(records);
}

}  // namespace kv::office
