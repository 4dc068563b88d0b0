// src/upgrade/uUpgradeHost.h
//
// `TUpgradeHost`, the program `kvupgrade <project> <user>`: it brings a project up to the
// version of this program, started in a working folder set up as kvimport's.
//
//   kvapps.xml, kvprops.xml ──the import runner's own start (TfmMain)──▶ connected session,
//       application variables, connection name
//   appverno  ◀── kvupgradeversion (no table: a new project, "")
//   exeverno  ◀── the newest entry of the version list;  fileverno = "" (every entry counts)
//   TupdateMgr ──updateavailable? no──▶ "nothing to do"
//              ──CheckforPatches──▶ each patch file found is listed, none is run
//              ──execUpdate──▶ one line per step run (key, outcome, note), then the counts
//   appverno = exeverno ──▶ kvupgradeversion
//
// Exit status: 0 when the upgrade ran to its end (failed steps are printed and counted;
// they never stop it), 1 when it could not run: a bad command line, a missing or
// unreadable kvapps.xml or kvprops.xml, a project that cannot be opened. In those cases
// the project is left as it was. Single-threaded, on the caller's thread.
#pragma once
#include <ostream>
#include <string>
#include <vector>

#include "structstore/uKvProvider.h"
#include "upgrade/uUpgradeRecord.h"

namespace kv {

// What one upgrade entry came to, as the host prints it.
struct TStepLine {
    std::string outcome;  // "ok", "re-run" (only refusals of what stands already) or "failed"
    std::string note;     // why it failed, or what the step says; "" when nothing
};
TStepLine DescribeStep(const TStepRecord& record);

// The version the project records, "" before its first upgrade.
std::string ReadProjectVersion(TKvProvider& store);
void WriteProjectVersion(TKvProvider& store, const std::string& version);

class TUpgradeHost {
public:
    // The whole program: `args` without the program's name. Progress goes to `out`,
    // the reason the upgrade could not run to `err`.
    int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
};

}  // namespace kv
