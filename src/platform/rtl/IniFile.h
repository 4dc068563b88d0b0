// src/platform/rtl/IniFile.h
//
// Settings files of sections and keys ("[section]" lines, then "key=value"
// lines), as programs beside this one and people with a text editor write them. Section
// and key names compare without regard to ASCII case; blanks around names and values
// are not part of them.
//
//   ReadString ◀── file read whole at each call, in the encoding it was saved in (TextLineReader)
//   WriteString ──▶ the file rewritten whole in UTF-8 (other lines kept as they read)
#pragma once
#include <string>

namespace kv {

class TIniFile {
public:
    explicit TIniFile(std::string path) : fPath(std::move(path)) {}

    // `Default` when the file, the section or the key is missing.
    std::string ReadString(const std::string& Section, const std::string& Ident, const std::string& Default) const;
    // Creates the file, the section or the key as needed. Raises EInOutError.
    void WriteString(const std::string& Section, const std::string& Ident, const std::string& Value) const;

private:
    std::string fPath;
};

}  // namespace kv
