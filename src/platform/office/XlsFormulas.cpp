#include "platform/office/XlsFormulas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string_view>

#include "platform/office/BiffRecords.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exception.h"

namespace kv::office {

namespace {

constexpr std::uint16_t kXf = 0x00E0, kFormat = 0x041E, kDateMode = 0x0022, kFormula = 0x0006, kString = 0x0207,
                        kContinue = 0x003C, kArray = 0x0221, kSharedFormula = 0x04BC, kTable = 0x0236,
                        kNumber = 0x0203, kRk = 0x027E, kMulRk = 0x00BD;
constexpr std::uint16_t kBiff8 = 0x0600;
constexpr std::size_t kFormulaFixedPart = 20, kNumberSize = 14, kRkSize = 10, kRkCellSize = 6;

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
        if (IsHighSurrogate(code) && at + 3 < bytes.size()) {
            const char32_t low = U16(bytes, at + 2);
            if (IsLowSurrogate(low)) {
                code = SurrogatePairCode(code, low);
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

// The number of an RK value: a 30-bit integer (bit 1) or the upper 30 bits of a double,
// divided by 100 where bit 0 is set.
double RkNumber(std::uint32_t rk) {
    double value = 0;
    if (rk & 2) {
        value = static_cast<std::int32_t>(rk) >> 2;
    } else {
        const std::uint64_t bits = static_cast<std::uint64_t>(rk & ~3u) << 32;
        std::memcpy(&value, &bits, sizeof value);
    }
    return rk & 1 ? value / 100 : value;
}

struct Sheet {
    std::uint32_t offset;
    std::string name;
};

}  // namespace

// The walk of the globals and of the chosen sheet's substream. Its errors are reasons
// without a prefix; XlsFormulaResults makes them the workbook's error.
class XlsFormulaResults::Walk {
public:
    explicit Walk(const std::string& path) : fFile(path), fRecords(fFile, WorkbookStream(fFile)) {}

    // False for a workbook of another version than BIFF8.
    bool ReadGlobals() {
        if (!fRecords.Next() || fRecords.Type() != kBiffBof)
            Broken("its workbook stream does not begin with a BOF record");
        if (fRecords.Body().size() < 2 || U16(fRecords.Body(), 0) != kBiff8) return false;
        std::vector<std::uint16_t> xfFormats;
        std::map<std::uint16_t, NumberKind> formatKinds;
        while (fRecords.Next() && fRecords.Type() != kBiffEof) {
            const std::string_view body = fRecords.Body();
            switch (fRecords.Type()) {
            case kXf:
                if (body.size() < 4) Broken("an XF record is truncated");
                xfFormats.push_back(U16(body, 2));
                break;
            case kFormat:
                if (body.size() < 4) Broken("a FORMAT record is truncated");
                formatKinds[U16(body, 0)] = FormatCodeKind(RecordString(body, 4, U16(body, 2), "FORMAT"));
                break;
            case kDateMode:
                if (body.size() < 2) Broken("a DATEMODE record is truncated");
                fDate1904 = U16(body, 0) == 1;
                break;
            case kBiffBoundSheet:
                if (body.size() < 8) Broken("a BOUNDSHEET record is truncated");
                fSheets.push_back(
                    {U32(body, 0), RecordString(body, 7, static_cast<unsigned char>(body[6]), "BOUNDSHEET")});
                break;
            }
        }
        for (const std::uint16_t format : xfFormats) {
            const auto custom = formatKinds.find(format);
            fXfKinds.push_back(custom != formatKinds.end() ? custom->second : BuiltInKind(format));
        }
        return true;
    }

    void Choose(unsigned index, unsigned count, const std::string& name) {
        if (fSheets.size() == count && index < count) {
            fSheet = fSheets[index];
            return;
        }
        for (const Sheet& sheet : fSheets)
            if (sheet.name == name) {
                fSheet = sheet;
                return;
            }
        Broken("its workbook stream lists no sheet named \"" + name + "\"");
    }

    void Rewind() {
        fRecords.Seek(fSheet.offset);
        if (!fRecords.Next() || fRecords.Type() != kBiffBof)
            Broken("the sheet \"" + fSheet.name + "\" does not begin with a BOF record");
        fDepth = 1;
        fMulRkAt = 0;
    }

    // The sheet's records up to its EOF; the BOF … EOF of a chart within it is passed over.
    // The cells of a MULRK record are handed over one by one while the walk stays on it.
    bool Next(Result& result) {
        for (;;) {
            if (fMulRkAt > 0 && NextOfMulRk(result)) return true;
            if (fDepth == 0) return false;
            if (!fRecords.Next()) Broken("the sheet \"" + fSheet.name + "\" has no EOF record");
            const std::uint16_t type = fRecords.Type();
            if (type == kBiffBof) ++fDepth;
            if (type == kBiffEof) --fDepth;
            if (fDepth != 1) continue;
            switch (type) {
            case kFormula: ReadFormula(result); return true;
            case kNumber:
                if (ReadNumber(result)) return true;
                break;
            case kRk:
                if (ReadRk(result)) return true;
                break;
            case kMulRk: StartMulRk(); break;
            }
        }
    }

    bool Date1904() const { return fDate1904; }

private:
    void ReadFormula(Result& result) {
        const std::string_view body = fRecords.Body();
        if (body.size() < kFormulaFixedPart)
            Broken("a FORMULA record is shorter than its fixed part (" + std::to_string(body.size()) + " bytes)");
        result = Result();
        result.row = U16(body, 0);
        result.column = U16(body, 2);
        const std::string cell = CellName(result.row, result.column);
        if (U16(body, 12) != 0xFFFF) {
            result.kind = Kind::Number;
            std::memcpy(&result.number, body.data() + 6, sizeof result.number);
            if (!std::isfinite(result.number)) Broken("the formula in " + cell + " gives no valid number");
            result.shown = KindOfXf(U16(body, 4));
            return;
        }
        const unsigned type = static_cast<unsigned char>(body[6]), code = static_cast<unsigned char>(body[8]);
        switch (type) {
        case 0: ReadString(result, cell); break;
        case 1: result.kind = Kind::Boolean, result.number = code; break;
        case 2:
            if (ErrorText(code).empty()) Broken("the formula in " + cell + " gives the unknown error " + std::to_string(code));
            result.kind = Kind::Error, result.number = code;
            break;
        case 3: result.kind = Kind::Empty; break;
        default: Broken("the formula in " + cell + " gives a result of unknown type " + std::to_string(type));
        }
    }

    // The text result in the STRING record after the formula (its ARRAY, SHRFMLA or TABLE
    // record may stand between), continued in CONTINUE records that each begin with the
    // flags byte of their characters.
    void ReadString(Result& result, const std::string& cell) {
        do {
            if (!fRecords.Next()) Broken("the text result of the formula in " + cell + " is missing");
        } while (fRecords.Type() == kArray || fRecords.Type() == kSharedFormula || fRecords.Type() == kTable);
        if (fRecords.Type() != kString) Broken("the text result of the formula in " + cell + " is missing");
        std::string_view piece = fRecords.Body();
        if (piece.size() < 3) Broken("the STRING record of the formula in " + cell + " is truncated");
        const std::size_t length = U16(piece, 0);
        piece.remove_prefix(2);
        result.kind = Kind::Text;
        for (std::size_t left = length;;) {
            const bool wide = piece[0] & 1;
            const std::string_view chars = piece.substr(1);
            const std::size_t unit = wide ? 2 : 1, count = std::min(left, chars.size() / unit);
            if (chars.size() != count * unit)
                Broken("the STRING record of the formula in " + cell + " is not as long as its text");
            AppendChars(result.text, chars, wide);
            left -= count;
            if (left == 0) break;
            if (!fRecords.Next() || fRecords.Type() != kContinue)
                Broken("the text result of the formula in " + cell + " is cut short: " + std::to_string(length - left) +
                       " of its " + std::to_string(length) + " characters are there and no CONTINUE record follows");
            piece = fRecords.Body();
            if (piece.empty()) Broken("the text result of the formula in " + cell + " has an empty CONTINUE record");
        }
    }

    // A plain number cell: a NUMBER record holds its double, an RK record its RK value.
    // The library reads these cells itself, so a record too short to hold one is left to
    // it rather than refuse the sheet.
    bool ReadNumber(Result& result) {
        const std::string_view body = fRecords.Body();
        if (body.size() < kNumberSize) return false;
        double number = 0;
        std::memcpy(&number, body.data() + 6, sizeof number);
        return PlainDate(U16(body, 0), U16(body, 2), U16(body, 4), number, result);
    }

    bool ReadRk(Result& result) {
        const std::string_view body = fRecords.Body();
        if (body.size() < kRkSize) return false;
        return PlainDate(U16(body, 0), U16(body, 2), U16(body, 4), RkNumber(U32(body, 6)), result);
    }

    // A MULRK record: row, first column, an XF and an RK value for each cell, last column.
    void StartMulRk() {
        const std::string_view body = fRecords.Body();
        if (body.size() >= 4 + kRkCellSize + 2 && (body.size() - 6) % kRkCellSize == 0) fMulRkAt = 4;
    }

    bool NextOfMulRk(Result& result) {
        const std::string_view body = fRecords.Body();
        while (fMulRkAt + kRkCellSize + 2 <= body.size()) {
            const std::size_t at = fMulRkAt;
            fMulRkAt += kRkCellSize;
            const auto column = static_cast<std::uint16_t>(U16(body, 2) + (at - 4) / kRkCellSize);
            if (PlainDate(U16(body, 0), column, U16(body, at), RkNumber(U32(body, at + 2)), result)) return true;
        }
        fMulRkAt = 0;
        return false;
    }

    // A plain number cell gives a result only where its format shows a date or a time.
    bool PlainDate(std::uint16_t row, std::uint16_t column, std::uint16_t xf, double number, Result& result) const {
        const NumberKind shown = KindOfXf(xf);
        if (shown == NumberKind::Number || !std::isfinite(number)) return false;
        result = Result();
        result.row = row;
        result.column = column;
        result.kind = Kind::Number;
        result.shown = shown;
        result.number = number;
        result.plain = true;
        return true;
    }

    NumberKind KindOfXf(std::uint16_t xf) const { return xf < fXfKinds.size() ? fXfKinds[xf] : NumberKind::Number; }

    CompoundFile fFile;
    BiffRecords fRecords;
    std::vector<NumberKind> fXfKinds;  // by XF
    bool fDate1904 = false;
    std::vector<Sheet> fSheets;
    Sheet fSheet{0, ""};
    int fDepth = 0;
    std::size_t fMulRkAt = 0;  // in the MULRK record the walk stands on: its next cell, or 0
};

namespace {

// Runs a step of the walk; a reason it raises is the workbook's error.
template <typename Step>
auto AsDamage(Step step) {
    try {
        return step();
    } catch (const Exception& e) {
        Damaged(e.Message());
    }
}

}  // namespace

XlsFormulaResults::XlsFormulaResults(const std::string& path, unsigned index, unsigned count, const std::string& name) {
    AsDamage([&] {
        auto walk = std::make_unique<Walk>(path);
        if (walk->ReadGlobals()) {
            walk->Choose(index, count, name);
            fWalk = std::move(walk);
        }
    });
}

XlsFormulaResults::~XlsFormulaResults() = default;

void XlsFormulaResults::Rewind() {
    if (fWalk) AsDamage([&] { fWalk->Rewind(); });
}

bool XlsFormulaResults::Next(Result& result) {
    return fWalk && AsDamage([&] { return fWalk->Next(result); });
}

std::string XlsFormulaResults::Text(const Result& result, const TFormatSettings& fs) const {
    switch (result.kind) {
    case Kind::Number: return SerialText(result.number, result.shown, fWalk->Date1904(), fs);
    case Kind::Text: return result.text;
    case Kind::Boolean: return result.number != 0 ? "TRUE" : "FALSE";
    case Kind::Error: return ErrorText(static_cast<unsigned>(result.number));
    case Kind::Empty: break;
    }
    return "";
}

}  // namespace kv::office
