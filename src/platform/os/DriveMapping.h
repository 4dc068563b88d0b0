// src/platform/os/DriveMapping.h
//
// Mapping a network share to a drive letter, as the engine asks for it: connect a
// remote path to a letter with an account, cancel the mapping of a letter, read the
// text of a failure code and list the letters in use. Linux has no drive letters:
// its side fails every mapping with kDriveMappingNotAvailable and knows no letters,
// and the engine reaches shares through paths mounted by the system instead.
//
//   settings object ──Connect/Cancel──▶ DriveMapper ──code──▶ ErrorText(code)
//                   ──LettersInUse────▶ "cdz" (empty here)
#pragma once
#include <memory>
#include <string>

namespace kv::os {

// The failure code of a wrong user name or password, which the engine answers
// without raising.
constexpr int kLogonFailure = 1326;
// The failure code of every mapping on a system without drive letters.
constexpr int kDriveMappingNotAvailable = 9001;

class DriveMapper {
public:
    virtual ~DriveMapper() = default;
    // 0 when the letter now reaches the share, else a failure code. The mapping
    // does not outlive the user's logon.
    virtual int Connect(const std::string& remotePath, const std::string& localDrive, const std::string& user,
                        const std::string& password) = 0;
    // Removes the letter's mapping even while files on it are open; 0 or a failure code.
    virtual int Cancel(const std::string& localDrive) = 0;
    virtual std::string ErrorText(int code) const = 0;
    // The letters of the drives that exist, in any case and order.
    virtual std::string LettersInUse() const = 0;
};

// The mapper of this system.
std::unique_ptr<DriveMapper> SystemDriveMapper();

}  // namespace kv::os
