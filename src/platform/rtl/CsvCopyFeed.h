// src/platform/rtl/CsvCopyFeed.h
//
// Feeds the records of a delimited file to a COPY … FROM STDIN in its CSV form, one
// buffer at a time, so a file of any size passes to the server in flat memory.
//
//   CsvReader ──records──▶ each value as COPY reads it back unchanged: quoted only when
//   it holds the separator, a quote or a line end, or is an empty text (an unquoted
//   empty field stays a null); the separator between, the record's 1-based number, [a
//   value the caller derives from the record, digits] ──▶ chunks of at most the
//   capacity COPY asks for
//
// Scan reads the same records with the same checks and sends nothing, for a first
// pass that must see every record before the load.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/CsvReader.h"

namespace kv {

class CopyFeed {
public:
    // A record with another number of fields than `columns` raises, naming its line.
    using RecordFn = std::function<void(const std::vector<CsvField>& fields)>;
    // Gives a value of digits (it is sent unquoted).
    using ValueFn = std::function<std::string(const std::vector<CsvField>& fields)>;

    CopyFeed(CsvReader& reader, std::size_t columns, char separator, ValueFn last = {})
        : fReader(reader), fColumns(columns), fSeparator(separator), fLast(std::move(last)) {}

    // Numbers the records from `first` and sends no more than `count` of them: a feed of
    // one part of a file, its reader set at the part's first record.
    void Part(long long first, long long count) {
        fFirst = first;
        fLimit = count;
    }

    std::size_t operator()(char* buffer, std::size_t capacity);
    // Every remaining record, checked as the feed checks it, to `visit`; nothing is sent.
    void Scan(const RecordFn& visit);

    // The records sent (or scanned).
    long long Records() const { return fRecords; }

private:
    bool NeedsQuotes(const CsvField& field) const;
    void Quoted(const std::string& text);
    void Check() const;
    void Append();

    CsvReader& fReader;
    std::size_t fColumns;
    char fSeparator;
    ValueFn fLast;
    std::vector<CsvField> fFields;
    std::string fOut;
    long long fRecords = 0;
    long long fFirst = 1, fLimit = -1;
    bool fDone = false;
};

}  // namespace kv
