/*
 * Turns CSV records into COPY rows on demand. Each call adds whole rows to fOut until it can fill
 * the buffer, hands out the front and keeps the rest for the next call; a return of 0 for a
 * nonzero capacity means the end. Scan shares the reader and the record count with the feed.
 */
#include "platform/rtl/CsvCopyFeed.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/Exception.h"

namespace kv {

std::size_t CopyFeed::operator()(char* buffer, std::size_t capacity) {
    while (fOut.size() < capacity && !fDone) {
        // The limit is tested first, so no record past the part is read. The default limit of -1
        // never equals the count.
        if (fRecords == fLimit || !fReader.ReadRecord(fFields)) fDone = true;
        else Append();
    }
    const std::size_t n = std::min(capacity, fOut.size());
    std::memcpy(buffer, fOut.data(), n);
    fOut.erase(0, n);
    return n;
}

void CopyFeed::Scan(const RecordFn& visit) {
    while (fReader.ReadRecord(fFields)) {
        Check();
        ++fRecords;
        visit(fFields);
    }
}

// Each inner quote is doubled: a"b is written as "a""b".
void CopyFeed::Quoted(const std::string& text) {
    fOut += '"';
    for (std::size_t from = 0;;) {
        const std::size_t quote = text.find('"', from);
        if (quote == std::string::npos) {
            fOut.append(text, from);
            break;
        }
        fOut.append(text, from, quote + 1 - from);
        fOut += '"';
        from = quote + 1;
    }
    fOut += '"';
}

bool CopyFeed::NeedsQuotes(const CsvField& field) const {
    // An empty text is told from a null by its quotes; "\." could end the data.
    if (field.text.empty()) return field.quoted;
    if (field.text == "\\.") return true;
    return std::any_of(field.text.begin(), field.text.end(),
                       [&](char c) { return c == fSeparator || c == '"' || c == '\n' || c == '\r'; });
}

void CopyFeed::Check() const {
    if (fFields.size() != fColumns)
        throw Exception("Line " + std::to_string(fReader.RecordLine()) + " of " + fReader.FileName() + " has " +
                        std::to_string(fFields.size()) + " fields where " + std::to_string(fColumns) +
                        " are expected");
}

// The check comes before any output, so a bad record leaves no partial row in fOut. With fFirst
// 101, the third record gets number 103.
void CopyFeed::Append() {
    Check();
    for (const CsvField& field : fFields) {
        if (NeedsQuotes(field)) Quoted(field.text);
        else fOut += field.text;
        fOut += fSeparator;
    }
    // The record's number and the derived value are digits, which need no quotes.
    fOut += std::to_string(fFirst + fRecords++);
    if (fLast) {
        fOut += fSeparator;
        fOut += fLast(fFields);
    }
    fOut += '\n';
}

}  // namespace kv
