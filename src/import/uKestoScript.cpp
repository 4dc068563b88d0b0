#include "import/uKestoScript.h"

#include <algorithm>
#include <cctype>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"

namespace kv {

namespace {

// One CSV record: the statement quoted, so line ends and quotes inside it stay data.
std::string CsvRecord(const std::string& statement) {
    std::string record = "\"";
    for (char c : statement) {
        if (c == '"') record += '"';
        record += c;
    }
    return record + "\"\r\n";
}

constexpr int kRowsPerInsert = 1000;
// Rows of a work table are handed to the loader about this many bytes at a time: few
// enough COPY statements, and a worker holds little more than its queue of them.
constexpr std::size_t kBytesPerCopy = 256 * 1024;
constexpr std::string_view kInsertStart = "insert into ";
constexpr std::string_view kValues = ") values ";
constexpr std::string_view kDateMarker = "':value'";

struct TSplitInsert {
    std::string_view head;  // "insert into <table> (<columns>) values "
    std::string_view row;   // "(<values>)"
};

// True when the text is one parenthesised list of values and nothing else, as a plain
// lexer of the literals we write sees it: quoted texts with their quotes doubled, numbers,
// calls. Anything it does not know (comments, dollar or prefixed quotes, quoted names, a
// second statement) leaves the row standing alone, so joining never changes what runs.
bool IsClosedRow(std::string_view row) {
    if (row.empty() || row.front() != '(') return false;
    int depth = 0;
    for (std::size_t i = 0; i < row.size(); ++i) {
        const char c = row[i];
        const char next = i + 1 < row.size() ? row[i + 1] : '\0';
        if (c == '\'') {
            const char before = i > 0 ? row[i - 1] : '\0';
            if (std::isalnum(static_cast<unsigned char>(before)) || before == '_' || before == '&') return false;
            for (++i;; ++i) {
                if (i >= row.size()) return false;
                if (row[i] != '\'') continue;
                if (i + 1 < row.size() && row[i + 1] == '\'') ++i;
                else break;
            }
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (--depth == 0) return i + 1 == row.size();
        } else if (c == ';' || c == '$' || c == '"' || c == '\\' || (c == '-' && next == '-') ||
                   (c == '/' && next == '*')) {
            return false;
        }
    }
    return false;
}

// A character that could start a quoted text, a quoted name, a comment or a second
// statement. One test a character: a search for any of a set scans the set for each.
bool IsQuoteOrCommentChar(char c) {
    return c == '\'' || c == '"' || c == ';' || c == '-' || c == '/' || c == '$';
}

// "insert into <table> (<columns>) values " as GenerateInsertQuery writes it, with its
// only ") values " at the end and nothing quoted or commented.
bool IsPlainHead(std::string_view head) {
    return head.starts_with(kInsertStart) && head.ends_with(kValues) &&
           head.find(kValues) == head.size() - kValues.size() &&
           std::none_of(head.begin(), head.end(), IsQuoteOrCommentChar);
}

// A one-row insert as GenerateInsertQuery writes it, split before its row; nothing for
// any other statement.
std::optional<TSplitInsert> SplitInsertRow(std::string_view statement) {
    const std::size_t at = statement.find(kValues);
    if (at == std::string_view::npos) return std::nullopt;
    TSplitInsert split{statement.substr(0, at + kValues.size()), statement.substr(at + kValues.size())};
    if (!IsPlainHead(split.head)) return std::nullopt;
    if (split.row.ends_with(';')) split.row.remove_suffix(1);
    if (!IsClosedRow(split.row)) return std::nullopt;
    return split;
}

// "insert into <table> (<columns>) values " (checked by SplitInsertRow): its table and
// its column names.
std::string_view HeadTable(std::string_view head) {
    head.remove_prefix(kInsertStart.size());
    return head.substr(0, head.find(' '));
}

std::vector<std::string> HeadColumns(std::string_view head) {
    const std::size_t open = head.find('(');
    head = head.substr(open + 1, head.size() - kValues.size() - open - 1);
    std::vector<std::string> columns;
    for (;;) {
        const std::size_t comma = head.find(',');
        columns.push_back(Trim(std::string(head.substr(0, comma))));
        if (comma == std::string_view::npos) return columns;
        head.remove_prefix(comma + 1);
    }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the digits at `at`; false when there are none.
bool SkipDigits(std::string_view text, std::size_t& at) {
    const std::size_t start = at;
    while (at < text.size() && IsDigit(text[at])) ++at;
    return at > start;
}

// A number as the import writes it: [-]digits[.digits][e[+|-]digits].
bool SkipNumber(std::string_view text, std::size_t& at) {
    if (at < text.size() && text[at] == '-') ++at;
    if (!SkipDigits(text, at)) return false;
    if (at < text.size() && text[at] == '.' && (++at, !SkipDigits(text, at))) return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        if (!SkipDigits(text, at)) return false;
    }
    return true;
}

bool ReadNumber(std::string_view text, std::size_t& at, std::string& out) {
    const std::size_t start = at;
    if (!SkipNumber(text, at)) return false;
    out.assign(text.substr(start, at - start));
    return true;
}

bool IsNumberLiteral(std::string_view text) {
    std::size_t at = 0;
    return SkipNumber(text, at) && at == text.size();
}

// A quoted text with its quotes doubled, appended to `out` without them.
bool ReadQuoted(std::string_view text, std::size_t& at, std::string& out) {
    if (at >= text.size() || text[at] != '\'') return false;
    for (++at;;) {
        const std::size_t quote = text.find('\'', at);
        out.append(text.substr(at, quote - at));
        if (quote == std::string_view::npos) {
            at = text.size();
            return false;
        }
        at = quote + 1;
        if (at >= text.size() || text[at] != '\'') return true;
        out += '\'';
        ++at;
    }
}

// chr(<code>) of a character of the ASCII range other than NUL.
bool ReadChr(std::string_view text, std::size_t& at, std::string& out) {
    if (text.substr(at, 4) != "chr(") return false;
    std::size_t i = at + 4;
    const std::size_t digits = i;
    if (!SkipDigits(text, i) || i - digits > 3 || i >= text.size() || text[i] != ')') return false;
    const int code = std::stoi(std::string(text.substr(digits, i - digits)));
    if (code < 1 || code > 127) return false;
    out += static_cast<char>(code);
    at = i + 1;
    return true;
}

// A text literal: quoted pieces and chr() calls joined by "||".
bool ReadText(std::string_view text, std::size_t& at, std::string& out) {
    for (;;) {
        if (!ReadQuoted(text, at, out) && !ReadChr(text, at, out)) return false;
        if (text.substr(at, 2) != "||") return true;
        at += 2;
    }
}

// How COPY's text format writes the character, or null when it stands for itself.
const char* CopyEscape(char c) {
    switch (c) {
        case '\\': return "\\\\";
        case '\t': return "\\t";
        case '\n': return "\\n";
        case '\r': return "\\r";
        default: return nullptr;
    }
}

// The value as COPY's text format reads it back unchanged; the characters between
// escapes are copied a run at a time.
void AppendCopyField(std::string& line, const TKestoScript::TValue& value) {
    if (value.Null) {
        line += "\\N";
        return;
    }
    const std::string& text = value.Text;
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char* escape = CopyEscape(text[i]);
        if (!escape) continue;
        line.append(text, from, i - from).append(escape);
        from = i + 1;
    }
    line.append(text, from);
}

// The values as one COPY line without its end, a tab between them.
void AppendCopyFields(std::string& line, const std::vector<TKestoScript::TValue>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) line += '\t';
        AppendCopyField(line, values[i]);
    }
}

std::string ColumnName(std::size_t index) { return "c" + std::to_string(index + 1); }

}  // namespace

// A work table: its columns' kinds (fixed by its first row; a null column takes the
// target's type, as a text does), its rows not yet handed to the loader and how many
// rows it has.
struct TKestoScript::TWork {
    TWorkTable Table;
    std::string Target, Columns;
    std::vector<char> Kinds;
    std::string Pending;
    long long Rows = 0;

    bool Takes(const std::vector<TValue>& values) const {
        for (std::size_t i = 0; i < values.size(); ++i)
            if (!values[i].Null && values[i].Kind != Kinds[i]) return false;
        return true;
    }
};

TKestoScript::TKestoScript(const std::string& dbase, const std::string& FileName, TMayMove MayMove,
                           const std::string& DateExpression)
    : fOracle(dbase == "oracle"), fFileName(FileName), fMayMove(std::move(MayMove)) {
    const std::size_t marker = DateExpression.find(kDateMarker);
    if (marker == std::string::npos) return;
    fDatePrefix = DateExpression.substr(0, marker);
    fDateSuffix = DateExpression.substr(marker + kDateMarker.size());
}

TKestoScript::~TKestoScript() = default;

void TKestoScript::Write(const TStringList& statements) {
    if (statements.Count() == 0) return;
    Open();
    for (int i = 0; i < statements.Count(); ++i) WriteStatement(statements[i]);
    CheckWritten();
}

void TKestoScript::Write(const TSaveStatements& statements, const TXDSEdit& edit) {
    if (statements.Count() == 0) return;
    Open();
    for (int i = 0; i < statements.Count(); ++i) {
        const TSaveStatements::TStatement& statement = statements[i];
        if (const TInsertRow* row = std::get_if<TInsertRow>(&statement))
            WriteRow(*row, edit);
        else
            WriteStatement(std::get<std::string>(statement));
    }
    CheckWritten();
}

void TKestoScript::Open() {
    if (!fFile.is_open()) fFile.open(fFileName, std::ios::binary | std::ios::trunc);
}

void TKestoScript::CheckWritten() {
    if (!fFile) throw EInOutError(0, "Cannot write the post script " + fFileName);
}

void TKestoScript::WriteStatement(const std::string& statement) {
    ++fStatements;
    const std::optional<TSplitInsert> insert = fOracle ? std::nullopt : SplitInsertRow(statement);
    if (insert && MayMove(insert->head)) {
        if (const auto values = Values(insert->head, insert->row)) {
            Flush(fInsert);
            Move(insert->head, *values);
            return;
        }
    }
    FlushMoving();
    if (!insert) {
        Flush(fInsert);
        WriteRecord(statement);
    } else {
        Gather(fInsert, insert->head, insert->row);
    }
}

// A row that moves goes where its text would have gone, without the text being made.
void TKestoScript::WriteRow(const TInsertRow& row, const TXDSEdit& edit) {
    if (!Movable(row, edit)) {
        WriteStatement(edit.InsertText(row));
        return;
    }
    ++fStatements;
    Flush(fInsert);
    Move(*row.Head, row.Values);
}

bool TKestoScript::Movable(const TInsertRow& row, const TXDSEdit& edit) {
    if (fOracle || !MovableHead(row)) return false;
    if (!fTextsMove) {
        // Every character a text literal writes other than as itself, and a date.
        fTextsMove = ReadsBack(TValue{'t', false, "it's\\\r\n\t;--$\"/*"}, edit);
        fDatesMove = !fDatePrefix.empty() && ReadsBack(TValue{'d', false, "01/02/2026 10:00:00"}, edit);
    }
    for (const TValue& value : row.Values) {
        if (value.Null) continue;
        bool reads = false;
        if (value.Kind == 'n')
            // The values parser tries a date expression before a number.
            reads = IsNumberLiteral(value.Text) && (fDatePrefix.empty() || !value.Text.starts_with(fDatePrefix));
        else if (value.Kind == 'd')
            reads = *fDatesMove && value.Text.find('\'') == std::string::npos;
        else
            reads = *fTextsMove;
        if (!reads) return false;
    }
    return true;
}

bool TKestoScript::MovableHead(const TInsertRow& row) {
    for (const TPlainHead& known : fPlainHeads)
        if (known.Head == row.Head) return known.Columns == row.Values.size() && known.MayMove;
    const std::string_view head = *row.Head;
    if (!IsPlainHead(head)) return false;
    const std::size_t columns = static_cast<std::size_t>(std::count(head.begin(), head.end(), ',')) + 1;
    // A save makes few heads; an unusual one is checked again rather than kept.
    if (fPlainHeads.size() >= 64) fPlainHeads.clear();
    const TPlainHead& known = fPlainHeads.emplace_back(TPlainHead{row.Head, columns, MayMove(head)});
    return known.Columns == row.Values.size() && known.MayMove;
}

// Whether the edit's literal of the value is read back as the value.
bool TKestoScript::ReadsBack(const TValue& value, const TXDSEdit& edit) const {
    const TInsertRow probe{std::make_shared<const std::string>("insert into t (c) values "), {value}};
    const std::string text = edit.InsertText(probe);
    const std::optional<TSplitInsert> split = SplitInsertRow(text);
    if (!split) return false;
    const auto values = Values(split->head, split->row);
    return values && *values == probe.Values;
}

// The row's values when every one is a literal we can hand over as COPY data, as many
// as the head has columns; nothing otherwise.
std::optional<std::vector<TKestoScript::TValue>> TKestoScript::Values(std::string_view head,
                                                                     std::string_view row) const {
    const std::size_t columns = static_cast<std::size_t>(std::count(head.begin(), head.end(), ',')) + 1;
    std::vector<TValue> values;
    values.reserve(columns);
    std::size_t at = 1;  // past "("
    for (;;) {
        TValue& value = values.emplace_back();
        const std::string_view rest = row.substr(at);
        if (rest.starts_with("null") && rest.size() > 4 && (rest[4] == ',' || rest[4] == ')')) {
            value.Null = true;
            at += 4;
        } else if (rest.starts_with('\'') || rest.starts_with("chr(")) {
            if (!ReadText(row, at, value.Text)) return std::nullopt;
        } else if (!fDatePrefix.empty() && rest.starts_with(fDatePrefix)) {
            value.Kind = 'd';
            at += fDatePrefix.size();
            if (!ReadQuoted(row, at, value.Text) || row.substr(at, fDateSuffix.size()) != fDateSuffix)
                return std::nullopt;
            at += fDateSuffix.size();
        } else {
            value.Kind = 'n';
            if (!ReadNumber(row, at, value.Text)) return std::nullopt;
        }
        if (at >= row.size()) return std::nullopt;
        if (row[at] == ')') break;
        if (row[at] != ',') return std::nullopt;
        ++at;
    }
    if (at + 1 != row.size() || values.size() != columns) return std::nullopt;
    return values;
}

void TKestoScript::Move(std::string_view head, const std::vector<TValue>& values) {
    auto batch = std::find_if(fMoving.begin(), fMoving.end(), [&](const TBatch& b) { return b.Head == head; });
    if (batch != fMoving.end() && batch->Work && !batch->Work->Takes(values)) Flush(*batch);
    if (batch == fMoving.end()) batch = fMoving.insert(fMoving.end(), TBatch{std::string(head)});
    if (!batch->Work) {
        batch->Work = &WorkFor(head, values);
        batch->First = batch->Work->Rows + 1;
    }
    TWork& work = *batch->Work;
    batch->Last = ++work.Rows;
    AppendCopyFields(work.Pending, values);
    work.Pending.append(1, '\t').append(TDigits(work.Rows).View()) += '\n';
    if (work.Pending.size() >= kBytesPerCopy) SendPending(work);
}

void TKestoScript::SendPending(TWork& work) {
    if (work.Pending.empty()) return;
    fLoader->Copy(work.Table.Name, std::move(work.Pending));
    work.Pending.clear();
}

TKestoScript::TWork& TKestoScript::WorkFor(std::string_view head, const std::vector<TValue>& values) {
    for (const auto& work : fWork)
        if (work->Columns == head && work->Takes(values)) return *work;
    const std::vector<std::string> columns = HeadColumns(head);
    auto work = std::make_unique<TWork>();
    work->Table.Name = fLoader->TableName(static_cast<int>(fWork.size()) + 1);
    work->Target = HeadTable(head);
    work->Columns = head;
    std::string select;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const char kind = values[i].Null ? 't' : values[i].Kind;
        work->Kinds.push_back(kind);
        select += kind == 'n' ? "null::numeric" : kind == 'd' ? "null::text" : "t." + columns[i];
        select += " as " + ColumnName(i) + ",";
    }
    work->Table.Create = "create unlogged table " + work->Table.Name + " as select " + select +
                         "null::bigint as kvp_row from " + work->Target + " as t with no data";
    fLoader->Create(work->Table.Name, work->Table.Create);
    fWork.push_back(std::move(work));
    return *fWork.back();
}

void TKestoScript::Flush(TBatch& batch) {
    if (!batch.Work) return;
    TWork& work = *batch.Work;
    std::string select;
    for (std::size_t i = 0; i < work.Kinds.size(); ++i) {
        if (i > 0) select += ',';
        select += work.Kinds[i] == 'd' ? fDatePrefix + ColumnName(i) + fDateSuffix : ColumnName(i);
    }
    // The head ends in " values ": its table and columns stay as they were written. The
    // rows go in the order they were made, which the work table's key gives without a sort.
    std::string head = batch.Head.substr(0, batch.Head.size() - kValues.size() + 1);
    WriteRecord(head + " select " + select + " from " + work.Table.Name + " where kvp_row between " +
                std::to_string(batch.First) + " and " + std::to_string(batch.Last) + " order by kvp_row;");
    batch.Work = nullptr;
}

void TKestoScript::Gather(TInsert& insert, std::string_view head, std::string_view row) {
    if (insert.Rows > 0 && (insert.Rows >= kRowsPerInsert || insert.Head != head)) Flush(insert);
    if (insert.Rows == 0) {
        insert.Head = head;
        insert.Text = insert.Head;
    } else {
        insert.Text += ',';
    }
    insert.Text.append(row);
    ++insert.Rows;
}

bool TKestoScript::MayMove(std::string_view head) {
    if (!fMayMove || !fLoader) return false;
    const std::string_view table = HeadTable(head);
    const auto known = fMovable.find(table);
    if (known != fMovable.end()) return known->second;
    const std::string name(table);
    return fMovable.emplace(name, fMayMove(name)).first->second;
}

void TKestoScript::WriteRecord(const std::string& statement) {
    fFile << (fOracle ? Utf8ToAnsi(statement) + "\r\n" : CsvRecord(statement));
}

void TKestoScript::Flush(TInsert& insert) {
    if (insert.Rows == 0) return;
    WriteRecord(insert.Text + ";");
    insert.Text.clear();
    insert.Rows = 0;
}

void TKestoScript::FlushMoving() {
    for (TBatch& batch : fMoving) Flush(batch);
}

void TKestoScript::Close() {
    if (!fFile.is_open()) return;
    FlushMoving();
    Flush(fInsert);
    fFile.close();
    if (!fFile) throw EInOutError(0, "Cannot write the post script " + fFileName);
    for (const auto& work : fWork) SendPending(*work);
}

void TKestoScript::AwaitRows() {
    if (fLoader) fLoader->Finish();
}

std::vector<TKestoScript::TWorkTable> TKestoScript::WorkTables() const {
    std::vector<TWorkTable> tables;
    for (const auto& work : fWork) tables.push_back(work->Table);
    return tables;
}

}  // namespace kv
