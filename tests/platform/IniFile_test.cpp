#include "platform/rtl/IniFile.h"

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace kv {
namespace {

TEST(TIniFile, WritingAKeyKeepsEveryOtherLine) {
    test::TempDir dir;
    dir.write("a.ini", "; comment\r\n[One]\r\nk = old\r\nother=2\r\n\r\n[Two]\r\nk=3\r\n");
    TIniFile ini(dir.file("a.ini"));
    ini.WriteString("one", "K", "new");
    ini.WriteString("Two", "added", "4");
    ini.WriteString("Three", "z", "5");
    EXPECT_EQ(dir.read("a.ini"),
              "; comment\r\n[One]\r\nK=new\r\nother=2\r\n\r\n[Two]\r\nk=3\r\nadded=4\r\n[Three]\r\nz=5\r\n");
}

TEST(TIniFile, ReadingFallsBackToTheDefault) {
    test::TempDir dir;
    dir.write("a.ini", "[s]\nkey =  value with blanks  \n[t]\nother=1\n");
    TIniFile ini(dir.file("a.ini"));
    struct Case {
        std::string section, key, expected;
    } cases[] = {{"s", "key", "value with blanks"}, {"S", "KEY", "value with blanks"}, {"t", "key", "dflt"},
                 {"none", "key", "dflt"}};
    for (const Case& c : cases) EXPECT_EQ(ini.ReadString(c.section, c.key, "dflt"), c.expected) << c.section;
    EXPECT_EQ(TIniFile(dir.file("missing.ini")).ReadString("s", "key", "dflt"), "dflt");
}

}  // namespace
}  // namespace kv
