// src/import/uImportReport.h
//
// The report file of the readers that post through the transaction engine: a reader
// (or the report file setting) starts it as a new empty file, the posting core writes
// its failure reports into it line by line, and the reader closes it.
//
//   Rewrite(path) ──▶ empty file, open ──WriteLine*──▶ lines in UTF-8, CR LF ──Close
//   Append(path)  ──▶ the file as it was, open at its end (a log kept across runs)
//
// A line written while the file is not open is an error, as it is for any text file.
#pragma once
#include <fstream>
#include <string>

namespace kv {

class TImportReport {
public:
    // Replaces any file of that name by an empty one and keeps it open. Raises EInOutError.
    void Rewrite(const std::string& path);
    // Keeps what the file holds and writes after it (a missing file is created). Raises EInOutError.
    void Append(const std::string& path);
    // Raises EInOutError when the file is not open or the line cannot be written.
    void WriteLine(const std::string& line);
    void Close();
    bool IsOpen() const { return fFile.is_open(); }

private:
    std::ofstream fFile;
    std::string fPath;
};

}  // namespace kv
