#include <gtest/gtest.h>

#include "platform/db/Connection.h"
#include "platform/rtl/DateTime.h"
#include "validation/ValidateSession.h"
#include "validation/uValidate_dataset.h"

namespace kv {
namespace {

using test::ValidateSession;
using namespace validate;

// A column is read by its name, as fieldbyname reads it: "NAME" leads to the first
// column called so in any case. Dates compare by their display text.
TEST(ValidateDataset, ALocatedTextIsTheDisplayTextOfTheColumnItsNameLeadsTo) {
    ValidateSession s;
    auto q = s.Query(
        "select 'Acme' as name, 'x' as \"NAME\", date '2026-03-14' as day union all "
        "select 'bolt', 'y', null order by 1");
    q->open();
    const std::string day = DateTimeToStr(EncodeDate(2026, 3, 14), s.gf().FormatSettings);
    struct Case {
        int column;
        std::string value;
        bool found;
        std::string first;  // column 0 of the row the cursor stays on
    } cases[] = {
        {0, "ACME", true, "Acme"}, {0, "BOLT", true, "bolt"}, {1, "bolt", true, "bolt"},
        {1, "y", false, "Acme"},   {2, day, true, "Acme"},    {2, "2026-03-14", false, "Acme"},
        {2, "", true, "bolt"},     {0, "Acm", false, "Acme"},
    };
    for (const Case& c : cases) {
        q->next();  // wherever the cursor was, the search starts at the first row
        EXPECT_EQ(LocateText(*q, c.column, c.value), c.found) << c.column << " " << c.value;
        EXPECT_EQ(ColumnText(*q, 0), c.first) << c.column << " " << c.value;
        if (c.found) EXPECT_TRUE(CurrentRowHolds(*q, c.column, c.value)) << c.column << " " << c.value;
    }
    // A column the dataset lacks is an error once a row is read, and none without rows.
    EXPECT_THROW(LocateText(*q, 3, "x"), db::Error);
    auto none = s.Query("select 'Acme' as name where false");
    none->open();
    EXPECT_FALSE(LocateText(*none, 3, "x"));
}

}  // namespace
}  // namespace kv
