// src/platform/os/WriteAll.h
//
// Writing a whole buffer to a file descriptor. One write() may take only part of it (a
// pipe, a signal, a full disk that frees up), so the rest goes in further calls:
//
//   WriteAll(fd, bytes) ──write, again after a partial write or EINTR──▶ 0: all written
//                       └─a write fails or takes nothing──▶ its error number (EIO for nothing)
//
// It calls write() alone, so a child between fork and exec may use it.
#pragma once
#include <string_view>

namespace kv::os {

int WriteAll(int fd, std::string_view bytes) noexcept;

}  // namespace kv::os
