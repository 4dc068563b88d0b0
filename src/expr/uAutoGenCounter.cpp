/*
 * Draws running numbers from counter rows in a database table and formats them with a prefix and
 * leading zeros. The lastno column holds the next number to hand out, so a draw returns the stored
 * value and writes back one more. Where the database can lock rows, the read that supplies the
 * number takes the lock and the update follows it; PostgreSQL can do both in one statement. No
 * method here begins or commits a transaction, so the caller must hold one open from the locked
 * read to the update.
 */
#include "expr/uAutoGenCounter.h"

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uXDS.h"

namespace kv {

namespace {

// A MySQL lock wait that times out fails the statement only: the next try waits again.
constexpr int kMySqlTries = 99;

// Stored in the description column of the rows that DrawDynamic creates.
const char kDynamicDescription[] = "~dynamic prefix";

// A column the result does not have reads as empty instead of failing.
std::string ColumnText(TXDS& q, const char* column) {
    TXField* f = q.findfield(column);
    return f ? f->value : "";
}

// The message of a clash with a counter another session has just created: PostgreSQL
// names the unique constraint, MySQL the duplicate entry.
bool IsDuplicateKey(const std::string& message) {
    const std::string lower = LowerCase(message);
    return lower.find("unique") != std::string::npos || lower.find("duplicate") != std::string::npos;
}

}  // namespace

// digits counts the number alone, without the prefix: prefix "INV", lastno "42" and 5 digits give
// "INV00042".
std::string TAutoGenCounter::Number(const std::string& prefix, const std::string& lastno, int digits) {
    return prefix + StringOfChar('0', digits - static_cast<int>(lastno.size())) + lastno;
}

// Four places for the connection and three for the counter: 12 and 5 give "0012005".
std::string TAutoGenCounter::MemoryNumber(int connectNo, int memNo) {
    const std::string slot = IntToStr(connectNo), counter = IntToStr(memNo);
    return StringOfChar('0', 4 - static_cast<int>(slot.size())) + slot +
           StringOfChar('0', 3 - static_cast<int>(counter.size())) + counter;
}

// Copy counts from 1, so starting at 2 drops the leading character of the first part. First and
// Digits stay text, because an empty one makes DrawDynamic fall back to its defaults.
TPrefixRule TAutoGenCounter::ParsePrefixRule(const TGeneralFunctions& gf, const std::string& rule) {
    TPrefixRule parsed;
    parsed.Name = Copy(gf.GetNthString(rule, 1), 2, static_cast<int>(rule.size()));
    parsed.First = gf.GetNthString(rule, 2);
    parsed.Digits = gf.GetNthString(rule, 3);
    parsed.Transid = gf.GetNthString(rule, 4);
    parsed.Field = gf.GetNthString(rule, 5);
    return parsed;
}

std::string TAutoGenCounter::Kind() const { return LowerCase(connection->DbType); }
bool TAutoGenCounter::IsMySql() const { return Kind() == "mysql" || Kind() == "mariadb"; }
// Access gets a plain select even when a lock is asked for.
bool TAutoGenCounter::Locking() const { return Kind() != "access"; }

// Used with LowerLiteral on the other side of the comparison, which makes the match ignore case.
std::string TAutoGenCounter::Lower(const std::string& column) const { return gf.SQLLower + "(" + column + ")"; }

std::string TAutoGenCounter::LowerLiteral(const std::string& value) const { return Literal(LowerCase(value)); }

std::string TAutoGenCounter::Literal(const std::string& value) const { return gf.SqlTextLiteral(Kind(), value); }

// SQL Server takes its lock as a hint between the table name and WHERE, the others as a clause at
// the end. That clause is joined without a space, so gf.forupdate must bring its own.
std::string TAutoGenCounter::Select(const std::string& table, const std::string& condition, bool lock) const {
    if (!lock || !Locking()) return "Select * FROM " + table + " WHERE " + condition;
    if (Kind() == "ms sql") return "Select * FROM " + table + " " + gf.forupdate + " WHERE " + condition;
    return "Select * FROM " + table + " WHERE " + condition + gf.forupdate;
}

// Returns false and leaves row untouched when nothing matches, so a caller that reuses a row must
// clear it first. Any exception is retried on MySQL and MariaDB, up to 99 tries in all; elsewhere
// the first failure is thrown.
bool TAutoGenCounter::Read(TXDS& q, const std::string& sql, TCounterRow& row) const {
    const int tries = IsMySql() ? kMySqlTries : 1;
    for (int attempt = 1;; ++attempt) {
        try {
            q.close();
            q.Setbuffered(true);
            q.CDS->SetSql(sql);
            q.open();
            break;
        } catch (const Exception& e) {
            if (attempt >= tries) throw Exception(e.Message());
        }
    }
    if (q.eof()) return false;
    row.LastNo = Trim(ColumnText(q, "lastno"));
    row.NoOfDigits = Trim(ColumnText(q, "noofdigits"));
    row.Prefix = Trim(ColumnText(q, "prefix"));
    row.PrefixField = Trim(ColumnText(q, "prefixfield"));
    return true;
}

// The new value is worked out from the number read, not from the row: "12" writes 13. The row must
// therefore still be locked by the read that gave lastno, and where must select that same row.
// Text that is no number makes StrToInt64 throw.
void TAutoGenCounter::Advance(TXDS& q, const std::string& table, const std::string& where,
                              const std::string& lastno) const {
    q.close();
    q.Setbuffered(false);
    q.SetSqlText("update " + table + " set lastno = " + IntToStr(StrToInt64(lastno) + 1) + " where " + where);
    q.execsql();
}

// With lastno at 7 the update stores 8 and returns 8 - 1 = 7. False means that nothing was drawn,
// either because the database is not PostgreSQL or because no row matched, which includes rows
// with a prefixfield; the caller then has to draw another way.
bool TAutoGenCounter::DrawInOne(TXDS& q, const std::string& table, const std::string& where,
                                TCounterRow& row) const {
    if (Kind() != "postgre") return false;
    // The number handed out is the one the row held, as a locked read would have found it.
    return Read(q,
                "update " + table + " set lastno = lastno + 1 where " + where +
                    " and coalesce(trim(prefixfield), '') = '' returning lastno - 1 as lastno, noofdigits, prefix, "
                    "prefixfield",
                row);
}

void TAutoGenCounter::Log(const std::string& routine, const std::string& message) const {
    gf.DoDebug().Log(gf.Kvp_logstr + routine + " - " + message);
}

// Finds the counter of a transid, field and prefix, creates it if it is missing and create is set,
// and otherwise draws from the existing row. With advance false an existing row is read without a
// lock and left unchanged, so the number is only a preview.
TDynamicDraw TAutoGenCounter::DrawDynamic(TXDS& read, TXDS& write, const std::string& table,
                                          const std::string& transid, const std::string& field,
                                          const std::string& prefix, const TPrefixRule& rule, int digits,
                                          bool create, bool advance, const std::function<std::int64_t()>& newId,
                                          const std::string& logRoutine) const {
    const std::string where = Lower("TRANSTYPE") + " = " + LowerLiteral(transid) + " and " + Lower("FIELDNAME") +
                              " = " + LowerLiteral(field) + " and " + Lower("prefix") + "=" + LowerLiteral(prefix);
    TDynamicDraw drawn;
    TCounterRow row;
    // This read takes no lock and only settles whether the row exists; its number is not used.
    drawn.Existing = Read(read, Select(table, where, false), row);
    if (!drawn.Existing) {
        drawn.Prefix = prefix;
        drawn.LastNo = rule.First.empty() ? "1" : rule.First;
        drawn.Digits = rule.Digits.empty() ? digits : StrToInt(rule.Digits);
        // Without create the first number is returned but nothing is stored, so the next call gets
        // the same one.
        if (!create) return drawn;
        try {
            write.close();
            write.Setbuffered(false);
            // The row starts one past the number handed out now: a rule that begins at 100 returns
            // 100 and stores 101.
            write.SetSqlText("insert into " + table +
                             "(sequenceid, prefix,transtype,fieldname,activesequence,description,prefixfield,lastno,"
                             "noofdigits) values(" +
                             IntToStr(newId()) + "," + Literal(prefix) + "," + Literal(transid) + "," +
                             Literal(field) + "," + Literal("F") + "," + Literal(kDynamicDescription) + "," +
                             Literal("") + "," + IntToStr(StrToInt64(drawn.LastNo) + 1) + "," +
                             IntToStr(drawn.Digits) + ")");
            write.execsql();
            return drawn;
        } catch (const Exception& e) {
            Log(logRoutine, e.Message());
            // A duplicate means another session created the row after the read above. The draw
            // then goes on as for an existing row, and the locked read below replaces the values
            // set for a new one.
            if (!IsDuplicateKey(e.Message())) throw Exception(e.Message());
            drawn.Existing = true;
        }
    }
    try {
        // The number comes from the read that holds the lock: a read before it may be stale.
        row = TCounterRow();
        drawn.Prefix = Read(read, Select(table, where, advance), row) ? row.Prefix : "";
        drawn.LastNo = row.LastNo;
        drawn.Digits = row.NoOfDigits.empty() ? digits : StrToInt(row.NoOfDigits);
        // An empty prefix also stands for a row that was not found, and then there is nothing to
        // advance.
        if (advance && !drawn.Prefix.empty()) Advance(write, table, where, drawn.LastNo);
    } catch (const Exception& e) {
        Log(logRoutine, e.Message());
        throw Exception(e.Message());
    }
    return drawn;
}

}  // namespace kv
