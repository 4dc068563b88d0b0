/*
 * Checks SHA-1 signing with RSA keys by verifying each result independently through OpenSSL, so no
 * signature is stored in the tests. Keys are generated at run time, written out as PEM text and
 * handed to the signer as a caller would do. The signer is tried directly for character
 * conversion, line ends and unreadable keys, and at the end through the expression evaluator,
 * where key and message arrive as expression values.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstring>

#include "expr/UParse.h"
#include "expr/UParseSession.h"
#include "expr/uSignSHA1.h"
#include "platform/rtl/Base64.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"

namespace kv {
namespace {

using ::testing::HasSubstr;

// A fresh RSA key, its PEM text (LF line ends, as OpenSSL writes them), optionally
// encrypted with a pass phrase.
struct TestKey {
    // The struct owns the key and frees it in its destructor, so an instance must not be copied.
    explicit TestKey(unsigned bits) : key(EVP_RSA_gen(bits)) {}
    ~TestKey() { EVP_PKEY_free(key); }
    std::string Pem(const char* passPhrase = nullptr) const {
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PrivateKey(bio, key, passPhrase ? EVP_aes_128_cbc() : nullptr,
                                 reinterpret_cast<const unsigned char*>(passPhrase),
                                 passPhrase ? static_cast<int>(std::strlen(passPhrase)) : 0, nullptr, nullptr);
        char* data = nullptr;
        // The pointer leads into the BIO's own memory, so the text is copied before the BIO is
        // freed.
        const long length = BIO_get_mem_data(bio, &data);
        std::string pem(data, static_cast<std::size_t>(length));
        BIO_free(bio);
        return pem;
    }
    // Whether the Base64 signature is this key's SHA-1 signature of exactly these bytes.
    bool Verifies(const std::string& base64, const std::string& bytes) const {
        const std::string signature = Base64Decode(base64);
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        // The private key also contains the public part, so the same object can verify. Each step
        // runs only if the one before succeeded, and a result other than 1 counts as a failed
        // check.
        const bool ok =
            EVP_DigestVerifyInit(context, nullptr, EVP_sha1(), nullptr, key) == 1 &&
            EVP_DigestVerifyUpdate(context, bytes.data(), bytes.size()) == 1 &&
            EVP_DigestVerifyFinal(context, reinterpret_cast<const unsigned char*>(signature.data()),
                                  signature.size()) == 1;
        EVP_MD_CTX_free(context);
        return ok;
    }
    EVP_PKEY* key;
};

const TestKey& Key2048() {
    // Generating an RSA key is slow, so the tests that need no special size share one, made on
    // first use.
    static const TestKey key(2048);
    return key;
}

TEST(TSignSHA1, SignsDeterministicallyOverTheWindows1252BytesOfTheMessage) {
    const TSignSHA1 signer;
    const std::string pem = Key2048().Pem();
    const std::string signature = signer.SignSHA1_B64(pem, "Grüße, 5 €");
    // The padding in use adds no random bytes, so the same key and message must give the same
    // text.
    EXPECT_EQ(signer.SignSHA1_B64(pem, "Grüße, 5 €"), signature);
    // 2048 bits are 256 bytes, and Base64 turns them into 86 groups of four characters: 344.
    EXPECT_EQ(signature.size(), 344u);
    // The literal is split after \xDF because the following e would otherwise be read as another
    // hex digit.
    EXPECT_TRUE(Key2048().Verifies(signature, "Gr\xFC\xDF" "e, 5 \x80"));
    // Characters the code page lacks are signed as its replacement bytes.
    EXPECT_TRUE(Key2048().Verifies(signer.SignSHA1_B64(pem, "日本"), "??"));
}

TEST(TSignSHA1, AKeyWithCrOnlyOrCrLfLineEndsSignsLikeTheSameKeyWithLf) {
    const TSignSHA1 signer;
    const std::string pem = Key2048().Pem();
    const std::string expected = signer.SignSHA1_B64(pem, "msg");
    // Every line break is replaced, including those around the header and footer lines.
    EXPECT_EQ(signer.SignSHA1_B64(StringReplace(pem, "\n", "\r", rfReplaceAll), "msg"), expected);
    EXPECT_EQ(signer.SignSHA1_B64(StringReplace(pem, "\n", "\r\n", rfReplaceAll), "msg"), expected);
}

TEST(TSignSHA1, AKeyThatCannotBeReadGivesAClearErrorAndNoSignature) {
    const std::string pem = Key2048().Pem();
    const struct Case {
        std::string name, key;
    } cases[] = {
        {"empty", ""},
        {"not PEM", "hello"},
        {"cut short", pem.substr(0, pem.size() / 2)},
        // Encrypted keys are refused, never prompted for on a terminal.
        {"encrypted", Key2048().Pem("secret")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            TSignSHA1().SignSHA1_B64(c.key, "msg");
            ADD_FAILURE() << "signed";
        } catch (const Exception& e) {
            // A substring is compared, so the message may carry further detail.
            EXPECT_THAT(e.Message(), HasSubstr("The private key cannot be read: it must be an unencrypted key in PEM form"));
        }
    }
}

TEST(TSignSHA1, TheEvaluatorsFunctionGivesOneLineOf684CharactersForA4096BitKey) {
    const TestKey key(4096);
    test::EvalSession session;
    TEVAL ev{TEvalServices{session.gf}};
    ev.RegisterVar("pkey", 'c', key.Pem());
    // The braces delimit a string in the expression and are not part of the message, as the
    // verification below confirms.
    ASSERT_TRUE(ev.Evaluate("signsha1_b64(pkey, {GET /orders})")) << ev.ErrorMsg;
    // 512 bytes make 171 groups of four characters, 684 in all.
    EXPECT_EQ(ev.Value.size(), 684u);
    EXPECT_EQ(ev.Value.find_first_of("\r\n"), std::string::npos);
    EXPECT_TRUE(key.Verifies(ev.Value, "GET /orders"));
}

}  // namespace
}  // namespace kv
