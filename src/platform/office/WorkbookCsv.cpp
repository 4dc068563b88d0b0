#include "platform/office/WorkbookCsv.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/office/SheetReaders.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"

namespace kv::office {

namespace {

enum class WorkbookKind { Xlsx, Xls, Unknown };

// A zip file starts with a local file header, a compound file with its signature.
WorkbookKind KindOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Exception("The workbook " + path + " cannot be opened: " + std::strerror(errno) + ".");
    char head[8] = {};
    in.read(head, sizeof head);
    if (in.gcount() >= 4 && std::memcmp(head, "PK\x03\x04", 4) == 0) return WorkbookKind::Xlsx;
    if (in.gcount() == 8 && std::memcmp(head, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) == 0) return WorkbookKind::Xls;
    return WorkbookKind::Unknown;
}

WorkbookKind KnownKindOf(const std::string& path) {
    WorkbookKind kind = KindOf(path);
    if (kind == WorkbookKind::Unknown) throw Exception("The file " + path + " is not an Excel workbook.");
    return kind;
}

std::string CsvField(const std::string& value) {
    if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
    return AnsiQuotedStr(value, '"');
}

// The rows go to a file beside the target that takes the target's name only when the
// whole sheet is written.
class CsvFile {
public:
    explicit CsvFile(const std::string& path) : fPath(path), fPartPath(path + ".part") {
        fOut.open(fPartPath, std::ios::binary | std::ios::trunc);
        if (!fOut) Fail();
    }
    ~CsvFile() {
        if (fOut.is_open()) fOut.close();
        std::remove(fPartPath.c_str());
    }

    void WriteRow(const std::vector<std::string>& cells) {
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (i > 0) fOut << ',';
            fOut << CsvField(cells[i]);
        }
        fOut << "\r\n";
        if (!fOut) Fail();
    }

    void Commit() {
        fOut.close();
        if (!fOut || std::rename(fPartPath.c_str(), fPath.c_str()) != 0) Fail();
    }

private:
    [[noreturn]] void Fail() const {
        throw Exception("The file " + fPath + " cannot be written: " + std::strerror(errno) + ".");
    }

    std::string fPath, fPartPath;
    std::ofstream fOut;
};

int IsoField(std::string_view text, std::size_t pos, std::size_t len) {
    int value = 0;
    const char* first = text.data() + pos;
    if (text.size() < pos + len || std::from_chars(first, first + len, value).ptr != first + len)
        Damaged("a date cell holds \"" + std::string(text) + "\"");
    return value;
}

// "24:00:00" is the end of the day, the next day's midnight: the .xls library writes it
// for a time it rounds up to midnight.
bool TryEncodeIsoTime(int hour, int min, int sec, TDateTime& value) {
    if (hour == 24 && min == 0 && sec == 0) {
        value = 1;
        return true;
    }
    return TryEncodeTime(hour, min, sec, 0, value);
}

// A duration in the unit of its format's bracket, then each smaller unit down to the
// seconds, the leading one of at least two digits: 1.25 days is "30:00:00" in hours,
// "1800:00" in minutes, "108000" in seconds. The office suite rounds a duration to the
// nearest second where it cuts a time of day; the sign comes before it.
std::string ElapsedText(double days, NumberKind kind, const TFormatSettings& fs) {
    const double seconds = std::round(std::fabs(days) * 86400);
    const double unit = kind == NumberKind::ElapsedHours ? 3600 : kind == NumberKind::ElapsedMinutes ? 60 : 1;
    char leading[400];
    std::snprintf(leading, sizeof leading, "%s%02.0f", days < 0 && seconds > 0 ? "-" : "", std::floor(seconds / unit));
    std::string text = leading;
    for (double smaller = unit / 60; smaller >= 1; smaller /= 60) {
        const int part = static_cast<int>(std::fmod(std::floor(seconds / smaller), 60));
        text += fs.TimeSeparator;
        text += static_cast<char>('0' + part / 10);
        text += static_cast<char>('0' + part % 10);
    }
    return text;
}

}  // namespace

void Damaged(const std::string& what) { throw Exception("The workbook is damaged: " + what + "."); }

std::string NumberText(double value, NumberKind kind, const TFormatSettings& fs) {
    switch (kind) {
    case NumberKind::Date: return DateToStr(value, fs);
    case NumberKind::Time: return TimeToStr(value, fs);
    case NumberKind::DateTime: return DateTimeToStr(value, fs);
    case NumberKind::ElapsedHours:
    case NumberKind::ElapsedMinutes:
    case NumberKind::ElapsedSeconds: return ElapsedText(value, kind, fs);
    case NumberKind::Number: break;
    }
    return FloatToStr(value, fs);
}

std::string SerialText(double serial, NumberKind kind, bool date1904, const TFormatSettings& fs) {
    const bool dayCount = kind == NumberKind::Date || kind == NumberKind::Time || kind == NumberKind::DateTime;
    return NumberText(dayCount ? FromSerial(serial, date1904) : serial, kind, fs);
}

TDateTime ParseIsoDateTime(std::string_view text) {
    bool hasDate = text.size() >= 10 && text[4] == '-';
    std::size_t timeAt = hasDate ? 11 : 0;
    bool hasTime = text.size() >= timeAt + 8;
    TDateTime date = 0, time = 0;
    if ((hasDate && !TryEncodeDate(IsoField(text, 0, 4), IsoField(text, 5, 2), IsoField(text, 8, 2), date)) ||
        (hasTime && !TryEncodeIsoTime(IsoField(text, timeAt, 2), IsoField(text, timeAt + 3, 2),
                                      IsoField(text, timeAt + 6, 2), time)) ||
        (!hasDate && !hasTime))
        Damaged("a date cell holds \"" + std::string(text) + "\"");
    return date + time;
}

void ReadWorkbookSheet(const std::string& path, const TFormatSettings& fs, SheetChoice which, const RowSink& sink) {
    if (KnownKindOf(path) == WorkbookKind::Xlsx)
        ReadXlsxSheet(path, fs, which, sink);
    else
        ReadXlsSheet(path, fs, which, sink);
}

std::string ConvertWorkbookToCsv(const std::string& workbookPath, const std::string& csvPath,
                                 const TFormatSettings& fs) {
    std::error_code ignored;
    if (std::filesystem::weakly_canonical(workbookPath, ignored) == std::filesystem::weakly_canonical(csvPath, ignored))
        return "The CSV file " + csvPath + " would replace the workbook itself.";
    try {
        // Told before the CSV file is made, so that no file is left for a non-workbook.
        KnownKindOf(workbookPath);
        CsvFile csv(csvPath);
        ReadWorkbookSheet(workbookPath, fs, SheetChoice::Active,
                          [&](const std::vector<std::string>& cells) { csv.WriteRow(cells); });
        csv.Commit();
        return "";
    } catch (const std::exception& e) {
        // A file already at `csvPath` stays as it was: it may be another job's data file.
        return e.what();
    }
}

}  // namespace kv::office
