#include "platform/rtl/IniFile.h"

#include <gtest/gtest.h>

#include "support/NotepadText.h"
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

// A settings file written by hand: in every encoding Notepad saves in, the first section
// is found (also behind a byte-order mark) and a value reads as Notepad shows it; a key
// written into it leaves the other values readable, the file then being UTF-8.
TEST(TIniFile, ReadsAndRewritesEachEncodingNotepadSaves) {
    test::TempDir dir;
    const std::string name = "Caf\xC3\xA9 \xE2\x82\xAC 5", user = "Zo\xC3\xAB";
    for (const test::NotepadFile& file : test::NotepadSaves("[thinclient]\nurl=http://h/\nname=" + name + "\n[other]\nk=1\n")) {
        dir.write("config.ini", file.bytes);
        TIniFile ini(dir.file("config.ini"));
        EXPECT_EQ(ini.ReadString("thinclient", "url", "none"), "http://h/") << file.encoding;
        EXPECT_EQ(ini.ReadString("ThinClient", "name", ""), name) << file.encoding;
        ini.WriteString("thinclient", "user", user);
        EXPECT_EQ(dir.read("config.ini"), "[thinclient]\r\nurl=http://h/\r\nname=" + name + "\r\nuser=" + user +
                                              "\r\n[other]\r\nk=1\r\n")
            << file.encoding;
    }
}

}  // namespace
}  // namespace kv
