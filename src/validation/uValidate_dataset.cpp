// The rows of a buffered dataset are read on its backend query, which shares the
// buffered copy's result; a change of a parameter closes the copy only, so the copy
// tells whether the rows in hand still answer the statement.
#include "validation/uValidate_dataset.h"

#include "platform/rtl/Text.h"
#include "transaction/uNumberColumn.h"

namespace kv::validate {

db::Query& Command(TXDS& ds) { return ds.buffered() ? *ds.CDS : ds.Q(); }

void MakeBuffered(TXDS& ds) {
    if (ds.buffered()) return;
    const std::string sql = ds.SqlText();
    ds.Setbuffered(true);
    if (ds.CDS->Sql().empty()) ds.CDS->SetSql(sql);
}

bool IsOpen(TXDS& ds) { return Command(ds).Active() && ds.Q().Active(); }

void SetCommandText(TXDS& ds, const std::string& sql) { Command(ds).SetSql(sql); }

int RecordCount(TXDS& ds) { return IsOpen(ds) ? ds.Q().RecordCount() : 0; }

std::string ColumnText(TXDS& ds, int column) {
    if (column < 0 || column >= ds.Q().FieldCount()) throw db::Error("Field index out of range");
    return ds.fieldbyname(ds.Q().Field(column).name)->value;
}

namespace {

template <typename Match>
bool Locate(TXDS& ds, Match match) {
    if (!IsOpen(ds)) return false;
    for (ds.first(); !ds.eof(); ds.next())
        if (match()) return true;
    ds.first();
    return false;
}

int ColumnIndex(TXDS& ds, const std::string& column) {
    const int index = ds.Q().FieldIndex(column);
    if (index < 0) throw db::Error("Field '" + column + "' not found");
    return index;
}

}  // namespace

// ColumnText row by row: the column that the given column's name leads to is looked up
// on the first row only (the name, not the position, picks it, as fieldbyname does).
bool LocateText(TXDS& ds, int column, const std::string& value) {
    int named = -1;
    return Locate(ds, [&] {
        db::Query& q = ds.Q();
        if (named < 0) {
            if (column < 0 || column >= q.FieldCount()) throw db::Error("Field index out of range");
            named = q.FieldIndex(q.Field(column).name);
        }
        return SameText(DisplayText(q.Field(named), q.FieldValue(named).value_or(""), ds.gf->FormatSettings), value);
    });
}

bool LocateText(TXDS& ds, const std::string& column, const std::string& value) {
    return IsOpen(ds) && LocateText(ds, ColumnIndex(ds, column), value);
}

bool LocateDigits(TXDS& ds, int column, const std::string& digits) {
    std::string rowDigits;
    return Locate(ds, [&] {
        const std::string text = ColumnText(ds, column);
        return PlainDecimalToStr(text, '.', rowDigits) && rowDigits == digits;
    });
}

bool LocateNumber(TXDS& ds, int column, double value, const TGeneralFunctions& gf) {
    if (column < 0 || column >= ds.Q().FieldCount()) throw db::Error("Field index out of range");
    return LocateNumber(ds, ds.Q().Field(column).name, value, gf);
}

bool LocateNumber(TXDS& ds, const std::string& column, double value, const TGeneralFunctions& gf) {
    if (!IsOpen(ds)) return false;
    if (gf.QueryLocate(ds, column, value)) return true;
    ds.first();
    return false;
}

bool CurrentRowHolds(TXDS& ds, int column, const std::string& value) {
    return IsOpen(ds) && !ds.eof() && SameText(ColumnText(ds, column), value);
}

bool IsNumberColumn(TXDS& ds, const std::string& column) {
    const db::ColumnType type = ds.Q().Field(ColumnIndex(ds, column)).type;
    return type == db::ColumnType::Integer || type == db::ColumnType::Float || type == db::ColumnType::Decimal;
}

}  // namespace kv::validate
