// The connection-loss test of the import workers and the day's import error file.
// Every worker has its own settings object but all share one file per day, which
// keeps only the last text: each rewrite is made whole beside it and renamed over
// it under one process-wide lock, so no reader sees a torn file and no text is
// lost to a clash of two writers. The text is written masked: a worker's failure may
// quote a text its script decrypted, and the file stays on disk until the next one.
#include <filesystem>
#include <mutex>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Text.h"
#include "platform/rtl/TextFile.h"
#include "session/uGeneralFunctions.h"

namespace kv {

namespace {

const char* const kConnectionLossTexts[] = {
    "terminating connection due to administrator command", "this connection has been closed",
    "an i/o error occurred while sending to the backend", "the database system is starting up",
    "the database system is shutting down"};

std::mutex& DailyFileLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

void TGeneralFunctions::WriteDailyErrorLog(const std::string& text) {
    int year, month, day;
    DecodeDate(Date(), year, month, day);
    const std::string folder = StartPath + "KestoImportLog/";
    std::filesystem::create_directories(folder);
    // Month and day are not zero-padded: 1 November and 11 January share a name, as the
    // files of earlier runs already do.
    const std::string file = folder + "KvpKestoImport_KestoImportError_" + IntToStr(year) + IntToStr(month) +
                             IntToStr(day) + ".log";
    const std::string line = DateTimeToStr(Now(), FormatSettings) + " : " + DoDebug().Masked(text) + "\r\n";
    const std::lock_guard<std::mutex> guard(DailyFileLock());
    WriteFileAtomically(file, line);
}

bool TGeneralFunctions::IsDBErrMessage(const std::string& sErrMsg) {
    try {
        WriteDailyErrorLog(sErrMsg);
    } catch (const std::exception&) {
        // The file is a convenience: the answer below is what the caller needs.
    }
    const std::string lower = LowerCase(sErrMsg);
    for (const char* text : kConnectionLossTexts)
        if (lower.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace kv
