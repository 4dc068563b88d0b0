// src/platform/rtl/CsvReader.h
//
// Reads a delimited text file record by record without holding more than one
// buffer of it, so a file of any size passes through in flat memory.
//
//   file ──1 MiB chunks──▶ byte-order mark dropped ──▶ ReadLine: one physical line
//                                                  └─▶ ReadRecord: fields of one record
//
// Lines end in LF, CR LF or a lone CR. A field that starts with '"' is quoted: it runs
// to the next lone '"' and may hold separators and line breaks ("" stands for one
// '"'); what follows the closing quote up to the separator belongs to the field as
// written. A '"' inside an unquoted field is an ordinary character. Blank lines hold
// no record and are passed over. Every text handed out is checked to be UTF-8, and a
// failure names the line, so that bad input never reaches the database half-read.
// A file that opened but fails while it is read says "I/O error" with the system's code,
// as every failure of a file in use does: the runner takes such a job again later.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/rtl/Exception.h"

namespace kv {

struct CsvField {
    std::string text;
    bool quoted = false;  // written in quotes: an empty quoted field is an empty text, not a missing one
};

class CsvReader {
public:
    // Opens `path`; raises EInOutError with the system's reason when it cannot.
    CsvReader(const std::string& path, char separator);
    ~CsvReader();
    CsvReader(const CsvReader&) = delete;
    CsvReader& operator=(const CsvReader&) = delete;

    // The next physical line without its line end; false at the end of the file.
    bool ReadLine(std::string& line);
    // The fields of the next record; false at the end of the file. Raises Exception
    // for a quoted field that is never closed or a record that is not UTF-8.
    bool ReadRecord(std::vector<CsvField>& fields);

    // Goes on reading at byte `offset` of the file, which must be where a record or line
    // begins, counting lines from `line` there.
    void Seek(std::uint64_t offset, std::int64_t line);

    // The 1-based line on which the last record (or line) read began.
    std::int64_t RecordLine() const { return fRecordLine; }
    // The file's name as it appears in error texts.
    const std::string& FileName() const { return fName; }

private:
    int Get();
    int Peek();
    bool Refill();
    // Consumes the rest of a line end whose first byte `c` was just read.
    void EndLine(int c);
    // Appends the bytes up to the next separator or line end and returns that byte
    // (consumed), or EOF.
    int TakeUnquoted(std::string& text);
    // Appends a quoted field's text, the opening quote already read, up to its closing quote.
    void TakeQuoted(std::string& text);
    [[noreturn]] void Fail(const std::string& what) const;
    void CheckUtf8(const std::string& text) const;

    std::FILE* fFile = nullptr;
    std::string fName;
    char fSeparator;
    std::vector<char> fBuffer;
    std::size_t fPos = 0, fEnd = 0;
    std::int64_t fLine = 1, fRecordLine = 0;
};

}  // namespace kv
