/*
 * Picks the server-specific describe function from the backend the connection reports; a backend
 * outside these three raises Error, as nothing here can prepare a statement for it.
 */
#include "platform/db/Describe.h"

#include "platform/db/Backends.h"

namespace kv::db {

std::vector<DescribedColumn> Describe(Connection& connection, const std::string& sql, const Params& params) {
    switch (connection.backend()) {
    case Backend::PostgreSQL: return DescribePg(connection, sql, params);
    case Backend::MySQL: return DescribeMy(connection, sql, params);
    case Backend::ODBC: return DescribeOdbc(connection, sql, params);
    default: throw Error("This connection cannot describe a statement without running it");
    }
}

}  // namespace kv::db
