// src/platform/rtl/CsvCopyFeed.h
//
// Feeds the records of a delimited file to a COPY … FROM STDIN in its CSV form, one
// buffer at a time, so a file of any size passes to the server in flat memory.
//
//   CsvReader ──records──▶ every value that is there quoted (an unquoted empty field
//   stays a null), the separator between, the record's 1-based number as last value
//   ──▶ chunks of at most the capacity COPY asks for
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "platform/rtl/CsvReader.h"

namespace kv {

class CopyFeed {
public:
    // A record with another number of fields than `columns` raises, naming its line.
    CopyFeed(CsvReader& reader, std::size_t columns, char separator)
        : fReader(reader), fColumns(columns), fSeparator(separator) {}

    std::size_t operator()(char* buffer, std::size_t capacity);

    long long Records() const { return fRecords; }

private:
    void Quoted(const std::string& text);
    void Append();

    CsvReader& fReader;
    std::size_t fColumns;
    char fSeparator;
    std::vector<CsvField> fFields;
    std::string fOut;
    long long fRecords = 0;
    bool fDone = false;
};

}  // namespace kv
