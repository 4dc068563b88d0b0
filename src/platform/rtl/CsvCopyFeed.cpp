#include "platform/rtl/CsvCopyFeed.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/Exception.h"

namespace kv {

std::size_t CopyFeed::operator()(char* buffer, std::size_t capacity) {
    while (fOut.size() < capacity && !fDone) {
        if (!fReader.ReadRecord(fFields)) fDone = true;
        else Append();
    }
    const std::size_t n = std::min(capacity, fOut.size());
    std::memcpy(buffer, fOut.data(), n);
    fOut.erase(0, n);
    return n;
}

void CopyFeed::Quoted(const std::string& text) {
    fOut += '"';
    for (char c : text) {
        if (c == '"') fOut += '"';
        fOut += c;
    }
    fOut += '"';
}

void CopyFeed::Append() {
    if (fFields.size() != fColumns)
        throw Exception("Line " + std::to_string(fReader.RecordLine()) + " of " + fReader.FileName() + " has " +
                        std::to_string(fFields.size()) + " fields where " + std::to_string(fColumns) +
                        " are expected");
    for (const CsvField& field : fFields) {
        if (field.quoted || !field.text.empty()) Quoted(field.text);
        fOut += fSeparator;
    }
    Quoted(std::to_string(++fRecords));
    fOut += '\n';
}

}  // namespace kv
