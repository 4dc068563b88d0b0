/*
 * Collects names, values and type letters into an ordered column list and turns it into statement
 * text, parameter lists or a row of values. Append or Edit empties the list and picks the table's
 * remembered name order; the Submit calls then fill the list through LowerName and Put. The output
 * methods leave the columns in place, so one filling can be written in several forms. Columns
 * compare names by pointer, which works because each lower-cased name is stored once and outlives
 * ClearEdit.
 */
#include "session/uXDSEdit.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"

namespace kv {

TXDSEdit::TXDSEdit(TGeneralFunctions& gfun, std::string dbtype) : gf(gfun), fDbType(std::move(dbtype)) {}

void TXDSEdit::ClearEdit() {
    fColumns.clear();
    fNextName = 0;
    fEditing = false;
    fUpdatetable.clear();
    fUpdatecondition.clear();
}

// Must come before the Submit calls, since it drops columns already submitted. `table` must not be
// the reference GetTable returns: ClearEdit empties that string before it is read here.
void TXDSEdit::Append(const std::string& table) {
    ClearEdit();
    fNameOrder = &fNameOrders[table];
    fInserting = true;
    fUpdatetable = table;
}

void TXDSEdit::Edit(const std::string& table, const std::string& where) {
    ClearEdit();
    fNameOrder = &fNameOrders[table];
    fEditing = true;
    fInserting = false;
    fUpdatetable = table;
    // Kept without the word "where", which the statement builders add.
    fUpdatecondition = where;
}

namespace {

// 'n', 'd', or 't' for every other type letter.
char TypeOf(const std::string& DataType) {
    // A longer type text counts as 't' whatever it says: "N" gives 'n', but "Date" gives 't'.
    if (DataType.size() != 1) return 't';
    const char type = static_cast<char>(std::tolower(static_cast<unsigned char>(DataType[0])));
    return type == 'n' || type == 'd' ? type : 't';
}

}  // namespace

// If the table's last statement submitted ID and Name, the same two names now cost two comparisons
// and no lookup. ID followed by Date differs at the second place, so the order is cut to ID and
// Date is appended.
const std::string& TXDSEdit::LowerName(const std::string& FieldName) {
    std::vector<const LowerNameEntry*>& order = *fNameOrder;
    if (fNextName < order.size()) {
        const LowerNameEntry& expected = *order[fNextName];
        if (expected.first == FieldName) {
            ++fNextName;
            return *expected.second;
        }
        // Cutting the rest keeps the order's size equal to fNextName, so the push_back below lands
        // at the current position.
        order.resize(fNextName);
    }
    // Lookup is by exact spelling: Name and NAME get separate entries here, but both point to the
    // same string in fNames.
    auto found = fLowerNames.find(FieldName);
    if (found == fLowerNames.end())
        found = fLowerNames.emplace(FieldName, &*fNames.insert(LowerCase(FieldName)).first).first;
    order.push_back(&*found);
    ++fNextName;
    return *found->second;
}

void TXDSEdit::Submit(const std::string& FieldName, std::string FieldValue, const std::string& DataType) {
    // A value that fails is left as it came, for the message.
    Column c{&LowerName(FieldName), std::move(FieldValue), TypeOf(DataType)};
    // An empty number skips the check and is written as 0 later. ValueText puts numbers into the
    // statement without quotes, so one that does not read as a number must not get past here.
    if (c.type == 'n' && !c.value.empty() && !gf.TrySqlNumber(c.value, c.value))
        throw EConvertError("Field " + FieldName + ": '" + c.value + "' is not a valid number");
    if (c.type == 'd' && !c.value.empty()) {
        TDateTime dt = 0;
        if (!TryStrToDateTime(c.value, dt, gf.FormatSettings))
            throw EConvertError("Field " + FieldName + ": '" + c.value + "' is not a valid date");
        c.value = gf.ConvertToDBDateTime(fDbType, dt);
    }
    Put(std::move(c));
}

void TXDSEdit::SubmitSame(const std::string& FieldName, const std::string& SubmittedName) {
    // A known spelling is not enough, because fLowerNames also keeps names from earlier
    // statements; a current column must hold the name too.
    const auto submitted = fLowerNames.find(SubmittedName);
    if (submitted != fLowerNames.end())
        for (const Column& c : fColumns)
            if (c.name == submitted->second) {
                // The source column must keep its value, and Put may grow fColumns and move the
                // element `c` refers to, so a copy is taken first.
                Column same = c;
                same.name = &LowerName(FieldName);
                Put(std::move(same));
                return;
            }
    throw Exception("Column " + SubmittedName + " was not submitted before " + FieldName);
}

void TXDSEdit::SubmitInteger(const std::string& FieldName, long long value) {
    Put(Column{&LowerName(FieldName), std::to_string(value), 'n'});
}

// The type has to be 't': InsertRow tests for 'n' before it looks at the null flag and would write
// 0.
void TXDSEdit::SubmitNull(const std::string& FieldName) { Put(Column{&LowerName(FieldName), "", 't', true}); }

// A repeated name keeps its first place and takes the later content: a=1, b=2, a=3 leaves a=3,
// b=2.
void TXDSEdit::Put(Column&& c) {
    for (Column& existing : fColumns)
        if (existing.name == c.name) {
            existing = std::move(c);
            return;
        }
    fColumns.push_back(std::move(c));
}

std::string TXDSEdit::ValueText(const Column& c, bool forInsert) const {
    if (c.null || (c.type == 'd' && c.value.empty())) return "null";
    if (c.type == 'n') return c.value.empty() ? "0" : c.value;
    if (c.value.empty()) return forInsert ? "null" : gf.MsSql_Unicode_Char + "''";
    return Literal(TSqlValue{c.type, false, c.value});
}

std::string TXDSEdit::Literal(const TSqlValue& value) const {
    if (value.Null) return "null";
    if (value.Kind == 'n') return value.Text;
    // Only the placeholder's name is replaced, so quotes around it in the date expression stay and
    // enclose the value.
    if (value.Kind == 'd') return gf.FindAndReplace(gf.DbDateString, ":value", value.Text);
    return gf.SqlTextLiteral(fDbType, value.Text);
}

namespace {

// Items are comma-separated once the name list holds one.
void AddTo(std::string& names, std::string& values, const std::string& name, const std::string& value) {
    const char* comma = names.empty() ? "" : ",";
    names.append(comma).append(name);
    values.append(comma).append(value);
}

void AddTo(TXDSEdit::Lists& lists, const std::string& name, const std::string& value, const std::string& assignment) {
    // Must run before AddTo fills InsFields: that list is still empty for the first column, which
    // is how its assignment gets no leading comma.
    lists.UpdFields.append(lists.InsFields.empty() ? "" : ",").append(assignment);
    AddTo(lists.InsFields, lists.InsValues, name, value);
}

}  // namespace

std::string TXDSEdit::Condition() const {
    std::string condition;
    for (const Column& c : fColumns)
        condition += (condition.empty() ? "" : " AND ") + *c.name + " = " + ValueText(c, false);
    return condition;
}

TXDSEdit::Lists TXDSEdit::LiteralLists() const {
    Lists lists;
    for (const Column& c : fColumns) AddTo(lists, *c.name, ValueText(c, true), *c.name + "=" + ValueText(c, false));
    return lists;
}

// With a number a=5 and an empty text b, the lists are "a,b", ":a,null" and "a= :a,b=null", and
// only a goes to `params`.
TXDSEdit::Lists TXDSEdit::ParamLists(db::Params& params) const {
    Lists lists;
    for (const Column& c : fColumns) {
        const std::string& name = *c.name;
        const std::string marker = ":" + name;
        if (c.null) {
            AddTo(lists, name, "null", name + "=null");
        } else if (c.type == 'n') {
            params.Set(name, db::Value::Number(c.value.empty() ? "0" : c.value));
            AddTo(lists, name, marker, name + "= " + marker);
        } else if (c.value.empty()) {
            AddTo(lists, name, "null", name + "=null");
        } else {
            params.Set(name, db::Value::Text(c.value));
            // The quotes are replaced along with the placeholder, because a marker inside a quoted
            // literal would be plain text and not a parameter.
            const std::string value = c.type == 'd' ? gf.FindAndReplace(gf.DbDateString, "':value'", marker) : marker;
            AddTo(lists, name, value, name + "=" + value);
        }
    }
    return lists;
}

std::string TXDSEdit::GenerateInsertQuery(const std::string& TableName) const {
    if (fInserting) return InsertText(InsertRow(TableName));
    const Lists lists = LiteralLists();
    return "update " + TableName + " set " + lists.UpdFields +
           (fUpdatecondition.empty() ? "" : " where " + fUpdatecondition);
}

const std::shared_ptr<const std::string>& TXDSEdit::InsertHead(const std::string& TableName) const {
    // The stored names are compared by pointer and in order, so the same columns submitted in
    // another order make a new head.
    Head& head = fHeads[TableName];
    const bool same = head.text && head.names.size() == fColumns.size() &&
                      std::equal(head.names.begin(), head.names.end(), fColumns.begin(),
                                 [](const std::string* name, const Column& c) { return name == c.name; });
    if (same) return head.text;
    head.names.clear();
    std::string text = "insert into " + TableName + " (";
    for (const Column& c : fColumns) {
        text.append(head.names.empty() ? "" : ",").append(*c.name);
        head.names.push_back(c.name);
    }
    // A new string is made rather than the old one changed, since rows built earlier may still
    // share the old head.
    head.text = std::make_shared<const std::string>(text + ") values ");
    return head.text;
}

TInsertRow TXDSEdit::InsertRow(const std::string& TableName) const {
    TInsertRow row{InsertHead(TableName), {}};
    row.Values.reserve(fColumns.size());
    for (const Column& c : fColumns) {
        // An empty number is 0; an empty date or text is null, as in every insert. Each
        // value is written where it stays.
        TSqlValue& value = row.Values.emplace_back();
        if (c.type == 'n') {
            value.Kind = 'n';
            value.Text = c.value.empty() ? std::string_view("0") : std::string_view(c.value);
        } else if (c.null || c.value.empty()) {
            value.Null = true;
        } else {
            value.Kind = c.type;
            value.Text = c.value;
        }
    }
    return row;
}

std::string TXDSEdit::InsertText(const TInsertRow& row) const {
    std::string values;
    for (const TSqlValue& value : row.Values) values.append(values.empty() ? "" : ",").append(Literal(value));
    return *row.Head + "(" + values + ");";
}

// `edit` supplies the date expression and the quoting; its submitted columns are not read, so it
// may already hold another statement.
std::vector<std::string> TSaveStatements::Texts(const TXDSEdit& edit) const {
    std::vector<std::string> texts;
    for (const TStatement& statement : fItems) {
        const TInsertRow* row = std::get_if<TInsertRow>(&statement);
        texts.push_back(row ? edit.InsertText(*row) : std::get<std::string>(statement));
    }
    return texts;
}

}  // namespace kv
