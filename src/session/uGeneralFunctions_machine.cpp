// Facts about the machine and the running program: whether a program runs, the
// account and address of this machine, whether it is on a network, and giving
// unused memory back after a large job. The system's side lives in platform/os.
#include "platform/os/HostNetwork.h"
#include "platform/os/Machine.h"
#include "platform/os/ProcessTable.h"
#include "session/uGeneralFunctions.h"

namespace kv {

bool TGeneralFunctions::processExists(const std::string& exeFileName) const { return os::ProgramRuns(exeFileName); }

void TGeneralFunctions::TrimAppMemorySize() const { os::TrimHeap(); }

std::string TGeneralFunctions::GetUserFromWindows() const {
    const std::string user = os::UserName();
    return user.empty() ? "Unknown" : user;
}

std::string TGeneralFunctions::GetIP() const {
    std::string address, error;
    return os::HostIPv4Address(address, error) ? address : "";
}

std::string TGeneralFunctions::GetIPAddress() {
    std::string address, error;
    if (os::HostIPv4Address(address, error)) return address;
    DoDebug().Msg("GetIPAddress error : " + error);
    return "No. IP Address";
}

bool TGeneralFunctions::IsInterNetConnected() const { return os::HasNetworkInterfaceUp(); }

}  // namespace kv
