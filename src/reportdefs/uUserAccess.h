// src/reportdefs/uUserAccess.h
//
// The access rows in kvuseraccess that the page and report builders give the current
// user's roles, and the one way their statements run.
//
//   userroles "default,sales,,buyers" ──▶ one row for "sales" (the list ends at the
//                                         empty entry; "default" is passed over)
//
// Each statement runs on a dataset of its own, through open when the session is a
// remote login and through execute otherwise. A failing statement is written as the
// error line `where` + " - " + message and as a "Firing SQL … <error> …" trace line and
// is answered false, so one refused role leaves the others their rows. Values reach
// SQL through the session's quoting helper.
#pragma once
#include <string>

namespace kv {

class TKvProvider;

// Runs `sql`; false after a failure, which is logged under `where` (such as
// "\uAutoPageCreate\RemoveUserAccess") and traced.
bool FireAccessStatement(TKvProvider& kvp, const std::string& where, const std::string& sql);

// One row (role, `sname`, `stype`, "1") per role of the user, each traced "<OK>" or
// logged under `where` as above.
void InsertRoleAccessRows(TKvProvider& kvp, const std::string& where, const std::string& sname,
                          const std::string& stype);

}  // namespace kv
