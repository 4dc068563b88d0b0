#include "runner/uGroupDeal.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/rtl/Text.h"

namespace kv {

namespace {

constexpr char kSortTable[] = "kvp_staging_groups";

// Collations that order text as its UTF-8 bytes: "C" and "POSIX" compare bytes, and a
// C.UTF-8 locale orders by code point, which is the same order.
bool OrdersByBytes(db::Connection& link) {
    const auto r = link.Query(
        "select datcollate, datlocprovider from pg_database where datname = current_database()");
    if (r->rows.empty()) return false;
    const std::string collate = LowerCase(r->rows[0].at(0).value_or(""));
    const std::string provider = r->rows[0].at(1).value_or("");
    return provider == "c" && (collate == "c" || collate == "posix" || collate == "c.utf-8" || collate == "c.utf8");
}

}  // namespace

std::size_t TGroupDeal::Slot(std::string_view value) const {
    const std::size_t mask = fSlots.size() - 1;
    for (std::size_t slot = std::hash<std::string_view>{}(value) & mask;; slot = (slot + 1) & mask)
        if (fSlots[slot] == 0 || Value(fGroups[fSlots[slot] - 1]) == value) return slot;
}

void TGroupDeal::Grow() {
    fSlots.assign(std::max<std::size_t>(1024, fSlots.size() * 2), 0);
    for (std::size_t g = 0; g < fGroups.size(); ++g) fSlots[Slot(Value(fGroups[g]))] = static_cast<std::uint32_t>(g + 1);
}

void TGroupDeal::Remember(const CsvField& value, std::size_t group) const {
    fLastNull = IsNull(value);
    fLastValue = value.text;
    fLastGroup = group;
}

bool TGroupDeal::IsLast(const CsvField& value) const {
    return fLastGroup != SIZE_MAX && IsNull(value) == fLastNull && value.text == fLastValue;
}

std::size_t TGroupDeal::Find(const CsvField& value) const {
    if (!IsLast(value)) Remember(value, IsNull(value) ? fGroups.size() : fSlots[Slot(value.text)] - 1);
    return fLastGroup;
}

void TGroupDeal::Add(const CsvField& value) {
    if (IsNull(value)) {
        fHasNull = true;
        return;
    }
    if (IsLast(value)) return;
    if ((fGroups.size() + 1) * 2 > fSlots.size()) Grow();
    const std::size_t slot = Slot(value.text);
    if (fSlots[slot] == 0) {
        fGroups.push_back({fValues.size(), static_cast<std::uint32_t>(value.text.size())});
        fValues += value.text;
        fSlots[slot] = static_cast<std::uint32_t>(fGroups.size());
    }
    Remember(value, fSlots[slot] - 1);
}

std::vector<std::uint32_t> TGroupDeal::Sorted(db::Connection& link) const {
    std::vector<std::uint32_t> order(fGroups.size());
    for (std::uint32_t g = 0; g < order.size(); ++g) order[g] = g;
    if (OrdersByBytes(link)) {
        std::sort(order.begin(), order.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return Value(fGroups[a]) < Value(fGroups[b]); });
        return order;
    }
    // Any other collation: the database sorts the values itself.
    link.Execute(std::string("drop table if exists pg_temp.") + kSortTable);
    link.Execute(std::string("create temporary table ") + kSortTable + " (n integer, g text)");
    std::size_t next = 0;
    std::string pending;
    link.CopyFromStdin(std::string("COPY ") + kSortTable + " FROM STDIN CSV", [&](char* buffer, std::size_t capacity) {
        for (; pending.size() < capacity && next < fGroups.size(); ++next) {
            pending += std::to_string(next) + ",\"";
            for (char c : Value(fGroups[next])) pending.append(c == '"' ? 2 : 1, c);
            pending += "\"\n";
        }
        const std::size_t n = std::min(capacity, pending.size());
        std::memcpy(buffer, pending.data(), n);
        pending.erase(0, n);
        return n;
    });
    const auto sorted = link.Query(std::string("select n from ") + kSortTable + " order by g");
    link.Execute(std::string("drop table pg_temp.") + kSortTable);
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<std::uint32_t>(std::stoul(sorted->rows.at(i).at(0).value_or("0")));
    return order;
}

void TGroupDeal::Rank(db::Connection& link, std::int32_t workers) {
    fNumbers.clear();
    for (std::int32_t n = 0; n < workers; ++n) fNumbers.push_back(std::to_string(n));
    const std::vector<std::uint32_t> order = Sorted(link);
    for (std::size_t rank = 0; rank < order.size(); ++rank)
        fGroups[order[rank]].worker = static_cast<std::uint16_t>(rank % workers);
    fNullWorker = static_cast<std::uint16_t>(order.size() % workers);
}

const std::string& TGroupDeal::WorkerOf(const CsvField& value) const {
    const std::size_t group = Find(value);
    return fNumbers[group == fGroups.size() ? fNullWorker : fGroups[group].worker];
}

}  // namespace kv
