/*
 * Encrypts and decrypts 16-byte blocks, singly or over a stream, through libcrypto's EVP
 * interface. A key must first be expanded for one direction; the stream functions that take a raw
 * key do this themselves. Both stream directions share one loop, which passes block after block to
 * the single-block functions, and these end in CipherBlock. Failures surface as EAESError.
 */
#include "session/uElAES.h"

#include <algorithm>
#include <openssl/evp.h>

namespace kv {

// Owns the libcrypto context; freeing a null one is harmless, so a failed allocation needs no
// special case.
struct TAESExpandedKey128::Schedule {
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    ~Schedule() { EVP_CIPHER_CTX_free(context); }
};

namespace {

void Check(int ok) {
    if (ok != 1) throw EAESError("AES cipher failed");
}

// Count 0 also rewinds the source. Otherwise, with size 40, position 32 and count 16, the result
// is 8.
std::int64_t ChosenLength(TMemoryStream& source, std::int64_t count) {
    if (count == 0) {
        source.SetPosition(0);
        return source.Size();
    }
    return std::min(count, source.Size() - source.Position());
}

void CipherStreamEcb(TMemoryStream& source, std::int64_t count, const TAESExpandedKey128& key,
                     TMemoryStream& dest, bool decrypt) {
    std::int64_t length = ChosenLength(source, count);
    if (length <= 0) return;
    // Checked before the loop, so a refused length leaves dest unwritten.
    if (decrypt && length % 16 != 0) throw EAESError("Invalid buffer size for decryption");
    TAESBuffer in, out;
    for (std::int64_t done = 0; done < length; done += 16) {
        std::size_t block = static_cast<std::size_t>(std::min<std::int64_t>(16, length - done));
        // Clearing the buffer for every block gives a short last one its zero tail: 20 bytes
        // become two blocks, the second with 4 data bytes and 12 zeros, and 32 bytes are written.
        in.fill(0);
        source.ReadBuffer(in.data(), block);
        decrypt ? DecryptAES(in, key, out) : EncryptAES(in, key, out);
        dest.Write(out.data(), out.size());
    }
}

void CipherStreamEcb(TMemoryStream& source, std::int64_t count, const TAESKey128& key, TMemoryStream& dest,
                     bool decrypt) {
    TAESExpandedKey128 expanded;
    decrypt ? ExpandAESKeyForDecryption(key, expanded) : ExpandAESKeyForEncryption(key, expanded);
    CipherStreamEcb(source, count, expanded, dest, decrypt);
}

}  // namespace

TAESExpandedKey128::TAESExpandedKey128() : fSchedule(std::make_unique<Schedule>()) {
    if (!fSchedule->context) throw EAESError("AES cipher failed");
}

// Defined here because unique_ptr can delete Schedule only where that type is complete.
TAESExpandedKey128::~TAESExpandedKey128() = default;

void ExpandAESKeyForEncryption(const TAESKey128& Key, TAESExpandedKey128& ExpandedKey) {
    Check(EVP_EncryptInit_ex(ExpandedKey.fSchedule->context, EVP_aes_128_ecb(), nullptr, Key.data(), nullptr));
    Check(EVP_CIPHER_CTX_set_padding(ExpandedKey.fSchedule->context, 0));
    ExpandedKey.fDecrypt = false;
}

void ExpandAESKeyForDecryption(const TAESKey128& Key, TAESExpandedKey128& ExpandedKey) {
    Check(EVP_DecryptInit_ex(ExpandedKey.fSchedule->context, EVP_aes_128_ecb(), nullptr, Key.data(), nullptr));
    // With padding on, libcrypto would hold back a decrypted block until a final call, and
    // CipherBlock's test for 16 written bytes would fail.
    Check(EVP_CIPHER_CTX_set_padding(ExpandedKey.fSchedule->context, 0));
    ExpandedKey.fDecrypt = true;
}

// The key is const, yet the update changes the context behind it, so one expanded key must not
// serve two threads at once. The direction test is needed because the context follows its own
// setup, not the decrypt argument.
void CipherBlock(const TAESBuffer& in, const TAESExpandedKey128& key, TAESBuffer& out, bool decrypt) {
    if (key.fDecrypt != decrypt) throw EAESError("AES key expanded for the other direction");
    int written = 0;
    Check(EVP_CipherUpdate(key.fSchedule->context, out.data(), &written, in.data(), 16));
    if (written != 16) throw EAESError("AES cipher failed");
}

void EncryptAES(const TAESBuffer& InBuf, const TAESExpandedKey128& Key, TAESBuffer& OutBuf) {
    CipherBlock(InBuf, Key, OutBuf, false);
}

void DecryptAES(const TAESBuffer& InBuf, const TAESExpandedKey128& Key, TAESBuffer& OutBuf) {
    CipherBlock(InBuf, Key, OutBuf, true);
}

void EncryptAesStreamEcb(TMemoryStream& Source, std::int64_t Count, const TAESKey128& Key, TMemoryStream& Dest) {
    CipherStreamEcb(Source, Count, Key, Dest, false);
}

void EncryptAesStreamEcb(TMemoryStream& Source, std::int64_t Count, const TAESExpandedKey128& ExpandedKey,
                         TMemoryStream& Dest) {
    CipherStreamEcb(Source, Count, ExpandedKey, Dest, false);
}

void DecryptAesStreamEcb(TMemoryStream& Source, std::int64_t Count, const TAESKey128& Key, TMemoryStream& Dest) {
    CipherStreamEcb(Source, Count, Key, Dest, true);
}

void DecryptAesStreamEcb(TMemoryStream& Source, std::int64_t Count, const TAESExpandedKey128& ExpandedKey,
                         TMemoryStream& Dest) {
    CipherStreamEcb(Source, Count, ExpandedKey, Dest, true);
}

}  // namespace kv
