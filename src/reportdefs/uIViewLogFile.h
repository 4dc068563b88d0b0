// src/reportdefs/uIViewLogFile.h
//
// `TIViewLogFile`, the log file of one report-definition writer: a text file in the
// current folder, emptied when opened, one line (ended by CR LF) per failure.
//
//   Open ──"iviewtbl.txt"──flock──▶ held or refused ──"iviewtbl1.txt" … ──▶ held
//                                                     └─ none of kMaxNames ──▶ no file
//
// The name is held under an exclusive lock for the life of the object, so two writers
// alive at once never share a file: one that finds a name held takes the next. The
// lock is taken before the file is emptied, so a held file keeps its lines.
#pragma once
#include <string>

namespace kv {

class TIViewLogFile {
public:
    static constexpr int kMaxNames = 10;

    TIViewLogFile() = default;
    ~TIViewLogFile();
    TIViewLogFile(const TIViewLogFile&) = delete;
    TIViewLogFile& operator=(const TIViewLogFile&) = delete;

    // Opens the first name it can hold; answers the text of the last failed attempt
    // ("" when the first name opened).
    std::string Open();
    bool IsOpen() const { return fFd >= 0; }
    const std::string& Name() const { return fName; }
    // Appends one line; a file that is not open takes nothing.
    void WriteLine(const std::string& line);

private:
    // "" when `name` is now held and empty, else why not.
    std::string TryName(const std::string& name);
    int fFd = -1;
    std::string fName;
};

}  // namespace kv
