// src/expr/UParse_builtins.h
//
// The bodies of the evaluator's built-in functions that live outside the registry's
// own file: each takes the evaluator, the lower-cased name and the 20 arguments
// (already free of the empty marker) and gives the call's value.
#pragma once
#include <string>

#include "expr/UParse.h"

namespace kv::builtin {

using Body = std::string (*)(TEVAL& ev, const std::string& name, const TParamArray& p);

#define KV_BUILTIN(fn) std::string fn(TEVAL& ev, const std::string& name, const TParamArray& p)

// Text, numbers, dates and amounts in words (UParse_scalar.cpp)
KV_BUILTIN(Power); KV_BUILTIN(Abs); KV_BUILTIN(Upper); KV_BUILTIN(Lower); KV_BUILTIN(DTOC);
KV_BUILTIN(CMonthYear); KV_BUILTIN(CTOD); KV_BUILTIN(MakeDate); KV_BUILTIN(Rnd); KV_BUILTIN(Stuff);
KV_BUILTIN(Round); KV_BUILTIN(IIF); KV_BUILTIN(AmtWord); KV_BUILTIN(CurrAmtWord); KV_BUILTIN(Val);
KV_BUILTIN(Str); KV_BUILTIN(SubStr); KV_BUILTIN(AddToDate); KV_BUILTIN(Date); KV_BUILTIN(Time);
KV_BUILTIN(DayOfDate); KV_BUILTIN(MonthOfDate); KV_BUILTIN(YearOfDate); KV_BUILTIN(MandY);
KV_BUILTIN(DaysElapsed); KV_BUILTIN(TimeElapsed); KV_BUILTIN(GetLength); KV_BUILTIN(AddToTime);
KV_BUILTIN(FormatDateTime); KV_BUILTIN(AddToMonth); KV_BUILTIN(LastDayOfMonth); KV_BUILTIN(ValidEncodeDate);
KV_BUILTIN(Trim); KV_BUILTIN(RegVar); KV_BUILTIN(ExtractNum); KV_BUILTIN(TrimSpace); KV_BUILTIN(FindAndReplace);
KV_BUILTIN(ConvertMd5); KV_BUILTIN(NowString); KV_BUILTIN(KvpCeil); KV_BUILTIN(KvpFloor);

// SQL lookups (UParse_sql.cpp)
KV_BUILTIN(FireSql); KV_BUILTIN(SqlGet); KV_BUILTIN(FindRecord); KV_BUILTIN(GetDelimitedStr);

// Files and folders (UParse_files.cpp), the Redis cache (UParse_redis.cpp), encodings
// (UParse_codecs.cpp), calendar counts and remainders (UParse_calendar.cpp)
KV_BUILTIN(CreateFile); KV_BUILTIN(RemoveFile); KV_BUILTIN(CloneFile); KV_BUILTIN(CloneDir);
KV_BUILTIN(XCopyFile); KV_BUILTIN(XCopyDir); KV_BUILTIN(DeleteDir); KV_BUILTIN(GetCsvHeader);
KV_BUILTIN(SetToRedis); KV_BUILTIN(GetFromRedis); KV_BUILTIN(DeleteFromRedis);
KV_BUILTIN(FileEncode64); KV_BUILTIN(SignSHA1_B64); KV_BUILTIN(EncryptStr); KV_BUILTIN(DecryptStr);
KV_BUILTIN(Days360); KV_BUILTIN(NetWorkDays); KV_BUILTIN(Mod);
// An argument that begins with ":" names a variable of the evaluator, whose value is meant.
std::string ArgOrVariable(TEVAL& ev, const std::string& arg);
// Database functions (UParse_database.cpp, UParse_export.cpp, UParse_dbcalls.cpp)
KV_BUILTIN(BulkExecute); KV_BUILTIN(ConstructTable); KV_BUILTIN(PostToTable); KV_BUILTIN(SaveSqlResult);
KV_BUILTIN(ExportSql); KV_BUILTIN(SetDeps); KV_BUILTIN(DoStoredProc); KV_BUILTIN(SqlRegVar);
KV_BUILTIN(ExtractQueryParams); KV_BUILTIN(VerifyTree); KV_BUILTIN(DoMRP); KV_BUILTIN(SqlNext); KV_BUILTIN(SqlPrior);
KV_BUILTIN(SqlFirst); KV_BUILTIN(SqlLast); KV_BUILTIN(SqlRecCount); KV_BUILTIN(SqlEof); KV_BUILTIN(SqlBof);

#undef KV_BUILTIN

}  // namespace kv::builtin
