// src/platform/os/Machine.h
//
// Facts about the machine the program runs on.
#pragma once
#include <string>

namespace kv::os {

// The machine's host name (at most 255 characters); empty when it cannot be read.
std::string HostName();
// The name of the user the program runs as; empty when it cannot be found.
std::string UserName();

}  // namespace kv::os
