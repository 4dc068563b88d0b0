// src/platform/office/ConvertedCopies.h
//
// Files the office suite converted, kept for the life of one owner and reused while the
// file stays as it was: a template in the old binary format is converted once for a
// run of many documents instead of once per document.
//
//   file ──Converted(file, "docx")──▶ known (same path, same modification time)? ──▶ the copy
//                                    └─ otherwise ──ConvertWithOffice──▶ private folder/<n>.docx
//
// A file changed since its conversion is converted again and its old copy removed. A
// failed conversion is not remembered, so the next call tries again. The copies live
// in a private folder that goes with this object. One object serves one thread.
#pragma once
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/office/OfficeConvert.h"

namespace kv::office {

class ConvertedCopies {
public:
    // The path of `file` converted into `format`; raises ConvertWithOffice's errors.
    std::string Converted(const std::string& file, const std::string& format,
                          const print::CommandRunner& run = os::RunAndCapture);
private:
    struct Copy {
        std::filesystem::file_time_type modified;
        std::string path;
    };
    std::unique_ptr<PrivateFolder> fFolder;  // made at the first conversion
    std::map<std::string, Copy> fCopies;     // by the file's full path and the format
    int fCount = 0;                          // names the copies
};

}  // namespace kv::office
