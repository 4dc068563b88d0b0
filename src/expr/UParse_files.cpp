// The evaluator's functions on files of the machine it runs on. A function of this
// kind passes no error to the expression: it writes the error line and the trace
// line, both with the function's own prefix, and gives the empty value.
#include "expr/UParse.h"
#include "platform/office/WorkbookCsv.h"
#include "session/uGeneralFunctions.h"

namespace kv {

namespace {

// A folder and a file name as one path; an empty folder leaves the name relative to
// the current folder.
std::string InFolder(const std::string& folder, const std::string& file) {
    if (folder.empty() || folder.back() == '/' || folder.back() == '\\') return folder + file;
    return folder + "/" + file;
}

}  // namespace

void TEVAL::ConvertExcelToCSVFile(const std::string& eFilePath, const std::string& eFileName,
                                  const std::string& tfilepath, const std::string& tfilename) {
    const std::string error = office::ConvertWorkbookToCsv(InFolder(eFilePath, eFileName),
                                                           InFolder(tfilepath, tfilename), gf.FormatSettings);
    if (error.empty()) return;
    gf.DoDebug().Log("ConvertExcelToCSVFile Error : " + error);
    gf.DoDebug().Msg("ConvertExcelToCSVFile Error : " + error);
}

}  // namespace kv
