/*
 * Checks that a bulk session replaces the connection's clock and IdBlock for its lifetime, reading
 * the server's clock once, and that leaving the scope puts both back.
 */
#include <gtest/gtest.h>

#include "import/uBulkSession.h"

namespace kv {
namespace {

TEST(BulkSessionTest, ReadsTheServerClockOnceAndGivesTheSessionBackAtItsEnd) {
    TConnection connection;
    int reads = 0;
    connection.ServerDateTime = [&reads] {
        ++reads;
        return TDateTime(46000.5);
    };
    {
        TBulkSession bulk(connection);
        EXPECT_EQ(connection.IdBlock, TBulkSession::kIdBlock);
        const TDateTime first = connection.ServerDateTime();
        TDateTime last = first;
        for (int i = 0; i < 1000; ++i) last = connection.ServerDateTime();
        EXPECT_EQ(reads, 1);
        EXPECT_EQ(first, 46000.5);
        EXPECT_GE(last, first);
        EXPECT_LT(last - first, 1.0 / 86400);  // well under a second later
    }
    EXPECT_EQ(connection.IdBlock, 1);
    // With the original clock back, each call reads again: one read in the session plus these two
    // make 3.
    connection.ServerDateTime();
    connection.ServerDateTime();
    EXPECT_EQ(reads, 3);
}

}  // namespace
}  // namespace kv
