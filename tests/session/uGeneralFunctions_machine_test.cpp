/*
 * Checks queries about the machine itself, using the running test program and the host's real
 * network address and user, so the expected values are worked out at run time.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <filesystem>

#include "platform/rtl/Text.h"
#include "session/uGeneralFunctions.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

TEST(TGeneralFunctionsMachine, FindsARunningProgramByNameOrFullPathInAnyCase) {
    TGeneralFunctions gf;
    // On Linux this link names the running test program, a process certain to exist.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string name = fs::path(self).filename().string();
    for (const std::string& asked : {self, name, UpperCase(name)}) EXPECT_TRUE(gf.processExists(asked)) << asked;
    for (const std::string& asked : {std::string("no-such-program-kv31"), name + "x", std::string("")})
        EXPECT_FALSE(gf.processExists(asked)) << asked;
}

TEST(TGeneralFunctionsMachine, BothAddressQueriesAgreeOnADottedIPv4Address) {
    TGeneralFunctions gf;
    std::string trace;
    gf.DoDebug().Msg = [&trace](const std::string& line) { trace += line + "\n"; };
    const std::string address = gf.GetIP();
    // A host without an address takes this branch: GetIPAddress then returns its placeholder and
    // traces the error, while GetIP stays empty.
    if (address.empty()) {
        EXPECT_EQ(gf.GetIPAddress(), "No. IP Address");
        EXPECT_EQ(trace.rfind("GetIPAddress error : ", 0), 0u) << trace;
    } else {
        in_addr parsed{};
        EXPECT_EQ(::inet_pton(AF_INET, address.c_str(), &parsed), 1) << address;
        EXPECT_EQ(gf.GetIPAddress(), address);
        EXPECT_EQ(trace, "");
    }
    EXPECT_NE(gf.GetUserFromWindows(), "");
    EXPECT_NE(gf.GetUserFromWindows(), "Unknown");
}

}  // namespace
}  // namespace kv
