/*
 * Gives the engine a drive mapper for a system without drive letters. Both mapping calls answer
 * the same fixed failure code whatever their arguments are, and ErrorText turns that code into a
 * sentence and other codes into a text with their number.
 */
#include "platform/os/DriveMapping.h"

namespace kv::os {

namespace {

class NoDriveLetters final : public DriveMapper {
public:
    int Connect(const std::string&, const std::string&, const std::string&, const std::string&) override {
        return kDriveMappingNotAvailable;
    }
    int Cancel(const std::string&) override { return kDriveMappingNotAvailable; }
    std::string ErrorText(int code) const override {
        if (code == kDriveMappingNotAvailable) return "Network drive mapping is not available on this system";
        return "Unknown error " + std::to_string(code);
    }
    std::string LettersInUse() const override { return ""; }
};

}  // namespace

std::unique_ptr<DriveMapper> SystemDriveMapper() { return std::make_unique<NoDriveLetters>(); }

}  // namespace kv::os
