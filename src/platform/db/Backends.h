// src/platform/db/Backends.h
//
// The constructors of the backends behind CreateConnection, one per client library.
#pragma once
#include <memory>

#include "platform/db/Connection.h"
#include "platform/db/Describe.h"

namespace kv::db {

std::unique_ptr<Connection> CreatePgConnection();
std::unique_ptr<Connection> CreateMyConnection();
std::unique_ptr<Connection> CreateOdbcConnection();
std::unique_ptr<Connection> CreateOracleConnection();

// Describe of each backend; `connection` must be one of that backend.
std::vector<DescribedColumn> DescribePg(Connection& connection, const std::string& sql, const Params& params);
std::vector<DescribedColumn> DescribeMy(Connection& connection, const std::string& sql, const Params& params);
std::vector<DescribedColumn> DescribeOdbc(Connection& connection, const std::string& sql, const Params& params);

// The transaction lock of each backend (TransactionLock.h), for a connection in a
// transaction; one that only stands in for the backend's (a test's recorder) takes none.
void LockPgUntilTransactionEnds(Connection& connection, const std::string& name);
void LockMyUntilTransactionEnds(Connection& connection, const std::string& name);

// Message of the Oracle backend's connect, and the client library's error number it carries.
inline constexpr int kOracleClientMissingCode = 22;

}  // namespace kv::db
