#include "platform/os/Machine.h"

#include <unistd.h>

namespace kv::os {

std::string HostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

}  // namespace kv::os
