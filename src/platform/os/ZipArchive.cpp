// Zip archives through libzip: every entry is a file source; the archive is only
// written when zip_close succeeds, and a failed one is discarded and removed.
#include "platform/os/ZipArchive.h"

#include <zip.h>

#include <cstdio>

#include "platform/rtl/Exception.h"

namespace kv::os {

namespace {

[[noreturn]] void Fail(zip_t* zip, const std::string& archive, const std::string& reason) {
    if (zip) zip_discard(zip);
    std::remove(archive.c_str());
    throw Exception("Could not write the archive " + archive + ": " + reason);
}

}  // namespace

void WriteZipArchive(const std::string& archive, const std::vector<ZipEntry>& entries) {
    int code = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!zip) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const std::string reason = zip_error_strerror(&error);
        zip_error_fini(&error);
        Fail(nullptr, archive, reason);
    }
    for (const ZipEntry& entry : entries) {
        zip_source_t* source = zip_source_file(zip, entry.file.c_str(), 0, -1);
        if (!source) Fail(zip, archive, entry.file + ": " + zip_strerror(zip));
        if (zip_file_add(zip, entry.name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(source);
            Fail(zip, archive, entry.file + ": " + zip_strerror(zip));
        }
    }
    if (zip_close(zip) < 0) Fail(zip, archive, zip_strerror(zip));
}

}  // namespace kv::os
