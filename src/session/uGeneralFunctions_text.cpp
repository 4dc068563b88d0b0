// Text and list utilities of the settings object: fields of separated texts, filling,
// replacing and removing, paths, two-valued texts and value tests.
#include <algorithm>
#include <filesystem>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uGeneralFunctions.h"
#include "session/uXDS.h"

namespace kv {

namespace {

// A count of zero or less gives an empty text.
std::string Repeated(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

std::string Without(const std::string& s, char ch) {
    std::string out = s;
    // std::remove only moves the kept characters forward; erase then cuts off the leftover tail.
    out.erase(std::remove(out.begin(), out.end(), ch), out.end());
    return out;
}

}  // namespace

bool TGeneralFunctions::HasDefaultRole() const {
    // There is one more field than commas, so an empty role list is still read as one empty field
    // and gives false. Blanks around a role are ignored, letter case is not: "admin, default"
    // matches, "Default" does not.
    const int roles = GetSeperatorCount(userroles, ',') + 1;
    for (int i = 1; i <= roles; ++i)
        if (Trim(GetNthString(userroles, i, ',')) == "default") return true;
    return false;
}

std::string TGeneralFunctions::GetNthString(const std::string& SrcString, int StrPos) const {
    return GetNthString(SrcString, StrPos, ',');
}

// Fields count from 1. For the second field of "a,b,c" the first comma raises the counter to 2,
// "b" is collected, and the next comma raises it to 3 and ends the loop. A position below 1 or
// past the last field gives an empty text, the same as an empty field.
std::string TGeneralFunctions::GetNthString(const std::string& SrcString, int StrPos, char Separator) const {
    std::string field;
    int counter = 1;
    for (std::size_t i = 0; i < SrcString.size() && counter <= StrPos; ++i) {
        if (SrcString[i] == Separator) ++counter;
        else if (counter == StrPos) field += SrcString[i];
    }
    return field;
}

std::string TGeneralFunctions::GetNthString(const std::string& SrcString, int StrPos,
                                            const std::string& Separator) const {
    if (Separator.size() == 1) return GetNthString(SrcString, StrPos, Separator[0]);
    std::string field;
    // An empty separator would match at every position without moving forward, so the loop below
    // must not be reached with one.
    if (Separator.empty()) return field;
    int counter = 1;
    std::size_t at = 0;
    while (counter <= StrPos && at < SrcString.size()) {
        // A full match is skipped as a whole: with "~~" in "a~~b" the position jumps from 1 to 3,
        // and "b" is field 2.
        if (SrcString.compare(at, Separator.size(), Separator) == 0) {
            ++counter;
            at += Separator.size();
        } else {
            if (counter == StrPos) field += SrcString[at];
            ++at;
        }
    }
    return field;
}

int TGeneralFunctions::GetSeperatorCount(const std::string& SrcStr, char Seperator) const {
    return static_cast<int>(std::count(SrcStr.begin(), SrcStr.end(), Seperator));
}

int TGeneralFunctions::CountNumberOfComma(const std::string& FieldValue) const {
    return GetSeperatorCount(FieldValue, ',');
}

// The position counts from 1, and 0 means not found. LastDelimiter treats its first argument as a
// set of characters, so a longer separator would match on any one of them; it gives 0 here
// instead.
int TGeneralFunctions::PosOfLastSeperator(const std::string& Str, const std::string& Seperator) const {
    return Seperator.size() == 1 ? LastDelimiter(Seperator, Str) : 0;
}

// The caller owns the list. A delimiter that is not exactly one character leaves the text in one
// piece.
std::unique_ptr<TStringList> TGeneralFunctions::SplitString(const std::string& S, const std::string& Delimiter) const {
    auto pieces = std::make_unique<TStringList>();
    std::string piece;
    for (char c : S) {
        if (Delimiter.size() == 1 && c == Delimiter[0]) {
            pieces->Add(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    // The rest is added only when it is not empty: "a,,b," gives "a", "" and "b", and an empty
    // text gives an empty list.
    if (!piece.empty()) pieces->Add(piece);
    return pieces;
}

// Fills on the right, as RightPad does: "ab" to 5 with '*' gives "ab***". The length is counted in
// UTF-16 units rather than bytes, so accented letters do not shorten the filling. The text itself
// is never cut.
std::string TGeneralFunctions::Pad(const std::string& S, int MaxLength, char c) const {
    return S + StringOfChar(c, MaxLength - Utf16Length(S));
}

std::string TGeneralFunctions::RightPad(const std::string& S, int MaxLength, char c) const {
    return Pad(S, MaxLength, c);
}

std::string TGeneralFunctions::LeftPad(const std::string& S, int MaxLength, char c) const {
    return StringOfChar(c, MaxLength - Utf16Length(S)) + S;
}

std::string TGeneralFunctions::RepeatString(const std::string& s, int n) const { return Repeated(s, n); }

std::string TGeneralFunctions::AddString(const std::string& str, int RepeatTime) const {
    return Repeated(str, RepeatTime);
}

// Replaces in a single pass, unlike ReplaceStr: removing "ab" from "aabb" leaves "ab" here, while
// ReplaceStr goes on to an empty text.
std::string TGeneralFunctions::FindAndReplace(const std::string& S, const std::string& FindWhat,
                                              const std::string& ReplaceWith) const {
    return StringReplace(S, FindWhat, ReplaceWith, rfReplaceAll);
}

std::string TGeneralFunctions::ReplaceStr(const std::string& s, const std::string& findstr,
                                          const std::string& replstr) const {
    if (findstr.empty()) return s;
    // Such a replacement would put the searched text back in every round and the loop would not
    // end. The exception comes even when the searched text does not occur in s.
    if (Pos(findstr, replstr) > 0)
        throw Exception("ReplaceStr: the replacement text \"" + replstr + "\" contains the searched text \"" +
                        findstr + "\"");
    // Each round starts again from the beginning, so a replacement that joins with its
    // neighbours into a new occurrence is replaced too.
    std::string out = s;
    for (int at = Pos(findstr, out); at > 0; at = Pos(findstr, out)) {
        Delete(out, at, static_cast<int>(findstr.size()));
        Insert(replstr, out, at);
    }
    return out;
}

std::string TGeneralFunctions::RemoveSpecificChar(char ch, const std::string& S) const { return Without(S, ch); }
std::string TGeneralFunctions::RemoveAmpherSand(const std::string& PString) const { return Without(PString, '&'); }
std::string TGeneralFunctions::RemoveSlash(const std::string& PString) const { return Without(PString, '/'); }
std::string TGeneralFunctions::RemoveSpace(const std::string& PString) const { return Without(PString, ' '); }

// Only blanks are merged; tabs and line breaks inside the text stay as they are.
std::string TGeneralFunctions::TrimToSingleSpace(const std::string& s) const {
    std::string out;
    for (char c : Trim(s))
        if (c != ' ' || out.empty() || out.back() != ' ') out += c;
    return out;
}

std::string TGeneralFunctions::RemoveExtraSpaces(const std::string& PString) const {
    return TrimToSingleSpace(PString);
}

std::string TGeneralFunctions::FormatXmlString(const std::string& str) const {
    // All five specials: a value with "<" or a double quote must not end its element or attribute.
    std::string out;
    out.reserve(str.size());
    // One pass over the input keeps the "&" of a written entity from being escaped again. Input
    // that is already escaped is escaped once more: "&lt;" becomes "&amp;lt;".
    for (char c : str) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '\'': out += "&apos;"; break;
            case '"': out += "&quot;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string TGeneralFunctions::ReadFileName(const std::string& FileWithPath, std::string& pFilePath) const {
    // Returning here for a text without separators also covers the empty text, for which size() -
    // 1 below would wrap around.
    if (LastDelimiter("\\/", FileWithPath) == 0) return FileWithPath;
    // The final character is never the split point: a folder name ending in a
    // separator has no file part.
    const int split = LastDelimiter("\\/", FileWithPath.substr(0, FileWithPath.size() - 1));
    if (split == 0) return "";
    // The folder keeps its closing separator: "C:\docs\a.txt" splits at 8 into "C:\docs\" and
    // "a.txt". On the earlier returns pFilePath keeps the caller's value.
    pFilePath = Copy(FileWithPath, 1, split);
    return Copy(FileWithPath, split + 1, static_cast<int>(FileWithPath.size()));
}

std::string TGeneralFunctions::Bool2Str(bool f) const { return f ? "t" : "f"; }

// Only "t" and "T" are true; "true" or "1" counts as false.
bool TGeneralFunctions::Str2Bool(const std::string& s) const { return LowerCase(s) == "t"; }

std::string TGeneralFunctions::IsEmptyValue(const std::string& Value, const std::string& DataType) const {
    const std::string value = Trim(Value);
    const std::string sep(1, ShortDateFormat.DateSeparator);
    // An unfilled date such as "  /  /    " is trimmed to "/  /", which is what the last test
    // compares with when the separator is "/". That test applies only to data type "d".
    const bool empty =
        value.empty() || SameText(value, "null") || (SameText(DataType, "d") && value == sep + "  " + sep);
    return empty ? "T" : "F";
}

std::string TGeneralFunctions::ReadListFile(const std::string& filename, const std::string& key) const {
    std::error_code ec;
    // The error_code form reports a failed check as false instead of throwing, so a missing file
    // or a folder gives an empty text.
    if (!std::filesystem::is_regular_file(filename, ec)) return "";
    TStringList lines;
    lines.LoadFromFile(filename);
    return lines.Values(key);
}

// On success the cursor stays on the record found, otherwise it is left at the end. Numbers are
// compared exactly, without a tolerance, after conversion with the session's FormatSettings.
bool TGeneralFunctions::QueryLocate(TXDS& Q, const std::string& FName, double FValue) const {
    for (Q.first(); !Q.eof(); Q.next()) {
        double number = 0;
        // A text that is no number matches nothing rather than failing the search.
        if (TryStrToFloat(Q.fieldbyname(FName)->value, number, FormatSettings) && number == FValue) return true;
    }
    return false;
}

}  // namespace kv
