// src/session/uElAES.h
//
// AES-128 (FIPS-197) on 16-byte blocks and in ECB mode over streams. The block
// cipher itself is libcrypto's; an expanded key holds its key schedule for one
// direction.
//
//   source ──16-byte blocks (last one filled with zero bytes)──▶ cipher ──▶ dest
//
// Nothing is caught here: stream, size and library errors go to the caller.
#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Stream.h"

namespace kv {

class EAESError : public Exception {
public:
    using Exception::Exception;
};

using TAESKey128 = std::array<std::uint8_t, 16>;
using TAESBuffer = std::array<std::uint8_t, 16>;

class TAESExpandedKey128 {
public:
    TAESExpandedKey128();
    ~TAESExpandedKey128();
    TAESExpandedKey128(const TAESExpandedKey128&) = delete;
    TAESExpandedKey128& operator=(const TAESExpandedKey128&) = delete;

private:
    friend void ExpandAESKeyForEncryption(const TAESKey128&, TAESExpandedKey128&);
    friend void ExpandAESKeyForDecryption(const TAESKey128&, TAESExpandedKey128&);
    friend void CipherBlock(const TAESBuffer&, const TAESExpandedKey128&, TAESBuffer&, bool);
    struct Schedule;
    std::unique_ptr<Schedule> fSchedule;
    bool fDecrypt = false;
};

void ExpandAESKeyForEncryption(const TAESKey128& Key, TAESExpandedKey128& ExpandedKey);
void ExpandAESKeyForDecryption(const TAESKey128& Key, TAESExpandedKey128& ExpandedKey);

void EncryptAES(const TAESBuffer& InBuf, const TAESExpandedKey128& Key, TAESBuffer& OutBuf);
void DecryptAES(const TAESBuffer& InBuf, const TAESExpandedKey128& Key, TAESBuffer& OutBuf);

// Count 0 takes the whole source from its beginning; otherwise the smaller of
// Count and what remains from the source's position.
void EncryptAesStreamEcb(TMemoryStream& Source, std::int64_t Count, const TAESKey128& Key, TMemoryStream& Dest);
void EncryptAesStreamEcb(TMemoryStream& Source, std::int64_t Count, const TAESExpandedKey128& ExpandedKey,
                         TMemoryStream& Dest);
// Raises EAESError "Invalid buffer size for decryption" unless the length is a
// multiple of 16. The zero bytes that filled the last block stay in the output.
void DecryptAesStreamEcb(TMemoryStream& Source, std::int64_t Count, const TAESKey128& Key, TMemoryStream& Dest);
void DecryptAesStreamEcb(TMemoryStream& Source, std::int64_t Count, const TAESExpandedKey128& ExpandedKey,
                         TMemoryStream& Dest);

}  // namespace kv
