#include "session/uJobUniqueValues.h"

#include "platform/rtl/Text.h"

namespace kv {

namespace {

std::string FieldKey(const TJobUniqueValues::TValue& value) { return LowerCase(value.Field) + "\n" + value.Key; }

}  // namespace

std::optional<std::int64_t> TJobUniqueValues::KeptByLocked(const std::string& fieldKey) const {
    const auto kept = fValues.find(fieldKey);
    if (kept != fValues.end()) return kept->second;
    return fOlder.Find(fieldKey);
}

bool TJobUniqueValues::HeldByOtherLocked(const TValue& value) const {
    const std::optional<std::int64_t> record = KeptByLocked(FieldKey(value));
    return record && (value.Record == 0 || *record != value.Record);
}

bool TJobUniqueValues::HeldByOther(const std::string& Field, const std::string& Key, std::int64_t Record) const {
    std::lock_guard<std::mutex> hold(fLock);
    return HeldByOtherLocked({Field, Key, Record});
}

std::string TJobUniqueValues::Keep(const std::vector<TValue>& values) {
    std::lock_guard<std::mutex> hold(fLock);
    for (const TValue& v : values)
        if (HeldByOtherLocked(v)) return v.Field;
    for (const TValue& v : values) fValues[FieldKey(v)] = v.Record;
    if (fValues.size() >= fMemoryValues) {
        fOlder.Add(std::vector<std::pair<std::string, std::int64_t>>(fValues.begin(), fValues.end()));
        fValues.clear();
    }
    return "";
}

}  // namespace kv
