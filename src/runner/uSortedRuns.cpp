#include "runner/uSortedRuns.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/Exception.h"

namespace kv {

namespace {

constexpr std::size_t kLengthBytes = sizeof(std::uint32_t);
constexpr std::size_t kLeastReadBytes = 4 << 10, kMostReadBytes = 1 << 20;

}  // namespace

void TSortedRuns::Write(const std::vector<std::string_view>& values) {
    if (values.empty()) return;
    fFile.Flush();
    const std::uint64_t offset = fFile.Size();
    for (std::string_view value : values) {
        const auto length = static_cast<std::uint32_t>(value.size());
        fFile.Append({reinterpret_cast<const char*>(&length), kLengthBytes});
        fFile.Append(value);
    }
    fFile.Flush();
    fRuns.push_back({offset, fFile.Size() - offset});
}

// One run read front to back through a buffer; a value longer than the buffer grows it.
class TSortedRuns::TMerge::Reader {
public:
    Reader(const TSpillFile& file, Run run, std::size_t bufferBytes)
        : fFile(file), fNext(run.offset), fEnd(run.offset + run.size), fBuffer(bufferBytes, '\0') {}

    bool Next() {
        fAt += fValue.size();
        if (!Have(kLengthBytes)) return false;
        std::uint32_t length = 0;
        std::memcpy(&length, fBuffer.data() + fAt, kLengthBytes);
        fAt += kLengthBytes;
        if (!Have(length)) throw Exception("A temporary file of sorted values ends inside a value");
        fValue = {fBuffer.data() + fAt, length};
        return true;
    }
    std::string_view Value() const { return fValue; }

private:
    // Whether `bytes` more bytes stand in the buffer from fAt, reading what is missing.
    bool Have(std::size_t bytes) {
        if (fHeld - fAt >= bytes) return true;
        std::memmove(fBuffer.data(), fBuffer.data() + fAt, fHeld - fAt);
        fHeld -= fAt;
        fAt = 0;
        fValue = {};
        if (fBuffer.size() < bytes) fBuffer.resize(bytes);
        const std::size_t more = static_cast<std::size_t>(std::min<std::uint64_t>(fBuffer.size() - fHeld, fEnd - fNext));
        fFile.ReadAt(fNext, fBuffer.data() + fHeld, more);
        fNext += more;
        fHeld += more;
        return fHeld >= bytes;
    }

    const TSpillFile& fFile;
    std::uint64_t fNext, fEnd;
    std::string fBuffer;
    std::size_t fAt = 0, fHeld = 0;
    std::string_view fValue;
};

// The heap keeps its greatest on top, so the reader with the least value must be the greatest.
bool TSortedRuns::TMerge::Later(const Reader* a, const Reader* b) { return b->Value() < a->Value(); }

TSortedRuns::TMerge::TMerge(TSortedRuns& runs, std::size_t memory) {
    runs.fFile.Flush();
    if (runs.fRuns.empty()) return;
    const std::size_t buffer = std::clamp(memory / runs.fRuns.size(), kLeastReadBytes, kMostReadBytes);
    for (const Run& run : runs.fRuns) {
        fReaders.push_back(std::make_unique<Reader>(runs.fFile, run, buffer));
        if (fReaders.back()->Next()) fHeap.push_back(fReaders.back().get());
    }
    std::make_heap(fHeap.begin(), fHeap.end(), Later);
}

TSortedRuns::TMerge::~TMerge() = default;

bool TSortedRuns::TMerge::Next() {
    // The value given is a copy: the buffer it stood in moves on with its reader.
    while (!fHeap.empty()) {
        Reader* least = fHeap.front();
        std::pop_heap(fHeap.begin(), fHeap.end(), Later);
        fHeap.pop_back();
        const bool fresh = !fStarted || least->Value() != fValue;
        if (fresh) fValue.assign(least->Value());
        fStarted = true;
        if (least->Next()) {
            fHeap.push_back(least);
            std::push_heap(fHeap.begin(), fHeap.end(), Later);
        }
        if (fresh) return true;
    }
    return false;
}

}  // namespace kv
