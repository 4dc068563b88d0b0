// The evaluator's Redis cache functions. The connection belongs to the session: each
// call connects anew to the server it names and replaces the session's previous
// connection; a failure to connect or a failing command reaches the expression.
#include "expr/UParse.h"
#include "expr/UParse_builtins.h"
#include "platform/rtl/Text.h"
#include "session/uGeneralFunctions.h"

namespace kv {

void TEVAL::SetToRedis(const std::string& HostName, const std::string& KeyName, const std::string& KeyValue,
                       const std::string& pwd, int timeout) {
    gf.SetValuesToRedis(HostName, KeyName, KeyValue, pwd, timeout);
}

namespace builtin {

#define KV_BUILTIN(fn) std::string fn(TEVAL& ev, const std::string& name, const TParamArray& p)

KV_BUILTIN(SetToRedis) {
    ev.SetToRedis(p[0], p[1], p[2], p[3], StrToInt(p[4]));
    return "";
}

KV_BUILTIN(GetFromRedis) { return ev.Session().GetValuesFromRedis(p[0], p[1], p[2]); }

KV_BUILTIN(DeleteFromRedis) {
    ev.Session().DeleteKeyFromRedis(p[0], p[1], p[2]);
    return "";
}

#undef KV_BUILTIN

}  // namespace builtin

}  // namespace kv
