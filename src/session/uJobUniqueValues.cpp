#include "session/uJobUniqueValues.h"

#include "platform/rtl/Text.h"

namespace kv {

namespace {

// "field (lower case) \n key", made before the lock is taken: the workers wait on it only
// for the look-up itself.
std::string FieldKey(const std::string& field, const std::string& key) {
    std::string fieldKey;
    fieldKey.reserve(field.size() + 1 + key.size());
    fieldKey.append(LowerCase(field)).append(1, '\n').append(key);
    return fieldKey;
}

}  // namespace

std::optional<std::int64_t> TJobUniqueValues::KeptByLocked(const std::string& fieldKey) const {
    const auto kept = fValues.find(fieldKey);
    if (kept != fValues.end()) return kept->second;
    return fOlder.Find(fieldKey);
}

bool TJobUniqueValues::HeldByOtherLocked(const std::string& fieldKey, std::int64_t record) const {
    const std::optional<std::int64_t> keeper = KeptByLocked(fieldKey);
    return keeper && (record == 0 || *keeper != record);
}

bool TJobUniqueValues::HeldByOther(const std::string& Field, const std::string& Key, std::int64_t Record) const {
    const std::string fieldKey = FieldKey(Field, Key);
    std::lock_guard<std::mutex> hold(fLock);
    return HeldByOtherLocked(fieldKey, Record);
}

std::string TJobUniqueValues::Keep(const std::vector<TValue>& values) {
    std::vector<std::string> fieldKeys;
    fieldKeys.reserve(values.size());
    for (const TValue& v : values) fieldKeys.push_back(FieldKey(v.Field, v.Key));
    std::lock_guard<std::mutex> hold(fLock);
    for (std::size_t i = 0; i < values.size(); ++i)
        if (HeldByOtherLocked(fieldKeys[i], values[i].Record)) return values[i].Field;
    for (std::size_t i = 0; i < values.size(); ++i) fValues[std::move(fieldKeys[i])] = values[i].Record;
    if (fValues.size() >= fMemoryValues) {
        fOlder.Add(std::vector<std::pair<std::string, std::int64_t>>(fValues.begin(), fValues.end()));
        fValues.clear();
    }
    return "";
}

}  // namespace kv
