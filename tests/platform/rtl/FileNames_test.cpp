/*
 * Checks the rules that keep file names inside the folder they are meant for, from the strictest
 * to the loosest: a bare name, a relative path, and a path resolved against permitted roots. The
 * functions ending in Error return an empty text for an accepted name and the reason otherwise,
 * while FileInFolder, RequireFileExtension and NamedPath throw. Both slash and backslash count as
 * separators throughout, and names with an embedded NUL are refused.
 */
#include "platform/rtl/FileNames.h"

#include <filesystem>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/Exception.h"
#include "support/TempDir.h"

namespace kv {
namespace {

TEST(FileNames, OnlyPlainNamesAreJoinedToTheFolder) {
    struct Case {
        std::string name;
        bool plain;
    };
    // The length of 11 keeps the NUL and the text behind it. Without it the string would end at
    // "a.pdf" and be a valid name.
    const Case cases[] = {
        {"a.pdf", true},     {"report 1.final.PDF", true}, {"..x", true},  {"noext", true},
        {"", false},         {".", false},                 {"..", false},  {"../x.pdf", false},
        {"a/b.pdf", false},  {"a\\b.pdf", false},          {"/etc/passwd", false},
        {std::string("a.pdf\0/../x", 11), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlainFileNameError(c.name).empty(), c.plain) << c.name;
        if (c.plain) {
            EXPECT_EQ(FileInFolder("/start/", c.name), "/start/" + c.name);
        } else {
            EXPECT_THROW(FileInFolder("/start/", c.name), Exception) << c.name;
        }
    }
}

TEST(FileNames, ARelativePathMayHaveFoldersButNeverLeadOut) {
    struct Case {
        std::string name;
        bool below;
    };
    const Case cases[] = {
        {"a.txt", true},     {"forms\\a.txt", true}, {"x/..y/a..b", true}, {"", false},
        {"../a", false},     {"a/../../b", false},   {"a\\..", false},    {"/etc/x", false},
        {"\\\\srv\\x", false}, {"C:\\x.txt", false},  {std::string("a\0b", 3), false},
    };
    // A segment is refused when it is exactly "..", so "..y" and "a..b" pass. "a\\.." is refused
    // too, although it would lead only back to the start.
    for (const Case& c : cases) EXPECT_EQ(RelativePathError(c.name).empty(), c.below) << c.name;
    EXPECT_EQ(FolderPart("C:\\out/inv.pdf"), "C:\\out/");
    EXPECT_EQ(FolderPart("inv.pdf"), "");
    EXPECT_EQ(FileNamePart("a/b\\INV.PDF"), "INV.PDF");
    EXPECT_EQ(ExtensionOf("a.b/c.Fr3"), ".Fr3");
    // The dot belongs to the folder, so the search for an extension must stop at the last
    // separator.
    EXPECT_EQ(ExtensionOf("a.b/c"), "");
}

TEST(FileNames, TheErrorNamesTheRejectedName) {
    EXPECT_EQ(PlainFileNameError("../x.pdf"),
              "Invalid file name \"../x.pdf\": only a file name without a folder is accepted.");
}

TEST(FileNames, APathIsTakenOnlyInsideTheRootsAfterLinksAndDotsAreResolved) {
    namespace fs = std::filesystem;
    test::TempDir dir;
    dir.write("in/sub/a.xml", "<a/>");
    dir.write("out/b.xml", "<b/>");
    // A link inside the root that points outside it: its text looks permitted, and only resolving
    // the link shows where it leads.
    fs::create_symlink(dir.file("out"), dir.file("in/link"));
    // The temporary folder may itself lie behind a link, so the expected paths are built from its
    // resolved form.
    const std::string in = fs::weakly_canonical(dir.file("in")).string();
    // One root ends in a slash and the other does not exist; neither may disturb the check of the
    // paths.
    const std::vector<std::string> roots{dir.file("in") + "/", dir.file("extra")};
    struct Case {
        std::string path;
        std::string resolved;  // empty: refused
    };
    const Case cases[] = {
        {dir.file("in/sub/a.xml"), in + "/sub/a.xml"},
        {"sub/a.xml", in + "/sub/a.xml"},              // relative to the base
        {"sub/missing.xml", in + "/sub/missing.xml"},  // need not exist yet
        {dir.file("in/sub/../sub/a.xml"), in + "/sub/a.xml"},
        {dir.file("in"), in},
        {dir.file("in/../out/b.xml"), ""},
        {"../out/b.xml", ""},
        {dir.file("in/link/b.xml"), ""},  // a link that leads out
        {dir.file("inner/a.xml"), ""},    // a name that only starts like a root
        {"/etc/passwd", ""},
        {std::string("sub/a.xml\0/../../x", 18), ""},
    };
    for (const Case& c : cases) {
        // The third argument is the base for relative paths. A refusal comes back without a value
        // and is turned into "" to match the table.
        const auto got = PathInsideRoots(c.path, roots, dir.file("in"));
        EXPECT_EQ(got.value_or(""), c.resolved) << c.path;
    }
}

TEST(FileNames, AnExtensionIsLettersAndDigitsOnly) {
    // The loop variable is a std::string, not a const char*, so that the expected message below
    // can be joined with +.
    for (const std::string ext : {"png", "JPG", "mp4"}) EXPECT_EQ(FileExtensionError(ext), "") << ext;
    for (const std::string ext : {"", "png/../x", ".png", "p g", "x\\y", "png;rm"}) {
        EXPECT_EQ(FileExtensionError(ext),
                  "Invalid file extension \"" + ext + "\": only letters and digits are accepted.");
        EXPECT_THROW(RequireFileExtension(ext), Exception);
    }
}

// Names are joined to fixed texts without a separator of their own, and the system's
// fixed texts use "\\".
TEST(FileNames, NamedPathJoinsNamesAsTheyStandAndReadsBackslashesAsSlashes) {
    // The first argument of Name is a label used in the error text and never enters the path:
    // "shop" and "sales" give "shopsales".
    EXPECT_EQ(NamedPath("C:\\velmar\\")
                  .Text("Views\\")
                  .Name("application", "shop")
                  .Name("report", "sales")
                  .Text(".niv")
                  .Path(),
              "C:/velmar/Views/shopsales.niv");
    // An empty name is accepted and adds nothing, so the separators on both sides of it meet and
    // stay doubled.
    EXPECT_EQ(NamedPath("/v/")
                  .Text("Params\\")
                  .Name("application", "")
                  .Text("\\")
                  .Name("report", "r1")
                  .Text("pagesize.txt")
                  .Path(),
              "/v/Params//r1pagesize.txt");
}

// Stricter than the relative path rule: "x..y" is refused here because ".." may not occur anywhere
// in a name.
TEST(FileNames, NamedPathRefusesANameThatWouldLeaveTheFolder) {
    for (const std::string& name : std::vector<std::string>{"../x", "a/b", "a\\b", "..", "x..y"}) {
        try {
            // Name itself throws, before Path is asked for.
            NamedPath("/v/").Text("Views/").Name("report", name);
            ADD_FAILURE() << name;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(),
                      "The report name \"" + name + "\" cannot name a file: it holds a path separator or \"..\".");
        }
    }
    EXPECT_THROW(NamedPath("/v/").Name("report", std::string("a\0b", 3)), Exception);
}

}  // namespace
}  // namespace kv
