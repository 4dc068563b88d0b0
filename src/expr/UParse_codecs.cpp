// The evaluator's encodings: a file in Base64, a signed message, and the session's
// string cipher. Their failures (a missing file, an unreadable key, no cipher key
// configured) reach the expression.
#include "expr/UParse.h"
#include "expr/UParse_builtins.h"
#include "expr/uSignSHA1.h"
#include "platform/os/FileTransfer.h"
#include "platform/rtl/Base64.h"
#include "platform/rtl/TextFile.h"
#include "session/uGeneralFunctions.h"

namespace kv {

std::string TEVAL::FileEncode64(const std::string& FileName) {
    return Base64Encode(ReadWholeFile(os::SlashSeparated(FileName)));
}

std::string TEVAL::SignSHA1_B64(const std::string& PrivateKey, const std::string& Msg) {
    return TSignSHA1().SignSHA1_B64(PrivateKey, Msg);
}

namespace builtin {

#define KV_BUILTIN(fn) std::string fn(TEVAL& ev, const std::string& name, const TParamArray& p)

KV_BUILTIN(FileEncode64) { return ev.FileEncode64(p[0]); }

KV_BUILTIN(SignSHA1_B64) { return ev.SignSHA1_B64(p[0], p[1]); }

// The session's cipher works on Windows-1252 bytes and trims what it decrypts.
KV_BUILTIN(EncryptStr) { return ev.Session().EncryptStr(ArgOrVariable(ev, p[0])); }

// A decrypted text is the session's secret from now on: its logger masks it in every
// line, wherever a statement, a parameter or an error message carries it.
KV_BUILTIN(DecryptStr) {
    std::string plain = ev.Session().DecryptStr(ArgOrVariable(ev, p[0]));
    ev.Session().DoDebug().AddSecret(plain);
    return plain;
}

#undef KV_BUILTIN

}  // namespace builtin

}  // namespace kv
