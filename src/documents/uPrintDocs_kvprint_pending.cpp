// Stand-ins the print action builds on until the print jobs' transaction-object cache
// and SQL substitution are in: the cache without its trace, and SQL passed through
// unchanged.
#include "actions/uDoCoreAction.h"
#include "documents/uPrintDocs.h"
#include "session/uDBManager.h"
#include "session/uDoDebug.h"
#include "structstore/uKvProvider.h"

namespace kv {

TDbObj* TPrintDocs::GetDbObj(const std::string& tstruct) { return FindOrMakeDbObj(DbObjs, *Kvp, tstruct); }
std::string TPrintDocs::SubstituteSQLVariables(const std::string& SQL) { return SQL; }

}  // namespace kv
