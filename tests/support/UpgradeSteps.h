// tests/support/UpgradeSteps.h
//
// Runs chosen upgrade steps by their keys through the upgrade manager's own walk, as
// entries of a version list of the test's making, so a test database gets the tables
// of those steps the way a user's project gets them from the program's upgrade:
//
//   test::RunUpgradeSteps(*store, {"createkvfastreportstables"});   // a fixture's tables
//   TupdateMgr mgr(*store);
//   const auto records = test::RunSteps(mgr, {"createstructtables", "updatestructtables"});
//
// RunSteps answers each step's record and leaves the session at the versions it sets;
// RunUpgradeSteps runs on a manager of its own, gives the session back its versions, and
// raises when a step went wrong, so no fixture goes on without the tables it asked for.
// A test program that uses it links kv_upgrade.
#pragma once
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/rtl/Exception.h"
#include "structstore/uKvProvider.h"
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

inline void RunUpgradeSteps(TKvProvider& store, std::initializer_list<std::string> keys) {
    TGeneralFunctions& gf = *store.dbm->gf;
    const std::string appverno = gf.appverno, exeverno = gf.exeverno, fileverno = gf.fileverno;
    std::vector<TStepRecord> records;
    {
        TupdateMgr mgr(store);
        records = RunSteps(mgr, keys);
    }
    gf.appverno = appverno;
    gf.exeverno = exeverno;
    gf.fileverno = fileverno;
    for (const TStepRecord& record : records) {
        if (!record.WentWrong()) continue;
        std::string why = record.endError;
        for (const std::string& failure : record.failures) why += (why.empty() ? "" : "; ") + failure;
        for (const TStatementOutcome& s : record.statements)
            if (!s.ok) why += (why.empty() ? "" : "; ") + s.sql + ": " + s.message;
        throw Exception("upgrade step " + record.key + " went wrong: " + why);
    }
}

}  // namespace kv::test
