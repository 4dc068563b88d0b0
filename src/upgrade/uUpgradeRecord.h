// src/upgrade/uUpgradeRecord.h
//
// What one upgrade step did, statement by statement, so that the host sees every
// outcome instead of trace lines only:
//
//   statement ──ExecSQL──▶ OK                                    ─┐
//             ──refused──▶ server's message, SQL state, code     ─┼─▶ TStepRecord of the step
//                          known re-run case? (effect already there)│   + notes, + the error that ended it
//
// A refusal is a known re-run case when the server's error code says that what the
// statement creates or adds exists already, or that what it drops or renames is gone:
// the entries of the project's own version run again, and some statements are sent
// without a guard, so these refusals are expected and no fault.
#pragma once
#include <string>
#include <vector>

namespace kv {

struct TStatementOutcome {
    std::string sql;  // the text sent, or the store operation that ran
    bool ok = false;
    std::string message;  // the server's message when refused
    std::string sqlState;
    int code = 0;
    bool knownRerun = false;
};

struct TStepRecord {
    std::string key;
    std::vector<TStatementOutcome> statements;
    // What the step says beside its statements ("not for this kind", …).
    std::vector<std::string> notes;
    // What went wrong beside its statements (a definition, a page, a read the step needs),
    // each fails the step although the step went on.
    std::vector<std::string> failures;
    // An error outside the step's protected blocks ended it.
    bool ended = false;
    std::string endError;
    // Why what went wrong is an outcome the version list's own order gives, mended by a
    // later entry of the same run; "" when it is not.
    std::string known;

    // Ended, a failure beside the statements, or a refusal that is no known re-run case,
    // unless it is a known outcome.
    bool Failed() const;
    // The same, known outcomes included.
    bool WentWrong() const;
};

// What one run of the upgrade did: an entry per version entry that ran, in order, each
// with the record of its step (and of its statement, when the entry has one). A leading
// entry with an empty version is the definition conversion run before the list.
struct TEntryRun {
    std::string verno;
    std::string progname;
    TStepRecord step;
};

struct TUpdateRun {
    std::vector<TEntryRun> entries;
    // A step failed other than by a known re-run case.
    bool failed = false;
};

// Whether a refusal of `sql` with this SQL state, code and message (as the database kind
// `kind` reports them) means that the statement's effect is already there.
bool IsKnownRerun(const std::string& kind, const std::string& sql, const std::string& sqlState, int code,
                  const std::string& message = "");

}  // namespace kv
