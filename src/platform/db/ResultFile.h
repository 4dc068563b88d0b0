// src/platform/db/ResultFile.h
//
// A query result saved to a file and loaded back whole: the file format in which a
// local data store keeps copies of project tables. The file is one JSON document that
// describes itself, so it can be read without the query that made it:
//
//   {"format": "kv-dataset", "version": 1,
//    "columns": [{"name": "stype", "type": "text", "size": 10}, …],
//    "rows": [["t", null, …], …]}
//
// Values stay the texts the server gave; binary columns are held in Base64 and null
// values as null. The file is written beside itself and renamed into place, so a
// reader never sees half a file.
#pragma once
#include <string>

#include "platform/db/Connection.h"

namespace kv::db {

void SaveResultFile(const Result& result, const std::string& path);
// Raises Error when the file cannot be read or is not a saved result.
Result LoadResultFile(const std::string& path);

}  // namespace kv::db
