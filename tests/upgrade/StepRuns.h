// tests/upgrade/StepRuns.h
//
// Runs chosen upgrade steps by their keys through the manager's own walk, as entries
// of a version list of the test's making, and answers each step's record:
//
//   TupdateMgr mgr(*store);
//   const auto records = test::RunSteps(mgr, {"createstructtables", "updatestructtables"});
#pragma once
#include <initializer_list>
#include <string>
#include <vector>

#include "structstore/KvProviderSession.h"
#include "upgrade/uUpdateMgr.h"

namespace kv::test {

inline std::vector<TStepRecord> RunSteps(TupdateMgr& mgr, std::initializer_list<std::string> keys) {
    TGeneralFunctions& gf = *mgr.kvp.dbm->gf;
    // Above the version from which the definition conversion would run first.
    gf.appverno = "9.0";
    gf.exeverno = "9.5";
    gf.fileverno = "";
    mgr.updVerDetails->tv.clear();
    for (const std::string& key : keys) mgr.updVerDetails->AddRec("9.1", key, "");
    std::vector<TStepRecord> records;
    for (TEntryRun& entry : mgr.execUpdate().entries) records.push_back(std::move(entry.step));
    return records;
}

inline TStepRecord RunStep(TupdateMgr& mgr, const std::string& key) { return RunSteps(mgr, {key}).at(0); }

inline std::string Joined(const std::vector<std::string>& list, const char* separator = "|") {
    std::string out;
    for (const std::string& s : list) out += (out.empty() ? "" : separator) + s;
    return out;
}

inline int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// A store on a fresh database of the real server, with the test's own reads.
class ServerStore : public StoreSession {
public:
    explicit ServerStore(Server server) : StoreSession(server) {}
    bool onPg() const { return kind == Server::PostgreSQL; }
    std::string Varchar() const { return onPg() ? "character varying" : "varchar"; }
    // The rows, each its values joined by ",", joined by "|".
    std::string Rows(const std::string& sql) const {
        std::string out;
        for (const auto& row : onPg() ? pg->Rows(sql) : my->Rows(sql))
            out += (out.empty() ? "" : "|") + Joined(row, ",");
        return out;
    }
    // The table's columns in order, lower-cased, each with its type, and its width when it is a character type.
    std::string Columns(const std::string& table) const {
        const std::string sql =
            "select lower(column_name), data_type, character_maximum_length from information_schema.columns where "
            "lower(table_name) = '" + table + "'" + (onPg() ? "" : " and table_schema = database()") +
            " order by ordinal_position";
        std::string out;
        for (const auto& r : onPg() ? pg->Rows(sql) : my->Rows(sql))
            out += (out.empty() ? "" : ", ") + r[0] + " " + r[1] +
                   (r[1].find("char") == std::string::npos ? "" : "(" + r[2] + ")");
        return out;
    }
};

}  // namespace kv::test
