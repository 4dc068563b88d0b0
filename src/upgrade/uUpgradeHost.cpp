#include "upgrade/uUpgradeHost.h"

#include <algorithm>
#include <filesystem>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "platform/ui/Dialogs.h"
#include "runner/uMain.h"
#include "upgrade/uUpdateMgr.h"
#include "upgrade/uUpgradeLock.h"
#include "upgrade/uUpgradeStep.h"

namespace kv {

namespace {

constexpr char kVersionTable[] = "kvupgradeversion";
// 'T' in the record of a project made from sql/. The host sees that layout only before the
// first run's steps: a run again after a failed first run learns it from here.
constexpr char kSqlFolderColumn[] = "fromsql";
constexpr char kUsage[] = "usage: kvupgrade [--from <version>] [--accept-failures] <project> <user>";

// Exit statuses of the program.
constexpr int kDone = 0, kCannotRun = 1, kStepsFailed = 2;

// The tables whose rows say that a project is in use: its definitions and its counters.
const char* const kInUseTables[] = {"kvpages", "tstructs", "iviews", "sequence"};

// Tables that the first entry of the list (3.2) makes and sql/ does not: a project that
// has none of them was made from sql/ and never upgraded.
const char* const kUpgradeBaseTables[] = {"searchdef", "kvusers", "connections"};

struct TUpgradeArgs {
    std::string project, user;
    std::optional<std::string> from;
    bool acceptFailures = false;
};

// "" when the command line is good, else what is wrong with it.
std::string ParseArgs(const std::vector<std::string>& args, TUpgradeArgs& parsed) {
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--accept-failures") {
            parsed.acceptFailures = true;
        } else if (args[i] == "--from") {
            if (i + 1 == args.size()) return "--from needs the version the project is at";
            parsed.from = args[++i];
        } else if (args[i].rfind("--", 0) == 0) {
            return "unknown option " + args[i];
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.size() != 2) return "give the project and the user";
    if (parsed.from && !IsListedVersion(*parsed.from))
        return "--from " + *parsed.from + ": no entry of the upgrade's version list has this version (3.2 to " +
               NewestListedVersion() + ", written as the list writes them, as 7.4.3.0)";
    parsed.project = positional[0];
    parsed.user = positional[1];
    return "";
}

// A server's message may run over several lines; the host prints one line per step.
std::string OneLine(std::string text) {
    std::replace_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return Trim(text);
}

std::string WhyFailed(const TStepRecord& record) {
    if (record.ended) return record.endError;
    if (!record.failures.empty()) return record.failures.front();
    for (const TStatementOutcome& s : record.statements)
        if (!s.ok && !s.knownRerun) return s.message + " (" + s.sql + ")";
    return "";
}

std::string Joined(const std::vector<std::string>& list, const char* separator = "; ") {
    std::string out;
    for (const std::string& item : list) out += (out.empty() ? "" : separator) + item;
    return out;
}

std::string Literal(TKvProvider& store, const std::string& text) {
    return store.dbm->gf->SqlTextLiteral(store.dbm->Connection->DbType, text);
}

std::string Shown(const std::string& version) { return version.empty() ? "(none)" : version; }

bool MadeFromSqlFolder(TKvProvider& store) {
    return std::none_of(std::begin(kUpgradeBaseTables), std::end(kUpgradeBaseTables),
                        [&store](const char* table) { return store.TableFound(table); });
}

// The version this run starts from. A project without a version record gets one here,
// before any step, so that a run that fails part-way is taken up from there next time;
// a project in use without one is refused, as it would replay every once-only step.
// `refusal` says why the run cannot start.
std::string StartVersion(TKvProvider& store, const TUpgradeArgs& args, std::string& refusal) {
    const std::optional<std::string> recorded = ReadProjectVersion(store);
    if (recorded) {
        if (args.from)
            refusal = "the project " + args.project + " records its version (" + Shown(*recorded) + " in " +
                      kVersionTable + "); --from is only for a project without a version record";
        return *recorded;
    }
    // sql/ makes a layout of its own that no listed version names: every entry runs on it,
    // and the conversions of data find their work done (the page tree in kvpages' columns,
    // the counters' digits standing, pdfprops past the report correction).
    if (MadeFromSqlFolder(store)) {
        if (args.from)
            refusal = "the project " + args.project + " was made from sql/ and never upgraded; no listed version " +
                      "names its layout: run kvupgrade " + args.project + " " + args.user + " without --from";
        else
            WriteProjectVersion(store, "", true);
        return "";
    }
    if (args.from) {
        WriteProjectVersion(store, *args.from);
        return *args.from;
    }
    if (const std::string rows = ProjectInUse(store); !rows.empty()) {
        refusal = "the project " + args.project + " records no version but is in use (" + rows +
                  "); run kvupgrade --from <version> " + args.project + " " + args.user +
                  " with the version it is at. Nothing was changed";
        return "";
    }
    WriteProjectVersion(store, "");
    return "";
}

// Lists the patch files that apply; returns their names, none of which kvupgrade runs.
std::vector<std::string> ListPatches(TupdateMgr& mgr, std::ostream& out) {
    const bool allFound = mgr.CheckforPatches();
    std::vector<std::string> names;
    for (const std::string& path : mgr.PatchFiles) {
        out << "patch file " << path << ": not run by kvupgrade; apply it by hand (it is not listed again once the "
            << "version is recorded)\n";
        names.push_back(std::filesystem::path(path).filename().string());
    }
    if (!allFound)
        out << "patch files are missing (see the message); kvupgrade runs none: place them and apply them by hand\n";
    names.insert(names.end(), mgr.MissingPatchFiles.begin(), mgr.MissingPatchFiles.end());
    return names;
}

struct TRunCounts {
    int failed = 0;
    // The version of the first listed entry that failed; "" when none did (a failure
    // before the list leaves it empty too).
    std::string firstFailedVersion;
};

// One line per entry run, then the counts.
TRunCounts ReportSteps(const TUpdateRun& run, std::ostream& out) {
    TRunCounts counts;
    int rerun = 0;
    for (const TEntryRun& entry : run.entries) {
        const TStepLine line = DescribeStep(entry.step);
        if (line.outcome == "failed" && counts.failed++ == 0) counts.firstFailedVersion = entry.verno;
        rerun += line.outcome == "re-run";
        out << "[" << (entry.verno.empty() ? "before the list" : entry.verno) << "] " << entry.progname << ": "
            << line.outcome << (line.note.empty() ? "" : " - " + line.note) << "\n";
    }
    out << "steps run: " << run.entries.size() << ", failed: " << counts.failed << ", re-run: " << rerun << "\n";
    return counts;
}

// What the record holds after failed steps: every entry before the first failure
// finished, so the next run starts at that entry's version and does not replay the
// once-only entries below it on data entered since. The entries of that version run
// again, those before the failure among them.
std::string VersionAfterFailures(const std::string& start, const TRunCounts& counts) {
    return counts.firstFailedVersion.empty() ? start : counts.firstFailedVersion;
}

}  // namespace

TStepLine DescribeStep(const TStepRecord& record) {
    if (record.Failed()) return {"failed", OneLine(WhyFailed(record))};
    if (!record.known.empty()) return {"known", OneLine(record.known + ": " + WhyFailed(record))};
    const bool rerun = std::any_of(record.statements.begin(), record.statements.end(),
                                   [](const TStatementOutcome& s) { return !s.ok && s.knownRerun; });
    return {rerun ? "re-run" : "ok", OneLine(Joined(record.notes))};
}

std::optional<std::string> ReadProjectVersion(TKvProvider& store) {
    if (!store.TableFound(kVersionTable)) return std::nullopt;
    std::unique_ptr<TXDS> ds = store.dbm->GetXDS();
    ds->SetSqlText(std::string("select appverno from ") + kVersionTable);
    ds->open();
    std::optional<std::string> version;
    if (!ds->eof()) version = Trim(ds->fieldbyname("appverno")->value);
    ds->close();
    return version;
}

bool RecordsSqlFolderLayout(TKvProvider& store) {
    if (!store.TableFound(kVersionTable) || !store.FieldFound(kSqlFolderColumn, kVersionTable)) return false;
    std::unique_ptr<TXDS> ds = store.dbm->GetXDS();
    ds->SetSqlText(std::string("select ") + kSqlFolderColumn + " from " + kVersionTable);
    ds->open();
    const bool marked = !ds->eof() && Trim(ds->fieldbyname(kSqlFolderColumn)->value) == "T";
    ds->close();
    return marked;
}

void WriteProjectVersion(TKvProvider& store, const std::string& version, bool madeFromSqlFolder) {
    const bool marked = madeFromSqlFolder || RecordsSqlFolderLayout(store);
    if (!store.TableFound(kVersionTable))
        store.ExecSQL(std::string("create table ") + kVersionTable + " (appverno varchar(30), " + kSqlFolderColumn +
                          " char(1))",
                      "", "", false);
    else if (!store.FieldFound(kSqlFolderColumn, kVersionTable))  // a record an earlier program wrote
        store.ExecSQL(std::string("alter table ") + kVersionTable + " add " + kSqlFolderColumn + " char(1)", "", "",
                      false);
    // One row: the old one goes only together with the new one's insert.
    TDBManager& dbm = *store.dbm;
    const std::string connection = dbm.gf->connectionname;
    dbm.StartTransaction(connection);
    try {
        store.ExecSQL(std::string("delete from ") + kVersionTable, "", "", false);
        store.ExecSQL(std::string("insert into ") + kVersionTable + " (appverno, " + kSqlFolderColumn +
                          ") values (" + Literal(store, version) + ", " + (marked ? "'T'" : "null") + ")",
                      "", "", false);
        dbm.Commit(connection);
    } catch (...) {
        dbm.RollBack(connection);
        throw;
    }
}

std::string ProjectInUse(TKvProvider& store) {
    std::string rows;
    for (const char* table : kInUseTables) {
        if (!store.TableFound(table)) continue;
        const long long n = TableRows(store, table);
        if (n > 0)
            rows += (rows.empty() ? "" : ", ") + std::string(table) + " " + std::to_string(n) + (n == 1 ? " row" : " rows");
    }
    return rows;
}

int TUpgradeHost::Run(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err) {
    TUpgradeArgs args;
    if (const std::string wrong = ParseArgs(argv, args); !wrong.empty()) {
        err << "kvupgrade: " << wrong << "\n" << kUsage << "\n";
        return kCannotRun;
    }
    // The session would write an empty connections file where none is.
    if (!std::filesystem::exists("kvapps.xml")) {
        err << "kvupgrade: kvapps.xml not found in " << std::filesystem::current_path().string() << "\n";
        return kCannotRun;
    }
    TfmMain session;
    // An unreadable kvapps.xml has been reported through the message sink.
    if (ui::TerminateRequested()) return kCannotRun;
    session.pName = args.project;
    session.dbm->gf->username = args.user;
    if (const std::string error = session.StartSession(); !error.empty()) {
        err << "kvupgrade: " << error << "\n";
        return kCannotRun;
    }
    TGeneralFunctions& gf = *session.dbm->gf;
    std::string refusal;
    try {
        session.OpenProject();
        TKvProvider& store = *session.kvprovider;
        // Held by this session's connection until the program ends.
        const TUpgradeLockResult lock = TakeUpgradeLock(store);
        if (!lock.taken) {
            err << "kvupgrade: another run is upgrading the project " << args.project << ": " << lock.holder
                << ". Nothing was changed\n";
            return kCannotRun;
        }
        if (!lock.holder.empty()) out << lock.holder << "\n";
        gf.appverno = StartVersion(store, args, refusal);
    } catch (const Exception& e) {
        err << "kvupgrade: the project " << args.project << " cannot be opened: " << OneLine(e.Message()) << "\n";
        return kCannotRun;
    }
    if (!refusal.empty()) {
        err << "kvupgrade: " << refusal << "\n";
        return kCannotRun;
    }
    gf.exeverno = NewestListedVersion();
    gf.fileverno = "";

    TKvProvider& store = *session.kvprovider;
    TupdateMgr mgr(store);
    mgr.sqlFolderLayout = RecordsSqlFolderLayout(store);
    if (!mgr.updateavailable) {
        out << "nothing to do: the project is at version " << gf.appverno << "\n";
        return kDone;
    }
    // The steps pass images, histories and page definitions through work files there.
    std::error_code made;
    std::filesystem::create_directories(gf.StartPath + "temp", made);
    out << "upgrading " << args.project << " from version " << Shown(gf.appverno) << " to " << gf.exeverno << "\n";
    const std::vector<std::string> patches = ListPatches(mgr, out);
    const TRunCounts counts = ReportSteps(mgr.execUpdate(), out);
    const int failed = counts.failed;
    const bool stopped = failed > 0 && !args.acceptFailures;
    const std::string reached = stopped ? VersionAfterFailures(gf.appverno, counts) : gf.exeverno;
    try {
        if (reached != gf.appverno || !stopped) WriteProjectVersion(store, reached);
    } catch (const Exception& e) {
        err << "kvupgrade: the project's version could not be recorded: " << OneLine(e.Message()) << "\n";
        return kCannotRun;
    }
    if (stopped) {
        if (counts.firstFailedVersion.empty())
            out << "the project's version is kept at " << Shown(reached) << ", where this run started: the step "
                << "before the list failed, so the next run repeats all of this run's entries: ";
        else
            out << "the project's version is recorded as " << Shown(reached) << ", the version of the first entry "
                << "that failed (every entry before it finished): ";
        out << failed << " step(s) failed. Mend what they name and run kvupgrade again, which repeats the steps "
            << "from there; --accept-failures records " << gf.exeverno << " anyway\n";
        return kStepsFailed;
    }
    // The patch files are named once more: no later run lists them, the version being recorded.
    out << "the project's version is now " << gf.exeverno
        << (failed > 0 ? " (" + std::to_string(failed) + " failed step(s) accepted with --accept-failures)" : "")
        << (patches.empty() ? "" : "; patch files not applied: " + Joined(patches, ", ")) << "\n";
    return kDone;
}

}  // namespace kv
