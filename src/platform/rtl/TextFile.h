// src/platform/rtl/TextFile.h
//
// Plain text files written a line at a time. Each call opens the file (creating it
// when missing), appends and closes it again, so the file is complete at any moment
// and another process may read or move it between two lines. Lines end in CR LF.
#pragma once
#include <string>

namespace kv {

// Appends `line` and CR LF to `path`. Raises EInOutError with the system's error
// number when the file cannot be opened, written or closed.
void AppendTextLine(const std::string& path, const std::string& line);

// Writes `content` to `path` whole: a temporary file beside it, then a rename, so a
// reader sees the old file or the new one and never a torn one. Raises EInOutError.
void WriteFileAtomically(const std::string& path, const std::string& content);

// The whole content of `path`. Raises EInOutError when it cannot be opened or read.
std::string ReadWholeFile(const std::string& path);

}  // namespace kv
