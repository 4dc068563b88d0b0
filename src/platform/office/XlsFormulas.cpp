#include "platform/office/XlsFormulas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string_view>
#include <tuple>

#include "platform/office/BiffRecords.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exception.h"

namespace kv::office {

namespace {

constexpr std::uint16_t kBof = 0x0809, kEof = 0x000A, kXf = 0x00E0, kFormat = 0x041E, kDateMode = 0x0022,
                        kBoundSheet = 0x0085, kFormula = 0x0006, kString = 0x0207, kContinue = 0x003C,
                        kArray = 0x0221, kSharedFormula = 0x04BC, kTable = 0x0236;
constexpr std::uint16_t kBiff8 = 0x0600;
constexpr std::size_t kFormulaFixedPart = 20;

// A broken record; the caller turns the reason into the workbook's error.
[[noreturn]] void Broken(const std::string& why) { throw Exception(why); }

std::string CellName(std::uint32_t row, std::uint16_t column) {
    return "R" + std::to_string(row + 1) + "C" + std::to_string(column + 1);
}

// Characters of a BIFF8 string: one byte each (the first 256 code points) or UTF-16LE.
void AppendChars(std::string& out, std::string_view bytes, bool wide) {
    if (!wide) {
        for (unsigned char c : bytes) AppendUtf8(out, c);
        return;
    }
    for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) {
        char32_t code = U16(bytes, at);
        if (code >= 0xD800 && code < 0xDC00 && at + 3 < bytes.size()) {
            const char32_t low = U16(bytes, at + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                at += 2;
            }
        }
        AppendUtf8(out, code);
    }
}

// A string of `count` characters at `at` of a record: a flags byte (bit 0: two bytes a
// character), then the characters.
std::string RecordString(std::string_view body, std::size_t at, std::size_t count, const char* record) {
    if (at >= body.size()) Broken(std::string("a ") + record + " record is truncated");
    const bool wide = body[at] & 1;
    const std::size_t bytes = count * (wide ? 2 : 1);
    if (at + 1 + bytes > body.size()) Broken(std::string("a ") + record + " record is truncated");
    std::string text;
    AppendChars(text, body.substr(at + 1, bytes), wide);
    return text;
}

std::string ErrorText(unsigned code) {
    switch (code) {
    case 0x00: return "#NULL!";
    case 0x07: return "#DIV/0!";
    case 0x0F: return "#VALUE!";
    case 0x17: return "#REF!";
    case 0x1D: return "#NAME?";
    case 0x24: return "#NUM!";
    case 0x2A: return "#N/A";
    default: return "";
    }
}

struct Sheet {
    std::uint32_t offset;
    std::string name;
};

}  // namespace

// The walk of the globals and of the chosen sheet's substream.
class FormulaWalk {
public:
    FormulaWalk(const std::string& path, XlsFormulaResults& out) : fFile(path), fRecords(fFile, WorkbookStream(fFile)), fOut(out) {}

    // False for a workbook of another version than BIFF8.
    bool ReadGlobals() {
        if (!fRecords.Next() || fRecords.Type() != kBof) Broken("its workbook stream does not begin with a BOF record");
        if (fRecords.Body().size() < 2 || U16(fRecords.Body(), 0) != kBiff8) return false;
        while (fRecords.Next() && fRecords.Type() != kEof) {
            const std::string_view body = fRecords.Body();
            switch (fRecords.Type()) {
            case kXf:
                if (body.size() < 4) Broken("an XF record is truncated");
                fXfFormats.push_back(U16(body, 2));
                break;
            case kFormat:
                if (body.size() < 4) Broken("a FORMAT record is truncated");
                fFormatKinds[U16(body, 0)] = FormatCodeKind(RecordString(body, 4, U16(body, 2), "FORMAT"));
                break;
            case kDateMode:
                if (body.size() < 2) Broken("a DATEMODE record is truncated");
                fOut.fDate1904 = U16(body, 0) == 1;
                break;
            case kBoundSheet:
                if (body.size() < 8) Broken("a BOUNDSHEET record is truncated");
                fSheets.push_back({U32(body, 0), RecordString(body, 7, static_cast<unsigned char>(body[6]), "BOUNDSHEET")});
                break;
            }
        }
        return true;
    }

    const Sheet& Choose(unsigned index, unsigned count, const std::string& name) const {
        if (fSheets.size() == count && index < count) return fSheets[index];
        for (const Sheet& sheet : fSheets)
            if (sheet.name == name) return sheet;
        Broken("its workbook stream lists no sheet named \"" + name + "\"");
    }

    // The sheet's substream up to its EOF; the BOF … EOF of a chart within it is passed over.
    void ReadSheet(const Sheet& sheet) {
        fRecords.Seek(sheet.offset);
        if (!fRecords.Next() || fRecords.Type() != kBof)
            Broken("the sheet \"" + sheet.name + "\" does not begin with a BOF record");
        int depth = 1;
        while (depth > 0) {
            if (!fRecords.Next()) Broken("the sheet \"" + sheet.name + "\" has no EOF record");
            const std::uint16_t type = fRecords.Type();
            if (type == kBof) ++depth;
            if (type == kEof) --depth;
            if (type == kFormula && depth == 1) ReadFormula();
        }
    }

private:
    void ReadFormula() {
        const std::string_view body = fRecords.Body();
        if (body.size() < kFormulaFixedPart)
            Broken("a FORMULA record is shorter than its fixed part (" + std::to_string(body.size()) + " bytes)");
        XlsFormulaResults::Result result{U16(body, 0), U16(body, 2), XlsFormulaResults::Kind::Number,
                                         NumberKind::Number, 0, 0, 0};
        const std::uint16_t xf = U16(body, 4);
        if (U16(body, 12) != 0xFFFF) {
            std::memcpy(&result.number, body.data() + 6, sizeof result.number);
            if (!std::isfinite(result.number))
                Broken("the formula in " + CellName(result.row, result.column) + " gives no valid number");
            result.shown = KindOfXf(xf);
        } else {
            const unsigned code = static_cast<unsigned char>(body[8]);
            switch (static_cast<unsigned char>(body[6])) {
            case 0: ReadString(result); break;
            case 1: result.kind = XlsFormulaResults::Kind::Boolean, result.number = code; break;
            case 2:
                if (ErrorText(code).empty())
                    Broken("the formula in " + CellName(result.row, result.column) + " gives the unknown error " +
                           std::to_string(code));
                result.kind = XlsFormulaResults::Kind::Error, result.number = code;
                break;
            case 3: result.kind = XlsFormulaResults::Kind::Empty; break;
            default:
                Broken("the formula in " + CellName(result.row, result.column) + " gives a result of unknown type " +
                       std::to_string(static_cast<unsigned char>(body[6])));
            }
        }
        fOut.fResults.push_back(result);
    }

    // The text result in the STRING record after the formula (its ARRAY, SHRFMLA or TABLE
    // record may stand between), continued in CONTINUE records that each begin with the
    // flags byte of their characters.
    void ReadString(XlsFormulaResults::Result& result) {
        const std::string cell = CellName(result.row, result.column);
        do {
            if (!fRecords.Next()) Broken("the text result of the formula in " + cell + " is missing");
        } while (fRecords.Type() == kArray || fRecords.Type() == kSharedFormula || fRecords.Type() == kTable);
        if (fRecords.Type() != kString) Broken("the text result of the formula in " + cell + " is missing");
        std::string_view piece = fRecords.Body();
        if (piece.size() < 3) Broken("the STRING record of the formula in " + cell + " is truncated");
        const std::size_t length = U16(piece, 0);
        piece.remove_prefix(2);
        result.kind = XlsFormulaResults::Kind::Text;
        result.textAt = static_cast<std::uint32_t>(fOut.fTexts.size());
        for (std::size_t left = length;;) {
            const bool wide = piece[0] & 1;
            const std::string_view chars = piece.substr(1);
            const std::size_t unit = wide ? 2 : 1, count = std::min(left, chars.size() / unit);
            if (chars.size() != count * unit)
                Broken("the STRING record of the formula in " + cell + " is not as long as its text");
            AppendChars(fOut.fTexts, chars, wide);
            left -= count;
            if (left == 0) break;
            if (!fRecords.Next() || fRecords.Type() != kContinue)
                Broken("the text result of the formula in " + cell + " is cut short: " +
                       std::to_string(length - left) + " of its " + std::to_string(length) +
                       " characters are there and no CONTINUE record follows");
            piece = fRecords.Body();
            if (piece.empty()) Broken("the text result of the formula in " + cell + " has an empty CONTINUE record");
        }
        result.textLength = static_cast<std::uint32_t>(fOut.fTexts.size() - result.textAt);
    }

    NumberKind KindOfXf(std::uint16_t xf) const {
        if (xf >= fXfFormats.size()) return NumberKind::Number;
        const std::uint16_t format = fXfFormats[xf];
        const auto custom = fFormatKinds.find(format);
        return custom != fFormatKinds.end() ? custom->second : BuiltInKind(format);
    }

    CompoundFile fFile;
    BiffRecords fRecords;
    XlsFormulaResults& fOut;
    std::vector<std::uint16_t> fXfFormats;
    std::map<std::uint16_t, NumberKind> fFormatKinds;
    std::vector<Sheet> fSheets;
};

XlsFormulaResults XlsFormulaResults::Read(const std::string& path, unsigned index, unsigned count,
                                          const std::string& name) {
    XlsFormulaResults results;
    try {
        FormulaWalk walk(path, results);
        if (!walk.ReadGlobals()) return results;
        walk.ReadSheet(walk.Choose(index, count, name));
    } catch (const Exception& e) {
        Damaged(e.Message());
    }
    auto byCell = [](const Result& a, const Result& b) { return std::tie(a.row, a.column) < std::tie(b.row, b.column); };
    std::stable_sort(results.fResults.begin(), results.fResults.end(), byCell);
    for (const Result& result : results.fResults)
        if (result.kind != Kind::Empty && (result.kind != Kind::Text || result.textLength > 0)) {
            results.fRows = std::max(results.fRows, result.row + 1);
            results.fColumns = std::max<std::uint16_t>(results.fColumns, result.column + 1);
        }
    return results;
}

const XlsFormulaResults::Result* XlsFormulaResults::Find(std::uint32_t row, std::uint16_t column) const {
    auto at = std::lower_bound(fResults.begin(), fResults.end(), std::make_pair(row, column),
                               [](const Result& r, const std::pair<std::uint32_t, std::uint16_t>& cell) {
                                   return std::tie(r.row, r.column) < std::tie(cell.first, cell.second);
                               });
    return at != fResults.end() && at->row == row && at->column == column ? &*at : nullptr;
}

bool XlsFormulaResults::Has(std::uint32_t row, std::uint16_t column) const { return Find(row, column) != nullptr; }

std::string XlsFormulaResults::Text(std::uint32_t row, std::uint16_t column, const TFormatSettings& fs) const {
    const Result* result = Find(row, column);
    if (!result) return "";
    switch (result->kind) {
    case Kind::Number:
        return NumberText(result->shown == NumberKind::Number ? result->number : FromSerial(result->number, fDate1904),
                          result->shown, fs);
    case Kind::Text: return fTexts.substr(result->textAt, result->textLength);
    case Kind::Boolean: return result->number != 0 ? "TRUE" : "FALSE";
    case Kind::Error: return ErrorText(static_cast<unsigned>(result->number));
    case Kind::Empty: break;
    }
    return "";
}

}  // namespace kv::office
