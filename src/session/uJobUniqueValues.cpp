#include "session/uJobUniqueValues.h"

#include "platform/rtl/Text.h"

namespace kv {

bool TJobUniqueValues::HeldByOtherLocked(const TValue& value) const {
    const auto field = fValues.find(LowerCase(value.Field));
    if (field == fValues.end()) return false;
    const auto kept = field->second.find(value.Key);
    if (kept == field->second.end()) return false;
    return value.Record == 0 || kept->second != value.Record;
}

bool TJobUniqueValues::HeldByOther(const std::string& Field, const std::string& Key, std::int64_t Record) const {
    std::lock_guard<std::mutex> hold(fLock);
    return HeldByOtherLocked({Field, Key, Record});
}

std::string TJobUniqueValues::Keep(const std::vector<TValue>& values) {
    std::lock_guard<std::mutex> hold(fLock);
    for (const TValue& v : values)
        if (HeldByOtherLocked(v)) return v.Field;
    for (const TValue& v : values) fValues[LowerCase(v.Field)][v.Key] = v.Record;
    return "";
}

}  // namespace kv
