/*
 * Runs the office suite as a child process in a throwaway folder and copies its result to the
 * caller's target. The folder object lives as long as the call, so its removal also happens when a
 * step raises.
 */
#include "platform/office/OfficeConvert.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/rtl/Exception.h"

namespace fs = std::filesystem;

namespace kv::office {

namespace {

// The suite's command line for one conversion in `workDir`.
std::vector<std::string> OfficeCommand(const std::string& file, const std::string& format, const std::string& workDir) {
    // "env" gives the suite its own temporary folder without touching this process's environment.
    return {"env",
            "TMPDIR=" + workDir + "/tmp",
            "soffice",
            "-env:UserInstallation=file://" + workDir + "/profile",
            "--headless",
            "--norestore",
            "--nologo",
            "--convert-to",
            format,
            "--outdir",
            workDir + "/out",
            file};
}

}  // namespace

PrivateFolder::PrivateFolder() {
    std::string pattern = (fs::temp_directory_path() / "kvoffice-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in pattern, so fPath is taken from it
    // afterwards.
    if (!::mkdtemp(pattern.data())) throw Exception("No private folder for the office suite could be made");
    fPath = pattern;
}

PrivateFolder::~PrivateFolder() {
    std::error_code ec;
    // The error code is ignored, because a destructor must not raise over a leftover folder.
    fs::remove_all(fPath, ec);
}

void ConvertWithOffice(const std::string& file, const std::string& format, const std::string& target,
                       const print::CommandRunner& run) {
    if (!fs::is_regular_file(file)) throw Exception("The office suite cannot convert \"" + file + "\": no such file");
    const PrivateFolder work;
    // Made beforehand because TMPDIR in the command points to it.
    fs::create_directory(work.Path() + "/tmp");
    // An absolute path also begins with a slash, so a file name starting with a dash is not read
    // as an option.
    const os::CommandResult result = run(OfficeCommand(fs::absolute(file).string(), format, work.Path()));
    if (result.timedOutAfter > 0)
        throw Exception("The office suite did not convert \"" + file + "\" to " + format + ": " +
                        os::DidNotFinish("soffice", result.timedOutAfter));
    // The suite names its output after the input: report.doc converted to docx is looked for as
    // out/report.docx.
    const fs::path converted = fs::path(work.Path()) / "out" / fs::path(file).filename().replace_extension(format);
    // An exit code of 0 is not enough; without the output file the run counts as failed.
    if (result.exitCode != 0 || !fs::is_regular_file(converted))
        throw Exception("The office suite did not convert \"" + file + "\" to " + format + " (exit code " +
                        std::to_string(result.exitCode) + "): " + result.output);
    std::error_code ec;
    fs::copy_file(converted, target, fs::copy_options::overwrite_existing, ec);
    if (ec) throw Exception("The converted file could not be written to \"" + target + "\": " + ec.message());
}

}  // namespace kv::office
