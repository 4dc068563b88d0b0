/*
 * Reads the host name and the effective user's account name through the C library, with fixed
 * local buffers.
 */
#include "platform/os/Machine.h"

#include <pwd.h>
#include <unistd.h>

namespace kv::os {

std::string HostName() {
    char name[256] = {};
    // The last byte is held back and stays zero, so the name is always terminated.
    if (::gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

std::string UserName() {
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) != 0 || !found) return "";
    return found->pw_name;
}

}  // namespace kv::os
