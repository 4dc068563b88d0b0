#include "platform/office/OfficeConvert.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "platform/rtl/Exception.h"
#include "support/TempDir.h"

namespace kv::office {
namespace {

// The program time limit of the process, set for one test.
class ScopedProgramTimeLimit {
public:
    explicit ScopedProgramTimeLimit(int seconds) : fBefore(os::ProgramTimeLimit()) { os::SetProgramTimeLimit(seconds); }
    ~ScopedProgramTimeLimit() { os::SetProgramTimeLimit(fBefore); }

private:
    int fBefore;
};

// A damaged document that holds the office suite: the suite's stand-in sleeps, and the
// conversion ends after the program time limit with the reason.
TEST(ConvertWithOffice, ASuiteThatDoesNotFinishIsEndedAfterTheTimeLimit) {
    test::TempDir dir;
    dir.write("soffice", "#!/bin/sh\nsleep 30\n");
    std::filesystem::permissions(dir.file("soffice"), std::filesystem::perms::owner_all);
    dir.write("damaged.docx", "not a document");
    const ScopedProgramTimeLimit limit(1);
    // The suite's command line as it stands, with the stand-in in the suite's place.
    auto standIn = [&](std::vector<std::string> argv) {
        for (std::string& arg : argv)
            if (arg == "soffice") arg = dir.file("soffice");
        return os::RunAndCapture(argv);
    };
    const auto start = std::chrono::steady_clock::now();
    try {
        ConvertWithOffice(dir.file("damaged.docx"), "pdf", dir.file("damaged.pdf"), standIn);
        ADD_FAILURE() << "converted";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "The office suite did not convert \"" + dir.file("damaged.docx") +
                                   "\" to pdf: soffice did not finish within 1 s");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_FALSE(dir.exists("damaged.pdf"));
}

}  // namespace
}  // namespace kv::office
