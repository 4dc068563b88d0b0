// src/upgrade/uUpdateMgrVerDetails.h
//
// The version list of the upgrade: every platform version with the key of one upgrade
// step, in the order the steps must run, and the versions that have upgrade-script
// patches.
//
//   addRecord ──153 entries (version, step key, sql)──▶ tv
//   CheckForUpdate: project version a, program version b, file version c
//                   a < b and some entry d > a, d >= c ──▶ updateavailable
//
// Version texts compare as the numbers of TGeneralFunctions::GetNumericVerNo.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "structstore/uKvProvider.h"

namespace kv {

struct Tverupd {
    std::string verno;
    std::string progname;  // the step key; empty: no step
    std::string sql;       // run after the step; empty: none
};
using verupd = Tverupd*;

class TUpdateMgrVerDetails {
public:
    explicit TUpdateMgrVerDetails(TKvProvider& kvpro);

    void AddRec(const std::string& vno, const std::string& progname, const std::string& sql);
    void addRecord();
    static void addpatchrecord(std::vector<std::string>& sl);
    void CheckForUpdate();

    TKvProvider& kvp;
    verupd v = nullptr;
    std::vector<std::unique_ptr<Tverupd>> tv;
    bool updateavailable = false;
};

// The three version numbers every decision of the upgrade takes, from the settings object:
// a the project's (`appverno`), b the program's (`exeverno`), c the lower bound (`fileverno`).
struct TVersionNumbers {
    double a = 0, b = 0, c = 0;
};
TVersionNumbers ReadVersionNumbers(const TGeneralFunctions& gf);
// "Velmar  Version No = " with the file version, "Project Version No     = " with the project's.
void TraceVersionLines(TGeneralFunctions& gf);
// The version of the list's last entry, the newest: a project there has every step behind it.
std::string NewestListedVersion();
// Whether an entry of the list has this version, written as the list writes it.
bool IsListedVersion(const std::string& verno);

}  // namespace kv
