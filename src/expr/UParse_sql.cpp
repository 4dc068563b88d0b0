// The SQL lookups of the evaluator: firesql keeps a named cursor for a select,
// sqlget and findrecord read it, getdelimitedstr joins a column of a select.
#include "expr/UParse_builtins.h"
#include "platform/rtl/Exception.h"

namespace kv::builtin {

namespace {

std::string NotYet(const std::string& name) { throw Exception("The function " + name + " is not available yet"); }

}  // namespace

std::string FireSql(TEVAL&, const std::string& name, TParamArray&) { return NotYet(name); }
std::string SqlGet(TEVAL&, const std::string& name, TParamArray&) { return NotYet(name); }
std::string FindRecord(TEVAL&, const std::string& name, TParamArray&) { return NotYet(name); }
std::string GetDelimitedStr(TEVAL&, const std::string& name, TParamArray&) { return NotYet(name); }

}  // namespace kv::builtin
