// src/platform/rtl/FileNames.h
//
// File names that callers hand in for a file inside a folder the system chooses
// (the session's start path, a target folder). Only a plain name may be joined to
// such a folder: a name with a folder part, "." or ".." would reach a file elsewhere.
//
//   caller's name ──PlainFileNameError──▶ "" or the reason
//                 ──FileInFolder(folder)──▶ folder/name, or an Exception with the reason
#pragma once
#include <string>

namespace kv {

// Empty when `name` is a plain file name: not empty, no "/", "\" or NUL, not "." or "..".
std::string PlainFileNameError(const std::string& name);

// Raises an Exception with PlainFileNameError's reason when `name` is not plain.
void RequirePlainFileName(const std::string& name);

// The path of the plain file name `name` inside `folder`; raises as RequirePlainFileName.
std::string FileInFolder(const std::string& folder, const std::string& name);

}  // namespace kv
