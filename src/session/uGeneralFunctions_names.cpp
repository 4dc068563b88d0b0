// Names, codes and validation rules of the settings object: the fixed vocabularies
// that several subsystems share (system variables, workflow status words, function
// keys, option prefixes, font character sets, toolbar images) and the rules that
// names and e-mail addresses typed by users must follow.
#include <algorithm>
#include <cctype>

#include "platform/rtl/Mask.h"
#include "platform/rtl/Text.h"
#include "session/uGeneralFunctions.h"

namespace kv {

namespace {

// Turns the shared words of the program into numbers, prefixes or yes/no answers, and checks typed
// names and addresses. The word lookups scan constant tables from the top, so the first match wins
// and an unknown word gives that lookup's own fallback. The name rules build on each other:
// isValidName returns a message, or empty text when the name passes; SqlNameError adds the blank
// check and the name itself; RequireSqlName turns the message into an exception. Nothing here
// changes the object's state.
const char kSysVars[] =
    ";username;recordid;finyrst;finyred;afinyrst;afinyred;usergroup;usergroupno;activerow;_maincurr;rolename;"
    "responsibilities;siteno;wf_applevel;wf_status;wf_maxlevel;kvp_language;kvp_timezone;kvp_service;";

struct NamedNumber {
    const char* name;
    int number;
};

// Order matters for the way back from number to word: 5 is listed twice, and GetWFString gives
// "Rejected" because that entry comes before "reject".
const NamedNumber kWorkflowWords[] = {{"created", 0}, {"approved", 1}, {"review", 2},  {"return", 3},
                                      {"approve", 4}, {"rejected", 5}, {"reject", 5}, {"orphan", 9}};

const NamedNumber kKeyCodes[] = {{"f2", 113}, {"f3", 114}, {"f4", 115}, {"f5", 116},  {"f6", 117},
                                 {"f7", 118}, {"f8", 119}, {"f9", 120}, {"f10", 121}, {"f12", 123}};

const NamedNumber kCharSets[] = {
    {"ansi", 0},        {"default", 1},      {"symbol", 2},   {"mac", 77},     {"shiftjis", 128},
    {"hangeul", 129},   {"johab", 130},      {"gb2312", 134}, {"chinesebig5", 136}, {"greek", 161},
    {"turkish", 162},   {"vietnamese", 0},   {"hebrew", 177}, {"arabic", 178}, {"baltic", 186},
    {"russian", 204},   {"thai", 222},       {"easteurope", 238}, {"oem", 255}};

// Several words may share one image, as "delete" and "remove" do with 11. Keys must stay in lower
// case, since GetDefaultImages lowers the asked name before an exact comparison.
const NamedNumber kToolbarImages[] = {
    {"new", 0},          {"open", 1},           {"save", 2},        {"save as", 3},
    {"preview", 4},      {"print", 5},          {"tasks", 6},       {"view", 7},
    {"find", 8},         {"analyze", 9},        {"refresh", 10},    {"delete", 11},
    {"remove", 11},      {"search", 12},        {"view attachment", 13}, {"attach", 13},
    {"email", 14},       {"params", 15},        {"parameters", 15}, {"send", 16},
    {"pdf", 17},         {"to xl", 18},         {"kesto xl export", 18}, {"to word", 19},
    {"defpage", 20},     {"combo", 22},         {"cancel", 23},     {"print form", 24},
    {"preview form", 25}, {"autogen", 26},      {"calendar", 27},   {"undo", 28},
    {"go", 29},          {"action", 30},        {"graph", 31},      {"view history", 32},
    {"page setup / printer setting", 33},       {"poptstruct", 34}, {"previous", 36},
    {"next", 37},        {"first", 38},         {"last", 39},       {"picklist", 40},
    {"popgrid", 41},     {"add", 42},           {"download", 43},   {"page refresh", 44}};

struct NamedText {
    const char* name;
    const char* text;
};

const NamedText kOptionPrefixes[] = {
    {"fillgrid", "F_B"},  {"search", "S_B"},   {"docopen", "D_C"},       {"bulkpost", "B_P"},
    {"exprset", "E_S"},   {"newform", "N_F"},  {"openform", "O_F"},      {"previewreport", "P_R"},
    {"printreport", "T_R"}, {"params", "P_M"}, {"sendxl", "S_X"},        {"sendword", "S_W"},
    {"sendmail", "S_M"},  {"savexml", "S_L"},  {"savehtml", "S_H"},      {"savecsv", "S_C"},
    {"saveprint", "S_F"}, {"graph", "T_G"},    {"nextview", "N_V"},      {"sort", "S_O"},
    {"filter", "F_I"},    {"group", "G_R"}};

// The array is taken by reference, so its length follows the table and entries can be added
// without keeping a count. The comparison is exact: callers lower the name first, and a key with a
// capital would not be found.
template <std::size_t N>
int NumberOf(const NamedNumber (&table)[N], const std::string& name, int fallback) {
    for (const NamedNumber& entry : table)
        if (name == entry.name) return entry.number;
    return fallback;
}

// Plain ranges instead of the library's character tests keep the answer independent of the C
// locale; bytes of accented letters in UTF-8 fail.
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool IsWordChar(char c) { return IsAsciiLetter(c) || IsAsciiDigit(c) || c == '_'; }

// Empty text passes, so callers that need some content must test for it themselves, as
// SqlNameError does.
bool AllOf(const std::string& s, bool (*test)(char)) { return std::all_of(s.begin(), s.end(), test); }

bool OnlyChars(const std::string& s, const std::string& allowed) {
    return s.find_first_not_of(allowed) == std::string::npos;
}

}  // namespace

bool TGeneralFunctions::IsSysVar(const std::string& S) const {
    // The semicolons on both sides make the match cover a whole entry: "user" becomes ";user;" and
    // is not found, although "username" is in the list. New entries must be in lower case and keep
    // a semicolon at each end. Empty text becomes ";;", which the list does not contain.
    return std::string(kSysVars).find(";" + LowerCase(S) + ";") != std::string::npos;
}

// Without a list of application variables each name is accepted; the lookup applies once AppVars
// is set.
bool TGeneralFunctions::IsAppVar(const std::string& S) const { return !AppVars || AppVars->IndexOfName(S) >= 0; }

std::string TGeneralFunctions::GetWFString(int stint) const {
    for (const NamedNumber& entry : kWorkflowWords)
        if (entry.number == stint) {
            std::string word = entry.name;
            // The cast is needed because toupper is undefined for negative values, which a plain
            // char may hold.
            word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
            return word;
        }
    return "";
}

// Unknown words give -2, which no table entry uses; 0 would mean "created".
int TGeneralFunctions::GetWFInt(const std::string& stat) const { return NumberOf(kWorkflowWords, LowerCase(stat), -2); }

bool TGeneralFunctions::IsValidEmailid(const std::string& Mailid) const {
    // The split is at the first "@". A second one lands in the domain part and is refused there,
    // as "@" is not among the allowed characters.
    std::size_t at = Mailid.find('@');
    if (at == std::string::npos || Mailid.find("..") != std::string::npos) return false;
    const std::string local = Mailid.substr(0, at);
    const std::string domain = Mailid.substr(at + 1);
    // The length test comes first, so the reads of the last two characters stay inside the text.
    // Refusing a point in either place asks for two characters after the last point: "b.co"
    // passes, "bc.d" does not.
    if (domain.size() < 4 || domain.find('.') == std::string::npos || domain.front() == '.' ||
        domain[domain.size() - 1] == '.' || domain[domain.size() - 2] == '.')
        return false;
    const std::string allowed = "abcdefghijklmnopqrstuvwxyz0123456789-_.";
    return OnlyChars(LowerCase(Trim(local)), allowed) && OnlyChars(LowerCase(Trim(domain)), allowed);
}

std::string TGeneralFunctions::isValidName(const std::string& nm) const { return isValidName(nm, -1); }

// A negative limit means no limit on the length. The tests run from specific to general, and the
// first failure decides the message: "9a b" reports the space, not the leading digit.
std::string TGeneralFunctions::isValidName(const std::string& nm, int allowed) const {
    // A point stands inside names (schema.table), so it counts as a letter here.
    std::string name = nm;
    // One character replaces one character, so points still count towards the allowed length.
    std::replace(name.begin(), name.end(), '.', 'n');
    if (name.find(' ') != std::string::npos) return "Space not allowed.";
    if (!AllOf(name, IsWordChar)) return "Special characters not allowed.";
    if (!name.empty() && IsAsciiDigit(name[0])) return "Should not begin with number.";
    if (allowed >= 0 && static_cast<int>(name.size()) > allowed)
        return "Should not allow more than " + std::to_string(allowed) + " characters";
    return "";
}

std::string TGeneralFunctions::SqlNameError(const std::string& name) const {
    // Needed because isValidName accepts empty text. Trimming serves this test alone: a name with
    // a leading space goes on untrimmed and is refused for the space.
    if (Trim(name).empty()) return "A name is required.";
    const std::string rule = isValidName(name);
    return rule.empty() ? "" : "Invalid name \"" + name + "\": " + rule;
}

void TGeneralFunctions::RequireSqlName(const std::string& name) const {
    const std::string error = SqlNameError(name);
    if (!error.empty()) throw Exception(error);
}

bool TGeneralFunctions::IsAlphaNumeric(const std::string& s) const { return AllOf(Trim(s), IsWordChar); }

// The text is lowered but the allowed set is not, so schar must list its letters in lower case.
bool TGeneralFunctions::IsAlphaNumeric(const std::string& s, const std::string& schar) const {
    return OnlyChars(LowerCase(Trim(s)), schar);
}

// Asks for a mix: at least one letter or underscore and at least one digit. "ab1" and "_1" pass,
// "abc" and "123" fail, and blank text fails because it has neither.
bool TGeneralFunctions::AlphaNumericCheck(const std::string& s) const {
    const std::string t = LowerCase(Trim(s));
    return AllOf(t, IsWordChar) && std::any_of(t.begin(), t.end(), [](char c) { return IsAsciiLetter(c) || c == '_'; }) &&
           std::any_of(t.begin(), t.end(), IsAsciiDigit);
}

// Keys outside the table, such as F1 and F11, give 0. Blanks around the name are ignored, so "F5 "
// gives 116.
int TGeneralFunctions::GetKeyCode(const std::string& KeyString) const {
    return NumberOf(kKeyCodes, LowerCase(Trim(KeyString)), 0);
}

std::string TGeneralFunctions::GetOptionNamePrefix(const std::string& OptionType) const {
    // Compared as written, without lowering: "search" gives "S_B", while "Search" falls through to
    // "ASB".
    for (const NamedText& entry : kOptionPrefixes)
        if (OptionType == entry.name) return entry.text;
    return "ASB";
}

int TGeneralFunctions::getcharacterset(const std::string& s) const { return NumberOf(kCharSets, LowerCase(s), 0); }

int TGeneralFunctions::GetDefaultImages(const std::string& iname) const {
    // The fallback is -1 because 0 is already the image of "new".
    return NumberOf(kToolbarImages, LowerCase(iname), -1);
}

std::string TGeneralFunctions::GetDataType(db::ColumnType fldDataType) const {
    // There is no default branch, so a compiler that checks enum switches can point out a column
    // type added later. Boolean leaves the switch and gets empty text, unlike Other, which is
    // named "Unknown".
    switch (fldDataType) {
        case db::ColumnType::Text: return "Character";
        case db::ColumnType::Integer:
        case db::ColumnType::Float:
        case db::ColumnType::Decimal: return "Numeric";
        case db::ColumnType::Date:
        case db::ColumnType::Time:
        case db::ColumnType::DateTime: return "Date";
        case db::ColumnType::LongText: return "Text";
        case db::ColumnType::Binary: return "Image";
        case db::ColumnType::Other: return "Unknown";
        case db::ColumnType::Boolean: break;
    }
    return "";
}

bool TGeneralFunctions::CheckMatch(const std::string& matchstring, const std::string& value) const {
    // The arguments change places here: MatchesMask takes the value first and the mask second.
    return MatchesMask(value, matchstring);
}

}  // namespace kv
