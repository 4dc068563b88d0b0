// tests/support/OfficeProfile.h
//
// The office suite spends much of its first start in a folder making its profile there,
// and the program gives each conversion a new private folder, profile included. The
// conversions of one test share one profile instead: the test's command runner moves the
// profile folder of each office command it is handed to the test's own, and leaves every
// other word of the command as the program wrote it.
//
//   app.RunCommand = [&](const std::vector<std::string>& argv) {
//       return os::RunAndCapture(test::WithOfficeProfile(argv, dir.file("office")));
//   };
#pragma once
#include <string>
#include <vector>

namespace kv::test {

inline std::vector<std::string> WithOfficeProfile(std::vector<std::string> argv, const std::string& profile) {
    static const std::string kProfile = "-env:UserInstallation=";
    for (std::string& word : argv)
        if (word.rfind(kProfile, 0) == 0) word = kProfile + "file://" + profile;
    return argv;
}

}  // namespace kv::test
