/*
 * Caches conversions by file and format, and calls ConvertWithOffice only when the stored
 * modification time differs or no copy is known.
 */
#include "platform/office/ConvertedCopies.h"

#include <system_error>

#include "platform/rtl/Exception.h"

namespace fs = std::filesystem;

namespace kv::office {

std::string ConvertedCopies::Converted(const std::string& file, const std::string& format,
                                       const print::CommandRunner& run) {
    std::error_code ec;
    // Taken before the conversion, so a file changed while it runs is converted again at the next
    // call.
    const fs::file_time_type modified = fs::last_write_time(file, ec);
    if (ec) throw Exception("The office suite cannot convert \"" + file + "\": " + ec.message());
    const std::string key = fs::weakly_canonical(fs::absolute(file)).string() + "\n" + format;
    const auto known = fCopies.find(key);
    if (known != fCopies.end() && known->second.modified == modified) return known->second.path;
    if (!fFolder) fFolder = std::make_unique<PrivateFolder>();
    const std::string path = fFolder->Path() + "/" + std::to_string(++fCount) + "." + format;
    ConvertWithOffice(file, format, path, run);
    // The old copy goes only after the new one exists; a conversion that raises leaves the old
    // entry in place.
    if (known != fCopies.end()) fs::remove(known->second.path, ec);
    fCopies[key] = Copy{modified, path};
    return path;
}

}  // namespace kv::office
