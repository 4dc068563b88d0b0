// src/platform/rtl/Sha256.h
//
// A SHA-256 digest over texts and whole files, given as 64 lower-case hex digits, for
// telling whether a file is the one seen before without keeping the file.
//
//   Add(text) / AddFile(path) ──in the order given──▶ Hex()
#pragma once
#include <memory>
#include <string>
#include <string_view>

namespace kv {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    Sha256& Add(std::string_view data);
    // The whole file, read a block at a time; raises EInOutError naming the file.
    Sha256& AddFile(const std::string& path);
    // The digest of what was added; the object takes nothing more after it.
    std::string Hex();

private:
    struct TContext;
    std::unique_ptr<TContext> fContext;
};

}  // namespace kv
