// Record ids: how the master-detail maps read the primary key, where a new one comes from (the session's own counter, else the
// connection's slot), and the record-id lists kept by the structure definition and
// by the data store. A line's id is read as the run of digits from its column on,
// not from fixed columns: an id of a site above 999 has 16 digits or more and
// pushes the table name to the right (a table name begins with a letter, so it
// never extends the run).
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "transaction/uStructDef.h"

namespace kv {

namespace {

constexpr int kRecordIdWidth = 15;

// The number's digits and blanks after them up to `width`.
void AppendBlankPadded(std::string& line, std::int64_t number, std::size_t width) {
    const TDigits digits(number);
    const std::string_view text = digits.View();
    line.append(text);
    if (text.size() < width) line.append(width - text.size(), ' ');
}

}  // namespace

std::string RecordIdLine(int FrameNo, int RowNo, TRecordId RecordId, const std::string& Table) {
    std::string line;
    line.reserve(3 + 5 + kRecordIdWidth + Table.size());
    AppendBlankPadded(line, FrameNo, 3);
    AppendBlankPadded(line, RowNo, 5);
    AppendBlankPadded(line, RecordId, kRecordIdWidth);
    line += Table;
    return line;
}

bool ReadRecordIdLine(const std::string& line, TRecordIdEntry& entry) {
    if (line.size() < 9) return false;
    std::size_t idEnd = line[8] == '-' ? 9 : 8;
    while (idEnd < line.size() && line[idEnd] >= '0' && line[idEnd] <= '9') ++idEnd;
    std::int64_t id = 0;
    if (!TryStrToInt(Trim(line.substr(0, 3)), entry.FrameNo) || !TryStrToInt(Trim(line.substr(3, 5)), entry.RowNo) ||
        !TryStrToInt64(line.substr(8, idEnd - 8), id))
        return false;
    entry.RecordId = id;
    entry.Table = Trim(line.substr(idEnd));
    return true;
}

TRecordId RecordIdOf(const TStringList& list, int FrameNo, int RowNo) {
    TRecordIdEntry e;
    for (const std::string& line : list.Items())
        if (ReadRecordIdLine(line, e) && e.FrameNo == FrameNo && e.RowNo == RowNo) return e.RecordId;
    return 0;
}

TRecordId TStructSession::NewRecordId(const std::string& Transid) const {
    if (GenId) return GenId();
    if (!Connection || !Connection->GenId)
        throw Exception("No record ids for " + Transid + ": the session has no connection slot");
    return Connection->GenId();
}

bool MapCounterOrKey(const std::string& FieldName, bool NewTrans, const std::string& CompanyName,
                     const std::string& PrimaryTable, TRecordId PrimaryTableId, TFieldData& d) {
    d = TFieldData{};
    const std::string name = LowerCase(FieldName);
    if (name == "__autoinc" || name == "__autodec")
        d.Value = name == "__autoinc" ? "1" : "-1";
    else if (name == LowerCase(PrimaryTable) + "id")
        d.Value = IntToStr(PrimaryTableId), d.table = CompanyName + PrimaryTable;
    else
        return false;
    // A new transaction has posted nothing yet: the maps take back nothing.
    d.OldValue = NewTrans ? "0" : d.Value;
    d.datatype = "n";
    return true;
}

}  // namespace kv
