#include "upgrade/uUpgradeHost.h"

#include <algorithm>
#include <filesystem>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "platform/ui/Dialogs.h"
#include "runner/uMain.h"
#include "upgrade/uUpdateMgr.h"

namespace kv {

namespace {

constexpr char kVersionTable[] = "kvupgradeversion";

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

std::string Joined(const std::vector<std::string>& list) {
    std::string out;
    for (const std::string& item : list) out += (out.empty() ? "" : "; ") + item;
    return out;
}

std::string Literal(TKvProvider& store, const std::string& text) {
    return store.dbm->gf->SqlTextLiteral(store.dbm->Connection->DbType, text);
}

}  // namespace

TStepLine DescribeStep(const TStepRecord& record) {
    if (record.Failed()) return {"failed", OneLine(WhyFailed(record))};
    const bool rerun = std::any_of(record.statements.begin(), record.statements.end(),
                                   [](const TStatementOutcome& s) { return !s.ok && s.knownRerun; });
    return {rerun ? "re-run" : "ok", OneLine(Joined(record.notes))};
}

std::string ReadProjectVersion(TKvProvider& store) {
    if (!store.TableFound(kVersionTable)) return "";
    std::unique_ptr<TXDS> ds = store.dbm->GetXDS();
    ds->SetSqlText(std::string("select appverno from ") + kVersionTable);
    ds->open();
    const std::string version = ds->eof() ? "" : Trim(ds->fieldbyname("appverno")->value);
    ds->close();
    return version;
}

void WriteProjectVersion(TKvProvider& store, const std::string& version) {
    if (!store.TableFound(kVersionTable))
        store.ExecSQL(std::string("create table ") + kVersionTable + " (appverno varchar(30))", "", "", false);
    // One row: the old one goes only together with the new one's insert.
    TDBManager& dbm = *store.dbm;
    const std::string connection = dbm.gf->connectionname;
    dbm.StartTransaction(connection);
    try {
        store.ExecSQL(std::string("delete from ") + kVersionTable, "", "", false);
        store.ExecSQL(std::string("insert into ") + kVersionTable + " (appverno) values (" +
                          Literal(store, version) + ")",
                      "", "", false);
        dbm.Commit(connection);
    } catch (...) {
        dbm.RollBack(connection);
        throw;
    }
}

int TUpgradeHost::Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.size() != 2) {
        err << "usage: kvupgrade <project> <user>\n";
        return 1;
    }
    // The session would write an empty connections file where none is.
    if (!std::filesystem::exists("kvapps.xml")) {
        err << "kvupgrade: kvapps.xml not found in " << std::filesystem::current_path().string() << "\n";
        return 1;
    }
    TfmMain session;
    // An unreadable kvapps.xml has been reported through the message sink.
    if (ui::TerminateRequested()) return 1;
    session.pName = args[0];
    session.dbm->gf->username = args[1];
    if (const std::string error = session.StartSession(); !error.empty()) {
        err << "kvupgrade: " << error << "\n";
        return 1;
    }
    TGeneralFunctions& gf = *session.dbm->gf;
    try {
        session.OpenProject();
        gf.appverno = ReadProjectVersion(*session.kvprovider);
    } catch (const Exception& e) {
        err << "kvupgrade: the project " << args[0] << " cannot be opened: " << OneLine(e.Message()) << "\n";
        return 1;
    }
    gf.exeverno = NewestListedVersion();
    gf.fileverno = "";

    TupdateMgr mgr(*session.kvprovider);
    if (!mgr.updateavailable) {
        out << "nothing to do: the project is at version " << gf.appverno << "\n";
        return 0;
    }
    out << "upgrading " << args[0] << " from version " << (gf.appverno.empty() ? "(none)" : gf.appverno) << " to "
        << gf.exeverno << "\n";
    const bool allFound = mgr.CheckforPatches();
    for (const std::string& path : mgr.PatchFiles) out << "patch file " << path << ": listed, not run\n";
    if (!allFound) out << "patch files are missing (see the message); kvupgrade runs none\n";

    const TUpdateRun run = mgr.execUpdate();
    int failed = 0, rerun = 0;
    for (const TEntryRun& entry : run.entries) {
        const TStepLine line = DescribeStep(entry.step);
        failed += line.outcome == "failed";
        rerun += line.outcome == "re-run";
        out << "[" << (entry.verno.empty() ? "before the list" : entry.verno) << "] " << entry.progname << ": "
            << line.outcome << (line.note.empty() ? "" : " - " + line.note) << "\n";
    }
    try {
        WriteProjectVersion(*session.kvprovider, gf.exeverno);
    } catch (const Exception& e) {
        err << "kvupgrade: the project's version could not be recorded: " << OneLine(e.Message()) << "\n";
        return 1;
    }
    out << "steps run: " << run.entries.size() << ", failed: " << failed << ", re-run: " << rerun << "\n";
    return 0;
}

}  // namespace kv
