// src/session/MessageDigest_5.h
//
// MD5 digest (RFC 1321) behind a small shared interface, for the expression
// language's md5 function. The block transform is libcrypto's; this unit keeps
// the feeding and finishing rules of the interface:
//
//   Init ──▶ Update(bytes | UTF-8 text)* ──▶ Final / AsString / AsGUID
//
// Finishing feeds the padding and the bit count into the running state, as the
// standard's Final does, so one object gives one digest: finishing again without
// Init digests the data followed by the first padding.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace kv {

using TMD5Digest = std::array<std::uint8_t, 16>;

class IMD5 {
public:
    virtual ~IMD5() = default;
    virtual void Init() = 0;
    virtual void Update(const std::uint8_t* Input, std::uint32_t Len) = 0;
    virtual void Update(const std::string& Input) = 0;
    virtual TMD5Digest Final() = 0;
    // 32 upper-case hexadecimal digits.
    virtual std::string AsString() = 0;
    // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case, bytes in digest order.
    virtual std::string AsGUID() = 0;
};

class TMD5 : public IMD5 {
public:
    TMD5();
    ~TMD5() override;
    TMD5(const TMD5&) = delete;
    TMD5& operator=(const TMD5&) = delete;

    void Init() override;
    void Update(const std::uint8_t* Input, std::uint32_t Len) override;
    void Update(const std::string& Input) override;
    TMD5Digest Final() override;
    std::string AsString() override;
    std::string AsGUID() override;

private:
    struct State;
    std::unique_ptr<State> fState;
};

std::shared_ptr<IMD5> NewMd5();

}  // namespace kv
