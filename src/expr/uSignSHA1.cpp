#include "expr/uSignSHA1.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

#include "platform/rtl/Base64.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"

namespace kv {

namespace {

template <typename T, void (*Free)(T*)>
struct Freer {
    void operator()(T* object) const { Free(object); }
};
using Bio = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, Freer<EVP_MD_CTX, EVP_MD_CTX_free>>;

// Raises with the step and OpenSSL's own reason, and leaves the thread's error queue
// empty for the next user of the library.
[[noreturn]] void Fail(const std::string& step) {
    const unsigned long code = ERR_peek_last_error();
    const char* reason = code ? ERR_reason_error_string(code) : nullptr;
    ERR_clear_error();
    throw Exception(step + (reason ? std::string(" (") + reason + ")" : std::string()));
}

void Check(int result, const std::string& step) {
    if (result != 1) Fail(step);
}

// OpenSSL asks for a pass phrase on the terminal when it has no callback; an
// unattended runner declines instead.
int DeclinePassPhrase(char*, int, int, void*) { return 0; }

// Keys pasted with CR-only line ends read like the same key with CR LF ends.
std::string WithCrLfEnds(const std::string& key) {
    if (key.find("\r\n") != std::string::npos) return key;
    return StringReplace(key, "\r", "\r\n", TReplaceFlags::rfReplaceAll);
}

Key ReadPrivateKey(const std::string& pem) {
    const std::string bytes = Utf8ToAnsi(WithCrLfEnds(pem));
    Bio bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    if (!bio) Fail("The private key cannot be read");
    Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, DeclinePassPhrase, nullptr));
    if (!key) Fail("The private key cannot be read: it must be an unencrypted key in PEM form");
    return key;
}

}  // namespace

std::string TSignSHA1::SignSHA1_B64(const std::string& PrivateKey, const std::string& Msg) const {
    const Key key = ReadPrivateKey(PrivateKey);
    const std::string message = Utf8ToAnsi(Msg);
    const DigestContext context(EVP_MD_CTX_new());
    if (!context) Fail("The message cannot be signed");
    Check(EVP_DigestSignInit(context.get(), nullptr, EVP_sha1(), nullptr, key.get()), "The message cannot be signed");
    Check(EVP_DigestUpdate(context.get(), message.data(), message.size()), "The message cannot be signed");
    std::size_t length = 0;
    Check(EVP_DigestSignFinal(context.get(), nullptr, &length), "The message cannot be signed");
    std::string signature(length, '\0');
    Check(EVP_DigestSignFinal(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length),
          "The message cannot be signed");
    signature.resize(length);
    return Base64Encode(signature);
}

}  // namespace kv
