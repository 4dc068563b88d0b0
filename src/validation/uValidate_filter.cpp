// The client-side filter of a field query by the field's filter columns: each entry
// names a column (with an operator prefix such as "ldscontains_") and the type letter
// of its value, whose value is the row's value of that column's name.
//
//   "ldscontains_custname=c" + custname "Abc" ──▶ custname like '%abc%'
//   "ldsin_code=c" + code "'A','B'"            ──▶ code in ('A','B')
//   conditions joined by " and " ──▶ the rows of the open result that meet all of them
//
// The filter works on the rows already read, never on the SQL text, so a value cannot
// change the statement.
#include "platform/db/Connection.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "validation/uValidate.h"
#include "validation/uValidate_dataset.h"

namespace kv {

using namespace validate;

namespace {

// One condition: column, operator ("=", ">=", "<=", ">", "<", "like", "in") and the
// value or, for "in", the values, without their quotes.
struct Condition {
    std::string column, op, type;
    std::vector<std::string> values;
};

std::string Unquoted(const std::string& text) {
    const std::string t = Trim(text);
    if (t.size() >= 2 && t.front() == '\'' && t.back() == '\'')
        return StringReplace(t.substr(1, t.size() - 2), "''", "'", rfReplaceAll);
    return t;
}

// The items of a list of values such as 'A','B' (a comma inside quotes belongs to its item).
std::vector<std::string> ListItems(const std::string& list) {
    std::vector<std::string> items;
    std::string item;
    bool quoted = false;
    for (char c : list) {
        if (c == '\'') quoted = !quoted;
        if (c == ',' && !quoted) {
            items.push_back(Unquoted(item));
            item.clear();
        } else {
            item += c;
        }
    }
    items.push_back(Unquoted(item));
    return items;
}

bool Like(const std::string& text, const std::string& pattern) {
    if (pattern.empty()) return text.empty();
    if (pattern[0] == '%') {
        for (std::size_t at = 0; at <= text.size(); ++at)
            if (Like(text.substr(at), pattern.substr(1))) return true;
        return false;
    }
    return !text.empty() && text[0] == pattern[0] && Like(text.substr(1), pattern.substr(1));
}

// -1, 0 or 1 as the column's value stands to the condition's; numbers and dates compare
// as such, other values as texts.
int Compare(const db::Column& column, const std::string& raw, const std::string& value, const std::string& type,
            const TFormatSettings& fs) {
    if (type == "n") {
        double a = 0, b = 0;
        TryStrToFloat(raw, a, TFormatSettings{});
        if (!TryStrToFloat(value, b, fs)) throw EConvertError("'" + value + "' is not a valid floating point value");
        return a < b ? -1 : a > b ? 1 : 0;
    }
    if (type == "d" && (column.type == db::ColumnType::Date || column.type == db::ColumnType::DateTime)) {
        const db::DateTime d = db::ParseIso(raw);
        const TDateTime a = EncodeDate(d.year, d.month, d.day) + EncodeTime(d.hour, d.minute, d.second, 0);
        const TDateTime b = StrToDateTime(value, fs);
        return a < b ? -1 : a > b ? 1 : 0;
    }
    return raw.compare(value) < 0 ? -1 : raw.compare(value) > 0 ? 1 : 0;
}

bool Meets(const Condition& c, const db::Column& column, const std::string& raw, const TFormatSettings& fs) {
    if (c.op == "like") return Like(raw, c.values[0]);
    if (c.op == "in") {
        for (const std::string& v : c.values)
            if (Compare(column, raw, v, c.type, fs) == 0) return true;
        return false;
    }
    const int order = Compare(column, raw, c.values[0], c.type, fs);
    if (c.op == ">=") return order >= 0;
    if (c.op == "<=") return order <= 0;
    if (c.op == ">") return order > 0;
    if (c.op == "<") return order < 0;
    return order == 0;
}

}  // namespace

void TValidate::SplitLDSKey(const std::string& name, std::string& op, std::string& column) {
    column = name;
    op = "=";
    const TStringList& keys = gf().LDSKeys;
    for (int i = 0; i < keys.Count(); ++i) {
        const std::string prefix = keys.Names(i);
        if (!prefix.empty() && LowerCase(name.substr(0, prefix.size())) == LowerCase(prefix)) {
            op = keys.ValueFromIndex(i);
            column = name.substr(prefix.size());
            return;
        }
    }
}

void TValidate::ApplyFilterCols(pFld f, TXDS* Q, int RowNo) {
    TGeneralFunctions& g = gf();
    std::vector<Condition> conditions;
    std::string filter;
    for (int i = 0; i < f->FilterCols.Count(); ++i) {
        const std::string type = LowerCase(f->FilterCols.ValueFromIndex(i));
        std::string op, column, v;
        SplitLDSKey(f->FilterCols.Names(i), op, column);
        GetValue(column, RowNo, v);
        if (op == "c_like")
            v = LowerCase("%" + v + "%");
        else if (op == "s_like")
            v = LowerCase(v) + "%";
        else if (op == "e_like")
            v = LowerCase("%" + v);
        else if (op == "lower")
            v = LowerCase(v);
        else if (op == "upper")
            v = UpperCase(v);
        const bool in = Trim(op) == "in";
        if (op.find("like") != std::string::npos)
            op = " like ";
        else if (op == "lower" || op == "upper")
            op = "=";
        Condition c{column, Trim(op), type, {}};
        if (in) {
            c.values = ListItems(v);
            v = "(" + v + ")";
        } else if (type == "n") {
            if (v.empty()) v = "0";
            c.values = {v};
        } else {
            if (type == "d" && v.empty()) v = g.DummyDate;
            c.values = {v};
            v = QuotedStr(v);
        }
        conditions.push_back(std::move(c));
        filter += (filter.empty() ? "" : " and ") + column + op + v;
    }
    Trace("Filter : " + filter);
    db::Query& rows = Q->Q();
    rows.SetFilter(nullptr);
    if (conditions.empty()) return;
    for (const Condition& c : conditions)
        if (rows.FieldIndex(c.column) < 0) throw db::Error("Field '" + c.column + "' not found");
    const TFormatSettings fs = g.FormatSettings;
    rows.SetFilter([&rows, conditions, fs](const std::vector<std::optional<std::string>>& row) {
        for (const Condition& c : conditions) {
            const int at = rows.FieldIndex(c.column);
            if (!Meets(c, rows.Field(at), row[at].value_or(""), fs)) return false;
        }
        return true;
    });
}

}  // namespace kv
