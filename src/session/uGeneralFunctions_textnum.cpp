// Small text and number utilities of the settings object: name=value entries,
// font descriptions, counting and cutting pieces of text, digit tests and
// rounding with ties to the even neighbour.
#include <cmath>

#include "platform/rtl/Text.h"
#include "session/uGeneralFunctions.h"

namespace kv {

// Splits at the first '=' only: "a=b=c" gives "b=c" for "r" and "a" for "l". Without '=' the whole
// text counts as the right side and the left side is empty.
std::string TGeneralFunctions::GetValueFromStringList(const std::string& InputStr, const std::string& ValSide) const {
    std::size_t eq = InputStr.find('=');
    if (ValSide == "r") return Trim(eq == std::string::npos ? InputStr : InputStr.substr(eq + 1));
    if (ValSide == "l") return eq == std::string::npos ? "" : Trim(InputStr.substr(0, eq));
    return "";
}

std::string TGeneralFunctions::GetFontProps(const std::string& OrgStr, const std::string& SearchStr) const {
    std::string list = OrgStr;
    // An empty or missing SearchStr leaves the list whole, so its first entry answers. With
    // "Name=Arial, Size=10", "Size" gives "10" and an unknown name gives "Arial".
    std::size_t at = SearchStr.empty() ? std::string::npos : list.find(SearchStr);
    if (at != std::string::npos) list.erase(0, at);
    return Trim(GetValueFromStringList(list.substr(0, list.find(',')), "r"));
}

int TGeneralFunctions::SubStringOccurences(const std::string& subString, const std::string& sourceString,
                                          bool caseSensitive) const {
    // The search below moves on by the length of the text sought, so an empty one would be found
    // at the same place forever.
    if (subString.empty()) return 0;
    const std::string sub = caseSensitive ? subString : LowerCase(subString);
    const std::string source = caseSensitive ? sourceString : LowerCase(sourceString);
    int count = 0;
    // Matches do not overlap: "aa" is counted once in "aaa" and twice in "aaaa".
    for (std::size_t at = source.find(sub); at != std::string::npos; at = source.find(sub, at + sub.size())) ++count;
    return count;
}

std::string TGeneralFunctions::getValueBetweenCurlyBraces(const std::string& dccaptionStr) const {
    std::string text = dccaptionStr, result;
    // Each pass erases everything up to the '}' it used, so the loop ends; "{a} x {b}" gives
    // "a,b".
    for (std::size_t open = text.find('{'), close = text.find('}');
         open != std::string::npos && close != std::string::npos; open = text.find('{'), close = text.find('}')) {
        std::string piece = open < close ? text.substr(open + 1, close - open - 1) : "";
        result += result.empty() ? piece : "," + piece;
        text.erase(0, close + 1);
    }
    return result;
}

std::string TGeneralFunctions::RemoveDynamicFilterCBraces(const std::string& Input) const {
    std::string text = Input;
    for (std::size_t at = LowerCase(text).find("{dynamicfilter"); at != std::string::npos;
         at = LowerCase(text).find("{dynamicfilter")) {
        std::size_t close = text.find('}', at);
        // A placeholder that never closes is left as it stands, with everything after it.
        if (close == std::string::npos) break;
        text.erase(at, close - at + 1);
    }
    return text;
}

std::string TGeneralFunctions::ReplaceSpecialChars(const std::string& sVal) const {
    std::string out;
    for (char c : sVal) {
        // Without the cast, bytes beyond ASCII would be negative where char is signed and would
        // pass the test for control characters, which are kept.
        unsigned char u = static_cast<unsigned char>(c);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || u < 32)
            out += c;
    }
    return out;
}

// An empty text passes too, as it holds no character outside `numbers`.
bool TGeneralFunctions::Isnumeral(const std::string& s) const { return s.find_first_not_of(numbers) == std::string::npos; }

double TGeneralFunctions::RoundEx(double AInput, int APlaces) const {
    const double scale = std::pow(10.0, std::abs(APlaces));
    // Negative places round left of the point: 1250 with -2 becomes 12.5, then 12, and comes back
    // as 1200.
    const double scaled = APlaces > 0 ? AInput * scale : APlaces < 0 ? AInput / scale : AInput;
    // A whole number beyond the 64-bit range cannot be taken, as the processor's rounding refuses it.
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.2233720368547758e18) throw EInvalidOp();
    // nearbyint follows the current rounding mode, by default ties to even: 2.5 gives 2 and 3.5
    // gives 4.
    const double rounded = std::nearbyint(scaled);
    return APlaces > 0 ? rounded / scale : APlaces < 0 ? rounded * scale : rounded;
}

}  // namespace kv

namespace kv {

std::string TGeneralFunctions::RemoveSeparator(const std::string& S) const { return RemoveCommas(S); }

std::string TGeneralFunctions::InsertSeparator(const std::string& S) const { return InsertCommas(S); }

}  // namespace kv
