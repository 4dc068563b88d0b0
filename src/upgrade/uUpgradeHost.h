// src/upgrade/uUpgradeHost.h
//
// `TUpgradeHost`, the program `kvupgrade [--from <version>] [--accept-failures] <project> <user>`:
// it brings a project up to the version of this program, started in a working folder set
// up as kvimport's.
//
//   kvapps.xml, kvprops.xml ──the import runner's own start (TfmMain)──▶ connected session
//   upgrade lock ──held by another run──▶ who holds it, exit 1
//   kvupgradeversion ──a row──▶ appverno (--from refused)
//                    ──none, no searchdef/kvusers/connections──▶ made from sql/, in use or not:
//                         "" recorded before any step, marked as sql/'s layout (fromsql), which the
//                         page steps ask on every later run (--from refused: no version names that layout)
//                    ──none: --from <listed version>──▶ appverno, recorded before any step
//                    ──none, no definitions nor counters──▶ a new project: "" recorded before any step
//                    ──none, but kvpages/tstructs/iviews/sequence hold rows──▶ refused, exit 1
//   exeverno ◀── the newest entry of the version list;  fileverno = "" (every entry counts)
//   TupdateMgr ──updateavailable? no──▶ "nothing to do"
//              ──CheckforPatches──▶ each patch file found is listed for the administrator, none is run
//              ──execUpdate──▶ one line per step run (key, outcome, note), then the counts
//   no step failed, or --accept-failures ──▶ appverno = exeverno;
//   else appverno = the version of the first entry that failed, exit 2
//
// Exit status: 0 when the project is at the program's version afterwards (nothing to do,
// every step ran without failure, or failures accepted on purpose); 2 when steps failed and
// the version of the first failed entry was recorded, so the next run starts there; 1 when it could not run (a
// bad command line, a missing or unreadable kvapps.xml or kvprops.xml, a project that cannot
// be opened, another run holding the lock, a project without a version record that is
// not empty, a --from that is not in the list or not wanted): then the project is left as
// it was. Single-threaded, on the caller's thread.
#pragma once
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "structstore/uKvProvider.h"
#include "upgrade/uUpgradeRecord.h"

namespace kv {

// What one upgrade entry came to, as the host prints it.
struct TStepLine {
    // "ok", "re-run" (only refusals of what stands already), "known" (what went wrong is the
    // version list's own order, mended later in the run) or "failed"
    std::string outcome;
    std::string note;     // why it failed, or what the step says; "" when nothing
};
TStepLine DescribeStep(const TStepRecord& record);

// The version the project records ("" for a new project's first runs); none when the
// project has no version record at all.
std::optional<std::string> ReadProjectVersion(TKvProvider& store);
// Records `version`; the mark of sql/'s layout, once written, stays.
void WriteProjectVersion(TKvProvider& store, const std::string& version, bool madeFromSqlFolder = false);
// Whether the record says the project was made from sql/.
bool RecordsSqlFolderLayout(TKvProvider& store);
// The definition and counter tables that hold rows, with their counts ("kvpages 2 rows, …");
// "" for a project that holds none, as one fresh from sql/.
std::string ProjectInUse(TKvProvider& store);

class TUpgradeHost {
public:
    // The whole program: `args` without the program's name. Progress goes to `out`,
    // the reason the upgrade could not run to `err`.
    int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
};

}  // namespace kv
