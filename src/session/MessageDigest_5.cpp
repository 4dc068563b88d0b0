/*
 * Computes MD5 through libcrypto while keeping its own count of the bytes fed, which Final needs
 * to build the padding by hand. Update advances the libcrypto context and the count together, and
 * Init resets both. AsString and AsGUID each run Final, so either one changes the running state
 * just as a direct call does.
 */
#include "session/MessageDigest_5.h"

#include <openssl/evp.h>

#include "platform/rtl/Exception.h"

namespace kv {

struct TMD5::State {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    std::uint64_t count = 0;  // bytes fed, padding included
    ~State() { EVP_MD_CTX_free(context); }
};

namespace {

void Check(int ok) {
    if (ok != 1) throw Exception("MD5 digest failed");
}

std::string Hex(const TMD5Digest& digest, std::size_t from, std::size_t to) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = from; i < to; ++i) {
        out += kDigits[digest[i] >> 4];
        out += kDigits[digest[i] & 0xF];
    }
    return out;
}

}  // namespace

TMD5::TMD5() : fState(std::make_unique<State>()) {
    if (!fState->context) throw Exception("MD5 digest failed");
    Init();
}

TMD5::~TMD5() = default;

void TMD5::Init() {
    Check(EVP_DigestInit_ex(fState->context, EVP_md5(), nullptr));
    fState->count = 0;
}

void TMD5::Update(const std::uint8_t* Input, std::uint32_t Len) {
    if (Len == 0) return;
    Check(EVP_DigestUpdate(fState->context, Input, Len));
    fState->count += Len;
}

void TMD5::Update(const std::string& Input) {
    Update(reinterpret_cast<const std::uint8_t*>(Input.data()), static_cast<std::uint32_t>(Input.size()));
}

TMD5Digest TMD5::Final() {
    // The digest is that of a copy; the running state then absorbs the padding and
    // the bit count, exactly as finishing in place would leave it.
    TMD5Digest digest{};
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> copy(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!copy) throw Exception("MD5 digest failed");
    Check(EVP_MD_CTX_copy_ex(copy.get(), fState->context));
    unsigned int size = 0;
    Check(EVP_DigestFinal_ex(copy.get(), digest.data(), &size));

    // Taken before the tail is fed, because Update adds the tail's own length to the count.
    std::uint64_t bits = fState->count * 8;
    std::uint8_t tail[72] = {0x80};
    // Pads to 8 bytes short of a 64-byte block, leaving room for the bit count. After 3 bytes the
    // padding is 53, and 3 + 53 + 8 = 64; after 60 it is 60, and the total is 128. The longest
    // case, 56 bytes into a block, needs 64 + 8 bytes, which is the size of tail.
    std::size_t padding = (fState->count % 64 < 56 ? 56 : 120) - fState->count % 64;
    for (int i = 0; i < 8; ++i) tail[padding + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    Update(tail, static_cast<std::uint32_t>(padding + 8));
    return digest;
}

std::string TMD5::AsString() {
    TMD5Digest digest = Final();
    return Hex(digest, 0, 16);
}

std::string TMD5::AsGUID() {
    TMD5Digest digest = Final();
    return "{" + Hex(digest, 0, 4) + "-" + Hex(digest, 4, 6) + "-" + Hex(digest, 6, 8) + "-" + Hex(digest, 8, 10) +
           "-" + Hex(digest, 10, 16) + "}";
}

std::shared_ptr<IMD5> NewMd5() { return std::make_shared<TMD5>(); }

}  // namespace kv
