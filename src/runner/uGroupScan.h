// src/runner/uGroupScan.h
//
// The first pass over a data file before its rows are dealt to the workers: it reads
// each record's group value and nothing else, yet fails a bad file exactly where and as
// the full reader (CsvReader, then the load's field count) would, so that a file the load
// would refuse is refused before the load, with the same text.
//
//   file ──large blocks──▶ byte-order mark dropped ──▶ SkipLine: one physical line, checked
//                                                  └─▶ Next: one record's bounds ──▶ its
//   group value (unquoted only when written in quotes); the record's UTF-8 and field count
//
// The grammar is CsvReader's: lines end in LF, CR LF or a lone CR; a field that starts
// with '"' runs to the next lone '"' ("" stands for one) and what follows up to the
// separator belongs to it; blank lines hold no record; a line count in quotes counts the
// LFs only. A record is scanned whole in its block, and its bytes are looked at as UTF-8
// only when one of them is not ASCII: the separator, quotes and line ends are ASCII, so
// the record is UTF-8 exactly when each of its fields is.
//
// Not thread-safe.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

class TGroupScan {
public:
    static constexpr std::size_t kBlockBytes = 4u << 20;

    // A record's group field: valid until the next call of Next.
    struct Value {
        std::string_view text;
        bool quoted = false;
    };

    // Opens `path`; raises EInOutError with the system's reason when it cannot.
    TGroupScan(const std::string& path, char separator, std::size_t blockBytes = kBlockBytes);
    ~TGroupScan();
    TGroupScan(const TGroupScan&) = delete;
    TGroupScan& operator=(const TGroupScan&) = delete;

    // Passes over one physical line; false at the end of the file.
    bool SkipLine();
    // The next record's field number `group` (0-based) when it has `columns` fields; false
    // at the end of the file. Raises the full reader's text for a quoted field that is never
    // closed, a record that is not UTF-8 or one with another number of fields.
    bool Next(std::size_t columns, std::size_t group, Value& value);

    // Where the record Next gave last begins: its byte in the file and its 1-based line,
    // a place from which a reader can load the rest of the file.
    std::uint64_t RecordOffset() const { return fRecordOffset; }
    std::int64_t RecordLine() const { return fRecordLine; }

private:
    // The byte at `offset` from the record's start, reading on when the block holds no more; EOF at the end.
    int At(std::size_t offset);
    // Reads on, keeping the bytes from the record's start; false at the end of the file.
    bool More();
    // The end of a quoted part whose opening quote is at `offset`: the offset of its closing quote.
    std::size_t QuotedEnd(std::size_t offset);
    // The end of a run of bytes from `offset`: the offset of the first of `stops`, or of the end of the file.
    std::size_t RunEnd(std::size_t offset, const bool* stops);
    // Passes over the line end at `offset` (a record's, a skipped line's or a blank line).
    void EndLine(std::size_t offset);
    // Raises when the record's first `size` bytes are not UTF-8.
    void CheckUtf8(std::size_t size);
    [[noreturn]] void Fail(const std::string& what) const;

    std::FILE* fFile = nullptr;
    std::string fName;
    char fSeparator;
    std::vector<char> fBlock;
    // The start of the record (or line) being read, the end of what was read. A record's
    // line end is passed over by the next call, so the value given stays put until then.
    std::size_t fStart = 0, fEnd = 0;
    std::uint64_t fBlockOffset = 0;  // the file offset of the block's first byte
    std::uint64_t fRecordOffset = 0;
    bool fAtEnd = false;
    std::int64_t fLine = 1, fRecordLine = 0;
    bool fFieldEnds[256] = {}, fLineEnds[256] = {};
    std::string fText;  // a quoted value, unquoted; a record being checked as UTF-8
};

}  // namespace kv
