/*
 * Exercises the mapping of network shares to drive letters without touching real drives. A fake
 * mapper replaces the session's own, returns codes set by the test and records each request, while
 * the debug trace and the error log are captured for comparison. Control runs from
 * IsAccessiblePath through the choice of a letter to ConnectMap, and the chosen letter stays in
 * the session until DisconnectMap drops it. The last test leaves the default mapper in place to
 * show how the system itself answers.
 */
#include <gtest/gtest.h>

#include "platform/rtl/Text.h"
#include "session/uGeneralFunctions.h"
#include "support/TempDir.h"

namespace kv {

namespace {

// Stands for the system's drive mapping: answers the codes it is given and records
// what it was asked.
class FakeDrives final : public os::DriveMapper {
public:
    // Zero means success, so a fresh fake accepts each request until a test sets another code.
    int connectCode = 0, cancelCode = 0;
    std::string lettersInUse;
    std::vector<std::string> connects, cancels;

    int Connect(const std::string& remote, const std::string& local, const std::string& user,
                const std::string& password) override {
        // The four arguments are joined into one string so that a test can compare a whole
        // request, order included.
        connects.push_back(remote + "|" + local + "|" + user + "|" + password);
        return connectCode;
    }
    int Cancel(const std::string& local) override {
        cancels.push_back(local);
        return cancelCode;
    }
    std::string ErrorText(int code) const override { return "text of " + std::to_string(code); }
    std::string LettersInUse() const override { return lettersInUse; }
};

}  // namespace

// Builds a session with an account, a fake mapper and captured output. A test only changes the
// codes or letters that it is about.
class TGeneralFunctionsDrivesTest : public ::testing::Test {
protected:
    TGeneralFunctionsDrivesTest() {
        auto fake = std::make_unique<FakeDrives>();
        // The raw pointer has to be taken before the move, since the unique_ptr is empty
        // afterwards. It stays valid while gf keeps this mapper.
        drives = fake.get();
        gf.NetworkDrives = std::move(fake);
        gf.DoDebug().Msg = [this](const std::string& line) { trace += line + "\n"; };
        gf.DoDebug().Kvp_logfname = dir.file("errors.txt");
        gf.sMapUserName = "clerk";
        gf.sMapPassword = "s3cret";
    }
    bool ConnectMap(const std::string& remote) { return gf.ConnectMap(remote, "Z:", "clerk", "s3cret"); }
    std::string GetDriveLetter() { return gf.GetDriveLetter(); }
    // A log that was never written reads as empty text, so tests can search it without checking
    // for the file first.
    std::string ErrorLog() const { return dir.exists("errors.txt") ? dir.read("errors.txt") : ""; }

    // Declared before gf, so the folder that holds the log is destroyed after the session that
    // writes to it.
    test::TempDir dir;
    TGeneralFunctions gf;
    FakeDrives* drives = nullptr;
    std::string trace;
};

namespace {

using Drives = TGeneralFunctionsDrivesTest;

// Either half of the account missing is enough: the call answers true, asks the mapper nothing and
// chooses no letter.
TEST_F(Drives, NoAccountMeansThePathIsUsedAsItIs) {
    gf.sMapUserName = "";
    EXPECT_TRUE(gf.IsAccessiblePath("\\\\srv\\share"));
    gf.sMapUserName = "clerk";
    gf.sMapPassword = "";
    EXPECT_TRUE(gf.IsAccessiblePath("\\\\srv\\share"));
    EXPECT_TRUE(drives->connects.empty());
    EXPECT_TRUE(drives->cancels.empty());
    EXPECT_EQ(gf.Kvp_MapDriveLetter, "");
}

TEST_F(Drives, MapsTheShareWithoutItsLastBackslashOnTheFirstFreeLetter) {
    // The length is given because the text holds zero bytes that would end a plain C string: three
    // entries of four bytes make 12. The lower-case z still marks Z as taken, which is why Y: is
    // chosen.
    drives->lettersInUse = std::string("C:\\\0D:\\\0z:\\\0", 12);
    EXPECT_TRUE(gf.IsAccessiblePath("\\\\srv\\share\\"));
    EXPECT_EQ(gf.Kvp_MapDriveLetter, "Y:");
    ASSERT_EQ(drives->connects.size(), 1u);
    EXPECT_EQ(drives->connects[0], "\\\\srv\\share|Y:|clerk|s3cret");
    // The earlier mapping of the letter is removed first, and the letter stays the session's.
    EXPECT_EQ(drives->cancels, std::vector<std::string>{"Y:"});
    EXPECT_NE(trace.find("IsAccessiblePath - Connecting to Network Drive Starts.\nConnecting Y:\nConnectMap Satrts "),
              std::string::npos);
    EXPECT_NE(trace.find("Mapping Network Drive Success\nConnectMap ends "), std::string::npos);
    EXPECT_NE(trace.find("IsAccessiblePath - Connecting to Network Drive Ends."), std::string::npos);
    // The flag is down again once the call has returned.
    EXPECT_FALSE(gf.IsConnectMap);
    // The password goes to the mapper but must not show up in the trace.
    EXPECT_EQ(trace.find("s3cret"), std::string::npos);

    // With no letters in use a new search would give Z:, so Y: here shows that the session's
    // letter is used again.
    drives->lettersInUse = "";
    EXPECT_TRUE(gf.IsAccessiblePath("\\\\srv\\other"));
    EXPECT_EQ(drives->connects.back(), "\\\\srv\\other|Y:|clerk|s3cret");
}

// The search goes downwards and returns the first letter not in use, whatever its case. A is not
// offered: in the third row it is the only free letter and the answer is still empty.
TEST_F(Drives, TheFreeLetterIsSearchedFromZDownToB) {
    struct Case {
        std::string inUse, letter;
    } cases[] = {
        {"", "Z:"},
        {"cdz", "Y:"},
        {"bcdefghijklmnopqrstuvwxyz", ""},
        {"ACDEFGHIJKLMNOPQRSTUVWXYZ", "B:"},
    };
    for (const Case& c : cases) {
        drives->lettersInUse = c.inUse;
        EXPECT_EQ(GetDriveLetter(), c.letter) << c.inUse;
    }
    EXPECT_NE(trace.find("GetDriveLetter Starts."), std::string::npos);
    EXPECT_NE(trace.find("GetDriveLetter ends."), std::string::npos);
}

// Each code is tried twice, through IsAccessiblePath (while mapping) and through ConnectMap
// directly. Code 1326 answers false both ways, whereas 53 answers false when called directly but
// raises while mapping.
TEST_F(Drives, OnlyAFailureOtherThanAWrongAccountRaisesAndOnlyWhileMapping) {
    struct Case {
        int code;
        bool whileMapping, answer, raises;
    } cases[] = {
        {0, true, true, false},    {0, false, true, false},
        {1326, true, false, false}, {1326, false, false, false},
        {53, true, false, true},   {53, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + (c.whileMapping ? " while mapping" : ""));
        trace.clear();
        drives->connectCode = c.code;
        // A letter set beforehand skips the search, so both routes work on Z:.
        gf.Kvp_MapDriveLetter = "Z:";
        if (c.raises) {
            try {
                gf.IsAccessiblePath("\\\\srv\\share");
                ADD_FAILURE() << "no error raised";
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message(), "ErrorCode.53 NetWorkMapping connection problem.");
            }
            EXPECT_NE(trace.find("ConnectMap - 53 - text of 53\n"), std::string::npos);
            EXPECT_NE(ErrorLog().find("\\uGeneralFunctions\\ConnectMap - 53 - text of 53"), std::string::npos);
            // The exception leaves IsAccessiblePath before its closing trace line is written.
            EXPECT_EQ(trace.find("Connecting to Network Drive Ends."), std::string::npos);
        } else {
            EXPECT_EQ(c.whileMapping ? gf.IsAccessiblePath("\\\\srv\\share") : ConnectMap("\\\\srv\\share"),
                      c.answer);
        }
        // Holds after the raising row as well, so a failed mapping does not leave the flag set for
        // the next call.
        EXPECT_FALSE(gf.IsConnectMap);
        const std::string failed = "Mapping Network Drive " + std::to_string(c.code) + " - text of ";
        EXPECT_EQ(trace.find(failed) != std::string::npos, c.code != 0);
        // This second failure line is written only on the mapping route, while the one checked
        // above appears for any non-zero code.
        EXPECT_EQ(trace.find("Connecting Network Drive ER\\uGeneralFunctions\\ConnectMap - ") != std::string::npos,
                  c.code != 0 && c.whileMapping);
    }
    // The log is not cleared between rows, so a single check at the end covers both rows with this
    // code.
    EXPECT_EQ(ErrorLog().find("1326"), std::string::npos);
}

TEST_F(Drives, DisconnectKeepsTheLetterOnlyForTheNextMapping) {
    // Without a letter there is nothing to remove: the answer is false and the mapper is not
    // called.
    EXPECT_FALSE(gf.DisconnectMap("", false));
    EXPECT_TRUE(drives->cancels.empty());

    gf.Kvp_MapDriveLetter = "X:";
    // The second argument decides whether the letter survives. True keeps X: for a mapping that
    // follows, false clears it, and the drive is cancelled in both cases.
    EXPECT_TRUE(gf.DisconnectMap("", true));
    EXPECT_EQ(gf.Kvp_MapDriveLetter, "X:");
    EXPECT_TRUE(gf.DisconnectMap("", false));
    EXPECT_EQ(gf.Kvp_MapDriveLetter, "");
    EXPECT_EQ(drives->cancels, (std::vector<std::string>{"X:", "X:"}));
    EXPECT_NE(trace.find("DisconnectMap starts"), std::string::npos);
    EXPECT_NE(trace.find("Disconnecting X:\nDisconnectMap ends"), std::string::npos);

    drives->cancelCode = 2250;
    gf.Kvp_MapDriveLetter = "X:";
    EXPECT_FALSE(gf.DisconnectMap("", false));
    // The letter is forgotten even though the cancel failed, so the next mapping has to choose one
    // again.
    EXPECT_EQ(gf.Kvp_MapDriveLetter, "");
    EXPECT_NE(trace.find("Disconnecting Network Drive text of 2250"), std::string::npos);
    EXPECT_NE(ErrorLog().find("\\uGeneralFunctions\\DisconnectMap - text of 2250"), std::string::npos);
}

TEST(TGeneralFunctionsSystemDrives, MappingIsRefusedWithItsOwnTextAndNoLetterIsInUse) {
    test::TempDir dir;
    TGeneralFunctions gf;
    gf.DoDebug().Kvp_logfname = dir.file("errors.txt");
    std::string trace;
    gf.DoDebug().Msg = [&trace](const std::string& line) { trace += line + "\n"; };
    gf.sMapUserName = "clerk";
    gf.sMapPassword = "s3cret";
    const std::string code = std::to_string(os::kDriveMappingNotAvailable);
    try {
        gf.IsAccessiblePath("\\\\srv\\share");
        ADD_FAILURE() << "no error raised";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "ErrorCode." + code + " NetWorkMapping connection problem.");
    }
    // No letter is reported in use, so the search stops at Z:. The letter remains set although the
    // mapping was refused.
    EXPECT_EQ(gf.Kvp_MapDriveLetter, "Z:");
    EXPECT_NE(dir.read("errors.txt").find("ConnectMap - " + code +
                                          " - Network drive mapping is not available on this system"),
              std::string::npos);
    EXPECT_EQ(trace.find("s3cret"), std::string::npos);
}

}  // namespace
}  // namespace kv
