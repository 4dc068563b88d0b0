// SHA-256 through OpenSSL's digest interface (see Sha256.h).
#include "platform/rtl/Sha256.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/rtl/Exception.h"

namespace kv {

// Owns the OpenSSL context. As a finished member it is also freed when the Sha256 constructor
// throws.
struct Sha256::TContext {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    ~TContext() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : fContext(std::make_unique<TContext>()) {
    if (!fContext->md || EVP_DigestInit_ex(fContext->md, EVP_sha256(), nullptr) != 1)
        throw Exception("The SHA-256 digest cannot be made");
}

// Defined here because unique_ptr needs the complete TContext to delete it.
Sha256::~Sha256() = default;

// Boundaries between calls leave no trace: "ab" then "c" gives the digest of "abc".
Sha256& Sha256::Add(std::string_view data) {
    if (EVP_DigestUpdate(fContext->md, data.data(), data.size()) != 1)
        throw Exception("The SHA-256 digest cannot be made");
    return *this;
}

// When reading fails midway, the earlier blocks are already in the digest, so the object no longer
// stands for a known content.
Sha256& Sha256::AddFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw EInOutError(errno, "Cannot open file \"" + path + "\": " + std::strerror(errno));
    std::vector<char> block(1 << 20);
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        // The last read usually falls short and ends the loop, but its gcount bytes still belong
        // to the file.
        Add(std::string_view(block.data(), static_cast<std::size_t>(in.gcount())));
    }
    if (in.bad()) throw EInOutError(EIO, "Cannot read file \"" + path + "\"");
    return *this;
}

std::string Sha256::Hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(fContext->md, digest, &length) != 1) throw Exception("The SHA-256 digest cannot be made");
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 15];
    }
    return hex;
}

}  // namespace kv
