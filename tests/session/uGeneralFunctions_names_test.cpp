/*
 * Checks the lookups and text rules of TGeneralFunctions that work on plain values: variable
 * names, workflow status words, address and name rules, key codes and file masks. A test builds
 * its own object, so a field set in one, such as AppVars, cannot reach another. The wider rules
 * run through tables of cases that stream the input with a failure, so the case that broke can be
 * told from the output.
 */
#include <gtest/gtest.h>

#include "session/uGeneralFunctions.h"

namespace kv {
namespace {

TEST(TGeneralFunctionsNames, SystemAndApplicationVariables) {
    TGeneralFunctions gf;
    EXPECT_TRUE(gf.IsSysVar("UserName"));
    // The whole name has to match: "user" below is refused although "UserName" is known.
    EXPECT_TRUE(gf.IsSysVar("KVP_SERVICE"));
    EXPECT_FALSE(gf.IsSysVar("user"));

    EXPECT_TRUE(gf.IsAppVar("anything"));  // no list yet
    // Without a list any name passes, so adding one narrows the answer. From then on the name is
    // held against the part before "=", ignoring case and in full: "currency" finds
    // "Currency=INR", "curr" does not.
    gf.AppVars = std::make_unique<TStringList>();
    gf.AppVars->Add("Currency=INR");
    EXPECT_TRUE(gf.IsAppVar("currency"));
    EXPECT_FALSE(gf.IsAppVar("curr"));
}

TEST(TGeneralFunctionsNames, WorkflowStatusWordsAndCodes) {
    TGeneralFunctions gf;
    // The index is the status code. Codes 6 to 8 have no word, and the three blanks keep "Orphan"
    // at 9.
    const char* words[] = {"Created", "Approved", "Review", "Return", "Approve", "Rejected", "", "", "", "Orphan"};
    for (int code = 0; code <= 9; ++code) EXPECT_EQ(gf.GetWFString(code), words[code]) << code;
    // Reading a word is looser than writing it: both "Reject" and "REJECTED" give 5, while
    // GetWFString(5) gives "Rejected". An unknown word gives -2, which is outside the codes 0 to
    // 9.
    EXPECT_EQ(gf.GetWFInt("Reject"), 5);
    EXPECT_EQ(gf.GetWFInt("REJECTED"), 5);
    EXPECT_EQ(gf.GetWFInt("orphan"), 9);
    EXPECT_EQ(gf.GetWFInt("pending"), -2);
}

TEST(TGeneralFunctionsNames, EmailAddressRule) {
    TGeneralFunctions gf;
    // The part before the @ may be empty, but the part after it needs a dot with text on both
    // sides. After the last dot one letter is too few ("abc.d") and two are enough ("ab.cd").
    struct Case {
        const char* address;
        bool valid;
    } cases[] = {
        {"john.smith@ab.cd", true}, {"@ab.cd", true},          {"john@abc", false},  {"john@a.c", false},
        {"john@abcd.", false},     {"john@abc.d", false},     {"john@.abcd", false}, {"jo..hn@ab.cd", false},
        {"john@ab..cd", false},    {"john@ab@cd.ef", false},  {"jo hn@ab.cd", false}, {"johnab.cd", false},
        {"John_D-1@Mail.Example.COM", true},
    };
    for (const Case& c : cases) EXPECT_EQ(gf.IsValidEmailid(c.address), c.valid) << c.address;
}

TEST(TGeneralFunctionsNames, NameRuleMessagesInOrder) {
    TGeneralFunctions gf;
    struct Case {
        const char* name;
        // A negative limit marks the cases that call isValidName with the name alone. A limit is
        // inclusive: with 3, "abc" passes and "abcd" does not.
        int limit;
        // One message comes back, from the first rule that fails: blanks, then special characters,
        // then a leading digit. "1a b-" breaks all three and reports the space; "1a-" breaks the
        // last two and reports the special character.
        const char* message;
    } cases[] = {
        {"my.name", -1, ""},
        {"", -1, ""},
        {"1abc", -1, "Should not begin with number."},
        {"ab-c", -1, "Special characters not allowed."},
        {"1a b-", -1, "Space not allowed."},
        {" abc", -1, "Space not allowed."},
        {"1a-", -1, "Special characters not allowed."},
        {"abcd", 3, "Should not allow more than 3 characters"},
        {"abc", 3, ""},
        {"caf\xC3\xA9", -1, "Special characters not allowed."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.limit < 0 ? gf.isValidName(c.name) : gf.isValidName(c.name, c.limit), c.message) << c.name;
}

TEST(TGeneralFunctionsNames, LetterAndDigitChecks) {
    TGeneralFunctions gf;
    // Outer blanks are ignored, an underscore counts as a letter and an empty text passes.
    EXPECT_TRUE(gf.IsAlphaNumeric(" ab_1 "));
    EXPECT_TRUE(gf.IsAlphaNumeric(""));
    EXPECT_FALSE(gf.IsAlphaNumeric("a-b"));
    // With a second argument the text is held against that argument, ignoring case and outer
    // blanks: "AB" fits "ab", the extra c of "abc" does not.
    EXPECT_TRUE(gf.IsAlphaNumeric(" AB ", "ab"));
    EXPECT_FALSE(gf.IsAlphaNumeric("abc", "ab"));
    // Stricter than IsAlphaNumeric: a letter or underscore and a digit must both be present, and
    // nothing else may be.
    EXPECT_FALSE(gf.AlphaNumericCheck("abc"));
    EXPECT_FALSE(gf.AlphaNumericCheck("123"));
    EXPECT_TRUE(gf.AlphaNumericCheck("abc1"));
    EXPECT_TRUE(gf.AlphaNumericCheck("_1"));
    EXPECT_FALSE(gf.AlphaNumericCheck("a-1"));
}

TEST(TGeneralFunctionsNames, FixedVocabularies) {
    TGeneralFunctions gf;
    // Results are Windows virtual-key codes, such as 116 for F5, but F1 and F11 give 0 instead of
    // a code.
    EXPECT_EQ(gf.GetKeyCode("F11"), 0);
    EXPECT_EQ(gf.GetKeyCode("f1"), 0);
    EXPECT_EQ(gf.GetKeyCode("  F5 "), 116);
    EXPECT_EQ(gf.GetKeyCode("f12"), 123);
    EXPECT_EQ(gf.GetOptionNamePrefix("fillgrid"), "F_B");
    // Case matters here, unlike in the key names: a capital F is enough to get "ASB" in place of
    // "F_B".
    EXPECT_EQ(gf.GetOptionNamePrefix("Fillgrid"), "ASB");
    EXPECT_EQ(gf.GetOptionNamePrefix("group"), "G_R");
    EXPECT_EQ(gf.getcharacterset("Arabic"), 178);
    // Vietnamese gives the same 0 as an unknown name, so a caller cannot tell the two apart.
    EXPECT_EQ(gf.getcharacterset("vietnamese"), 0);
    EXPECT_EQ(gf.getcharacterset("klingon"), 0);
    EXPECT_EQ(gf.GetDefaultImages("Save As"), 3);
    EXPECT_EQ(gf.GetDefaultImages("page refresh"), 44);
    EXPECT_EQ(gf.GetDefaultImages(""), -1);
    EXPECT_EQ(gf.GetDataType(db::ColumnType::Decimal), "Numeric");
    EXPECT_EQ(gf.GetDataType(db::ColumnType::LongText), "Text");
    EXPECT_EQ(gf.GetDataType(db::ColumnType::Binary), "Image");
    EXPECT_EQ(gf.GetDataType(db::ColumnType::Boolean), "");
}

// The mask has to cover the whole value, so "*.csv" refuses "data.csv.bak", and case is ignored. A
// "?" stands for one character and not one byte: the last case is a single letter of two UTF-8
// bytes. A set without its closing bracket raises an error instead of counting as no match.
TEST(TGeneralFunctionsNames, MasksMatchLikeFileNames) {
    TGeneralFunctions gf;
    struct Case {
        const char* mask;
        const char* value;
        bool match;
    } cases[] = {
        {"*.csv", "DATA.CSV", true},  {"*.csv", "data.csv.bak", false}, {"inv??.txt", "inv01.txt", true},
        {"inv??.txt", "inv1.txt", false}, {"[a-c]*", "Bravo", true},   {"[!a-c]*", "bravo", false},
        {"a*b*c", "aXXbYYc", true},   {"*", "", true},                  {"?", "\xC3\xA9", true},
    };
    for (const Case& c : cases) EXPECT_EQ(gf.CheckMatch(c.mask, c.value), c.match) << c.mask << " " << c.value;
    EXPECT_THROW(gf.CheckMatch("[abc", "a"), Exception);
}

}  // namespace
}  // namespace kv
