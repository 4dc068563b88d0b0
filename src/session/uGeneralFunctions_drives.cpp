// Network shares reached through a drive letter: a report template on a share is read
// after IsAccessiblePath mapped the share and before DisconnectMap removes the mapping.
// The system's side of a mapping is the session's os::DriveMapper.
//
//   IsAccessiblePath ──GetDriveLetter (once per session)──▶ DisconnectMap(keep letter)
//                    ──ConnectMap(path, letter, account)──▶ true / false / raise
#include "platform/rtl/Text.h"
#include "session/uGeneralFunctions.h"

namespace kv {

namespace {

const std::string kUnitPrefix = "\\uGeneralFunctions\\";

}  // namespace

bool TGeneralFunctions::IsAccessiblePath(const std::string& sPath) {
    if (sMapUserName.empty() || sMapPassword.empty()) return true;
    if (Kvp_MapDriveLetter.empty()) Kvp_MapDriveLetter = GetDriveLetter();
    std::string path = sPath;
    if (!path.empty() && path.back() == '\\') path.pop_back();
    DisconnectMap(path, true);
    DoDebug().Msg("IsAccessiblePath - Connecting to Network Drive Starts.");
    DoDebug().Msg("Connecting " + Kvp_MapDriveLetter);
    IsConnectMap = true;
    const bool mapped = ConnectMap(path, Kvp_MapDriveLetter, sMapUserName, sMapPassword);
    DoDebug().Msg("IsAccessiblePath - Connecting to Network Drive Ends.");
    return mapped;
}

bool TGeneralFunctions::ConnectMap(const std::string& RemotePath, const std::string& LocalDrive,
                                   const std::string& UserName, const std::string& Password) {
    DoDebug().Msg("ConnectMap Satrts " + TimeToStr(Clock(), FormatSettings));
    const int code = NetworkDrives->Connect(RemotePath, LocalDrive, UserName, Password);
    if (code != 0) {
        const std::string failure = IntToStr(code) + " - " + NetworkDrives->ErrorText(code);
        DoDebug().Msg("Mapping Network Drive " + failure);
        if (IsConnectMap) {
            DoDebug().Msg("Connecting Network Drive ER" + Kvp_logstr + kUnitPrefix + "ConnectMap - " + failure);
            // A wrong account is the caller's to handle from the answer; anything else
            // means the share cannot be reached at all.
            if (code != os::kLogonFailure) {
                IsConnectMap = false;
                DoDebug().Msg("ConnectMap - " + failure);
                DoDebug().Log(Kvp_logstr + kUnitPrefix + "ConnectMap - " + failure);
                throw Exception("ErrorCode." + IntToStr(code) + " NetWorkMapping connection problem.");
            }
        }
    } else {
        DoDebug().Msg("Mapping Network Drive Success");
    }
    IsConnectMap = false;
    DoDebug().Msg("ConnectMap ends " + TimeToStr(Clock(), FormatSettings));
    return code == 0;
}

std::string TGeneralFunctions::GetDriveLetter() {
    DoDebug().Msg("GetDriveLetter Starts." + TimeToStr(Clock(), FormatSettings));
    std::string letter;
    try {
        const std::string inUse = LowerCase(NetworkDrives->LettersInUse());
        // Drive A is never offered.
        for (char candidate = 'z'; candidate >= 'b' && letter.empty(); --candidate)
            if (inUse.find(candidate) == std::string::npos) letter = UpperCase(std::string(1, candidate)) + ":";
    } catch (const Exception& e) {
        DoDebug().Msg("GetDriveLetter Error - " + e.Message());
        DoDebug().Log(Kvp_logstr + kUnitPrefix + "GetDriveLetter Error - " + e.Message());
    }
    DoDebug().Msg("GetDriveLetter ends." + TimeToStr(Clock(), FormatSettings));
    return letter;
}

bool TGeneralFunctions::DisconnectMap(const std::string& sPath, bool IsInitCall) {
    if (Kvp_MapDriveLetter.empty()) return false;
    DoDebug().Msg("DisconnectMap starts" + TimeToStr(Clock(), FormatSettings));
    DoDebug().Msg("Disconnecting " + Kvp_MapDriveLetter);
    const int code = NetworkDrives->Cancel(Kvp_MapDriveLetter);
    if (code != 0) {
        const std::string text = NetworkDrives->ErrorText(code);
        DoDebug().Msg("Disconnecting Network Drive " + text);
        DoDebug().Log(Kvp_logstr + kUnitPrefix + "DisconnectMap - " + text);
    }
    if (!IsInitCall) Kvp_MapDriveLetter.clear();
    DoDebug().Msg("DisconnectMap ends" + TimeToStr(Clock(), FormatSettings));
    return code == 0;
}

}  // namespace kv
