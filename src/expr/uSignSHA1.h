// src/expr/uSignSHA1.h
//
// Signs a text with an unencrypted private key in PEM form, for requests to outside
// services that check a SHA-1 signature (RSASSA-PKCS1-v1_5 for an RSA key, so the
// same key and text always give the same signature).
//
//   PEM key text ──CR-only ends made CR LF──▶ key object ─┐
//   message ──Windows-1252 bytes────────────────────────┴─▶ SHA-1 signature ──▶ one line of Base64
//
// The runner is unattended: a key that would need a pass phrase is refused, never
// prompted for. Every step is checked and every object is freed on every path.
#pragma once
#include <string>

namespace kv {

class TSignSHA1 {
public:
    // Raises Exception naming the failed step when the key cannot be read (not PEM,
    // encrypted) or the signing fails; no partial signature is ever returned.
    std::string SignSHA1_B64(const std::string& PrivateKey, const std::string& Msg) const;
};

}  // namespace kv
