// src/runner/uGroupDeal.h
//
// Which worker takes the rows of each group value, known before the rows are loaded so
// that each row is written once, with its worker, instead of loaded and then rewritten.
//
//   first pass over the data file ──Add──▶ one entry per distinct group value (never the rows)
//   ──Rank: the values in the project database's own order──▶ rank
//   ──▶ worker = rank mod workers, the null group ranked after every value ──WorkerOf──▶ the load
//
// The rule is the thread-numbering procedure's own, so the rows carry the very numbers
// the procedure would give them. The values sit end to end in one buffer and an open
// hash table indexes them: a file of many groups costs a few bytes per group.
#pragma once
#include <cstdint>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Connection.h"
#include "platform/rtl/CsvReader.h"

namespace kv {

class TGroupDeal {
public:
    // A record's group field; an unquoted empty field is the null group.
    void Add(const CsvField& value);
    // Ranks the values in the order of the database reached through `link`.
    void Rank(db::Connection& link, std::int32_t workers);
    // The worker number, as text, of a value passed to Add.
    const std::string& WorkerOf(const CsvField& value) const;
    std::size_t Groups() const { return fGroups.size() + (fHasNull ? 1 : 0); }

private:
    struct Group {
        std::size_t at;  // in fValues
        std::uint32_t size;
        std::uint16_t worker = 0;
    };
    static bool IsNull(const CsvField& value) { return !value.quoted && value.text.empty(); }
    std::string_view Value(const Group& g) const { return {fValues.data() + g.at, g.size}; }
    // The slot of `value` in fSlots: its group's, or the empty one where it belongs.
    std::size_t Slot(std::string_view value) const;
    // The index of a value's group, the null group being fGroups.size().
    std::size_t Find(const CsvField& value) const;
    bool IsLast(const CsvField& value) const;
    void Remember(const CsvField& value, std::size_t group) const;
    void Grow();
    // The groups' places in the order of the database's collation.
    std::vector<std::uint32_t> Sorted(db::Connection& link) const;

    std::string fValues;
    std::vector<Group> fGroups;
    std::vector<std::uint32_t> fSlots;  // group index + 1; 0 is an empty slot
    bool fHasNull = false;
    std::uint16_t fNullWorker = 0;
    std::vector<std::string> fNumbers;  // "0" .. workers - 1
    // Rows of one group tend to stand together in a file: the last value found is looked
    // at before the table.
    mutable std::string fLastValue;
    mutable bool fLastNull = false;
    mutable std::size_t fLastGroup = SIZE_MAX;
};

}  // namespace kv
