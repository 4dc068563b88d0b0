// tests/documents/HostileFieldValues.h
//
// A writer of a document's field references into SQL, run with every hostile value in
// the order's fields on the session's server, and judged by the rows its statement
// returns: a value in the author's quotes selects its own row, a grid column's list the
// rows of its values, whatever the value next to it would do if it could end a literal.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/HostileValues.h"
#include "validation/ValidateSession.h"

namespace kv::test {

inline std::vector<std::string> SortedRows(ValidateSession& s, const std::string& sql) {
    std::unique_ptr<TXDS> q = s.Query(sql);
    q->open();
    return SortedColumn0(q->Q());
}

// `expand` writes the fields into a statement; `lists`: it writes "{item*}" as the list of
// the grid column too.
inline void ExpectEachValueSelectsOnlyItsOwnRows(ValidateSession& s,
                                                 const std::function<std::string(const std::string&)>& expand,
                                                 bool lists) {
    FillHostileTable(*s.store.dbm->Connection->Link(), "hostile");
    const std::vector<std::string>& values = HostileValues();
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string& value = values[i];
        const std::string& next = values[(i + 1) % values.size()];
        SCOPED_TRACE(value.substr(0, 40));
        s.ClearValues();
        s.st->SubmitValue("docno", 1, value, "", 0, 0, 0);
        s.st->SubmitValue("customer", 1, next, "", 0, 0, 0);
        s.st->SubmitValue("item", 1, value, "", 0, 0, 0);
        s.st->SubmitValue("item", 2, next, "", 0, 0, 0);
        EXPECT_EQ(SortedRows(s, expand("select v from hostile where v = '{docno}' and v <> '{customer}'")),
                  std::vector<std::string>{value});
        if (!lists) continue;
        std::vector<std::string> both = {value, next};
        std::sort(both.begin(), both.end());
        EXPECT_EQ(SortedRows(s, expand("select v from hostile where v in ({item*})")), both);
    }
}

}  // namespace kv::test
