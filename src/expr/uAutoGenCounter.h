// src/expr/uAutoGenCounter.h
//
// The counter rows of the sequence table that automatic document numbers come from,
// as the data store (numbers drawn when a transaction is stored) and the evaluator
// (deferred numbers drawn after the save) both read and advance them.
//
//   Select(table, condition, lock) ──Read──▶ lastno, noofdigits, prefix, prefixfield
//        (under the row lock when asked; the lock lasts until the caller's transaction ends)
//   Advance ──▶ "update … set lastno = N + 1 where …"
//   DrawInOne (PostgreSQL) ──▶ "update … set lastno = lastno + 1 where … returning": read
//                   and advanced by the one statement that holds the row lock
//   DrawDynamic ──▶ the counter of one prefix value: created on first use, read under
//                   its lock and advanced afterwards
//   Number(prefix, lastno, digits) ──▶ prefix + lastno with leading zeros, never cut
//
// A number is only as unique as the lock behind its read: every read that a number
// is taken from runs with the lock clause unless the caller only looks.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "session/uConnect.h"
#include "session/uGeneralFunctions.h"

namespace kv {

class TXDS;

// The first counter row a read found.
struct TCounterRow {
    std::string LastNo;  // as stored
    std::string NoOfDigits;
    std::string Prefix, PrefixField;  // trimmed
};

// A dynamic-prefix text ":name,first,digits,transid,field"; empty items
// take their defaults where the caller applies them.
struct TPrefixRule {
    std::string Name, First, Digits, Transid, Field;
};

// The counter of one dynamic prefix as drawn.
struct TDynamicDraw {
    std::string Prefix;  // empty when no counter row was found after all
    std::string LastNo;
    int Digits = 0;
    bool Existing = false;  // the counter was there (or another session made it meanwhile)
};

class TAutoGenCounter {
public:
    TAutoGenCounter(TGeneralFunctions& gf, pConnection c) : gf(gf), connection(c) {}

    // prefix + lastno filled with leading "0" up to digits; a longer lastno is not cut.
    static std::string Number(const std::string& prefix, const std::string& lastno, int digits);
    // The connection number in 4 and the session's counter in 3 digits (0001005).
    static std::string MemoryNumber(int connectNo, int memNo);
    static TPrefixRule ParsePrefixRule(const TGeneralFunctions& gf, const std::string& rule);

    // "lower(column)" in the session's dialect.
    std::string Lower(const std::string& column) const;
    // The value as a text literal of the kind, lower-cased first (LowerLiteral) or as it is.
    std::string LowerLiteral(const std::string& value) const;
    std::string Literal(const std::string& value) const;
    // "Select * FROM table WHERE condition", with the kind's lock clause when `lock`.
    std::string Select(const std::string& table, const std::string& condition, bool lock) const;
    // Whether the kind takes row locks (every kind the system writes to but Access).
    bool Locking() const;

    // Opens q (buffered) on sql and takes its first row; false when there is none. On
    // MySQL a failing open (a lock wait that timed out) is tried again, 99 tries.
    bool Read(TXDS& q, const std::string& sql, TCounterRow& row) const;
    // lastno := lastno + 1 for the rows of `where`.
    void Advance(TXDS& q, const std::string& table, const std::string& where, const std::string& lastno) const;
    // The counter row of `where` read and advanced in one statement, where the kind has one
    // (PostgreSQL) and the row takes its prefix from no field: its row lock is taken by that
    // statement, so a caller's transaction that commits right after holds it for no more
    // than the commit, where a locked read and an update hold it for three round trips.
    // False, with nothing changed, where the caller reads under the lock instead.
    bool DrawInOne(TXDS& q, const std::string& table, const std::string& where, TCounterRow& row) const;

    // The counter of (transid, field, prefix) in table. A missing one is created starting
    // at rule.First (default "1") with rule.Digits (default `digits`) when `create`;
    // another session creating it at the same moment is no error: its row is read then.
    // An existing one is read under its lock and advanced when `advance`. Failures are
    // logged as logRoutine + " - " + message and raised again.
    TDynamicDraw DrawDynamic(TXDS& read, TXDS& write, const std::string& table, const std::string& transid,
                             const std::string& field, const std::string& prefix, const TPrefixRule& rule,
                             int digits, bool create, bool advance, const std::function<std::int64_t()>& newId,
                             const std::string& logRoutine) const;

private:
    std::string Kind() const;
    bool IsMySql() const;
    void Log(const std::string& routine, const std::string& message) const;

    TGeneralFunctions& gf;
    pConnection connection;
};

}  // namespace kv
