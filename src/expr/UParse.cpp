/*
 * Builds an evaluator's variable store and carries out the registering, overwriting, reading,
 * copying and emptiness tests on it. A variable is one position shared by Varlist, ValueList,
 * VarTypeStr and ZeroValue, and fVarPositions leads from its lower-cased name to that position, so
 * an entry has to be added to all five together. Numeric text is reduced to the characters of a
 * numeral on its way in, while other types are stored as given. The constructor fills the store
 * first from the session's settings and then from the application's variables, and finally reads
 * some of them back to set session flags.
 */
#include "expr/UParse.h"

#include <algorithm>

#include "expr/UParse_pass.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"
#include "session/uGeneralFunctions.h"
#include "session/uXDS.h"

namespace kv {

namespace {

std::string Flag(bool on, const char* whenOn, const char* whenOff) { return on ? whenOn : whenOff; }

// The type letters of variables are kept in lower case; the rule is the original
// arithmetic one, so characters that are not letters move as well.
char LowerTypeLetter(char type) { return type < 97 ? char(type + 32) : type; }

}  // namespace

// The order of steps matters: registering a numeric variable reads fNumbers[1], so the numeral
// characters must be set first. Application variables follow the built-in ones and so replace the
// value of a built-in of the same name, and the session flags are read once both are in place.
TEVAL::TEVAL(TEvalServices services) : gf(services.gf), db(services.db), kvp(services.kvp) {
    fNumbers = "-.0123456789";
    // Position 1 holds the decimal separator, which the number filters read from there; a session
    // separator other than "." gives ",".
    if (gf.LocDecimalSeparator != ".") fNumbers[1] = ',';
    RegisterBuiltInVariables();
    RegisterBuiltInFunctions();
    CallType = 'n';
    RegisterAppVariables();
    NoAppend.clear();
    ExpSqlFileName.clear();
    FilesGeneratedByFunctions.clear();
    firstCall = true;
    raiseonactionerr = false;
    SetSessionFlags();
}

// Defined here and not in the header, because the header only declares some types held by
// unique_ptr members, and destroying those needs the complete types.
TEVAL::~TEVAL() = default;

void TEVAL::RegisterBuiltInVariables() {
    const TFormatSettings& fs = gf.FormatSettings;
    const struct {
        const char* name;
        char type;
        std::string value;
    } builtIns[] = {
        {"ApprovalNo", 'n', "0"},
        {"Recordid", 'n', "0"},
        {"ApprovalStatus", 'c', ""},
        {"CompanyName", 'c', gf.companyname},
        {"UserName", 'c', gf.username},
        {"UserGroup", 'c', gf.usergroup},
        {"UserGroupNo", 'c', gf.usergroupno},
        {"GroupNo", 'c', gf.usergroupno},
        {"UserRoles", 'c', gf.userroles},
        {"UserCategory", 'c', gf.usercategory},
        {"UserDepartment", 'c', gf.userdepartment},
        {"DbRep", 'c', gf.dbrep},
        {"CrRep", 'c', gf.crrep},
        {"OmbrinPath", 'c', gf.ombrinpath},
        {"VelmarPath", 'c', gf.VelmarPath},
        {"ConnectionName", 'c', gf.connectionname},
        {"_MainCurr", 'c', gf._MainCurr},
        {"_SubCurr", 'c', gf._SubCurr},
        {"_currdecimal", 'n', IntToStr(gf._CurrDecimal)},
        {"finyrst", 'd', DateTimeToStr(gf.finyrst, fs)},
        {"finyred", 'd', DateTimeToStr(gf.finyred, fs)},
        {"afinyrst", 'd', DateTimeToStr(gf.afinyrst, fs)},
        {"afinyred", 'd', DateTimeToStr(gf.afinyred, fs)},
        {"basecurrencyid", 'n', FloatToStr(gf.BaseCurrencyId, fs)},
        {"_millions", 'c', Flag(gf.Millions, "T", "F")},
        {"_ConnectNo", 'c', gf.RemoteLogin ? gf.SessionId : IntToStr(gf.SesCount)},
        {"SiteNo", 'n', IntToStr(gf.SiteNo)},
        {"kvp_timezone", 'n', "0"},
        {"kvp_language", 'c', gf.Applanguage},
        {"kvp_datemode", 'n', "0"},
        {"kvp_service", 'c', Flag(gf.IsService, "T", "F")},
        {"kvp_md5pwd", 'c', Flag(gf.pwd_AES, "F", "T")},
    };
    for (const auto& v : builtIns) RegisterVar(v.name, v.type, v.value);
}

// Does nothing when the session has no application variables. Types are matched by position, and a
// variable beyond the end of AppVarTypes becomes 'c'.
void TEVAL::RegisterAppVariables() {
    if (!gf.AppVars) return;
    const TStringList& vars = *gf.AppVars;
    for (int i = 0; i < vars.Count(); ++i) {
        const auto at = static_cast<std::size_t>(i);
        const char type = at < gf.AppVarTypes.size() ? gf.AppVarTypes[at] : 'c';
        RegisterVar(vars.Names(i), type, vars.ValueFromIndex(i));
    }
}

// Writes into the session object the evaluator refers to, so constructing an evaluator changes
// session state. The multilingual flag is only ever switched on here, while the other two are set
// either way: kvp_datemode is registered as "0", giving "8909mode" unless an application variable
// made it "1".
void TEVAL::SetSessionFlags() {
    gf.kvpdataexchange = LowerCase(GetVarValue("kvp_dataexchange")) == "yes";
    if (LowerCase(GetVarValue("kvp_multilanguage")) == "yes") gf.multilingual = true;
    gf.datemode = GetVarValue("kvp_datemode") == "1" ? "8907mode" : "8909mode";
}

// ---- Variables

int TEVAL::VarIndex(const std::string& name) const {
    const auto it = fVarPositions.find(LowerCase(name));
    return it == fVarPositions.end() ? -1 : it->second;
}

std::string TEVAL::NormalNumber(const std::string& value) const { return GetNumber(gf.RemoveCommas(value)); }

// An empty number becomes "0" with zero 'F', which lets IsVarEmpty tell it from a "0" that was
// really given, whose mark is 'T'.
std::string TEVAL::RegisteredText(char type, const std::string& value, char& zero) const {
    zero = 'T';
    std::string stored = value;
    if (type == 'n' && stored.empty()) {
        stored = "0";
        zero = 'F';
    }
    if (type == 'n') stored = NormalNumber(stored);
    return stored;
}

// Names are kept in lower case: a name given otherwise takes the way through RegisterVar.
int TEVAL::RegisterVarAt(int position, const std::string& name, char type, const std::string& value) {
    if (position < 0 || position >= Varlist.Count() || Varlist[position] != name) return RegisterVar(name, type, value);
    type = LowerTypeLetter(type);
    char zero = 'T';
    if (type == 'n' && !value.empty() && &value != &ValueList[position])
        StoreNumeral(ValueList[position], value);
    else
        ValueList[position] = RegisteredText(type, value, zero);
    ZeroValue[static_cast<std::size_t>(position)] = zero;
    return position;
}

// NormalNumber of a value that is not empty, written over the slot's old text.
void TEVAL::StoreNumeral(std::string& slot, const std::string& value) const {
    // The slot and the value must be different strings, since the slot is resized while the value
    // is still being read; both callers test for this and take another path.
    const std::string& thousands = gf.LocThousandSeparator;
    const char separator = fNumbers[1];
    const auto numeral = [separator](char c) { return (c >= '0' && c <= '9') || c == '-' || c == separator; };
    // As a rule the value is a numeral already, which holds no thousands separator made
    // of other characters: it is copied as it stands.
    if (std::all_of(value.begin(), value.end(), numeral) &&
        (thousands.empty() || !std::all_of(thousands.begin(), thousands.end(), numeral))) {
        slot.assign(value);
        return;
    }
    // A value holding the thousands separator takes the full route, where RemoveCommas runs before
    // the filter.
    if (!thousands.empty() && value.find(thousands) != std::string::npos) {
        slot = NormalNumber(value);
        return;
    }
    // The slot is sized for the longest possible result, filled from the left and then cut: "12
    // kg" is resized to 5 characters, keeps 2 and ends as "12".
    slot.resize(value.size());
    std::size_t kept = 0;
    for (char c : value)
        if (numeral(c)) slot[kept++] = c;
    slot.resize(kept);
}

int TEVAL::RegisterVar(const std::string& name, char type, const std::string& value) {
    type = LowerTypeLetter(type);
    if (name.empty()) return 0;
    char zero = 'T';
    std::string stored = RegisteredText(type, value, zero);
    std::string lower = LowerCase(name);
    const auto known = fVarPositions.find(lower);
    if (known == fVarPositions.end()) {
        // The position answered by Varlist indexes the other lists too, so each of them must grow
        // by exactly one entry here.
        const int at = Varlist.Add(lower);
        fVarPositions.emplace(std::move(lower), at);
        ValueList.Add(stored);
        VarTypeStr.push_back(type);
        ZeroValue.push_back(zero);
        return at;
    }
    const int at = known->second;
    // The text is formed by the type passed in, but VarTypeStr keeps the letter of the first
    // registration.
    ValueList[at] = std::move(stored);
    ZeroValue[static_cast<std::size_t>(at)] = zero;
    return at;
}

void TEVAL::SetVarValue(int position, char type, const std::string& value) {
    if (position < 0) return;
    // The list checks the position (EListError) before anything is changed.
    std::string& slot = ValueList[position];
    // The caller's type letter decides, not the stored one; it is not lower-cased here, hence the
    // test for both cases.
    if (type != 'n' && type != 'N') {
        slot = value;
        return;
    }
    if (value.empty()) ZeroValue[static_cast<std::size_t>(position)] = 'F';
    // Fields are registered for every imported row: the numeral is written in place.
    if (value.empty() || &value == &slot)
        slot = NormalNumber(value.empty() ? "0" : value);
    else
        StoreNumeral(slot, value);
}

// Also leaves the type letter in LastVarType. An unknown name gives "" with LastVarType empty,
// which sets it apart from a known variable that holds an empty text.
std::string TEVAL::GetVarValue(const std::string& name) {
    LastVarType.clear();
    const int at = VarIndex(name);
    if (at < 0) return "";
    LastVarType = std::string(1, VarTypeStr[static_cast<std::size_t>(at)]);
    return ValueList[at];
}

// The characters of fNumbers: the minus sign, the decimal separator and the digits.
std::string TEVAL::GetNumber(const std::string& text) const {
    const char separator = fNumbers[1];
    std::string out;
    for (char c : text)
        if ((c >= '0' && c <= '9') || c == '-' || c == separator) out.push_back(c);
    return out;
}

// Checks the characters only, not their order, so "1-2" passes as well.
bool TEVAL::Isnumeral(const std::string& s) const { return s.find_first_not_of(fNumbers) == std::string::npos; }

// ---- Emptiness

std::string TEVAL::EmptyDateMask() const {
    // This is a blank date after trimming: with "/" as the separator, "  /  /    " becomes "/  /".
    const std::string sep(1, gf.FormatSettings.DateSeparator);
    return sep + "  " + sep;
}

// The word "null" in any letter case counts as empty, as does text that is only blanks.
std::string TEVAL::IsEmpty(const std::string& value) const {
    const std::string t = Trim(value);
    return Flag(t.empty() || LowerCase(t) == "null", "T", "F");
}

std::string TEVAL::IsEmptyValue(const std::string& value, const std::string& type) const {
    if (IsEmpty(value) == "T") return "T";
    const bool isDate = type == "d" || type == "D";
    return Flag(isDate && Trim(value) == EmptyDateMask(), "T", "F");
}

// An unknown variable counts as empty. A numeric one registered with "" holds "0" marked 'F' and
// answers "T"; one registered with "0" is marked 'T' and answers "F".
std::string TEVAL::IsVarEmpty(const std::string& name) const {
    const int at = VarIndex(name);
    if (at < 0) return "T";
    const auto i = static_cast<std::size_t>(at);
    const std::string type(1, VarTypeStr[i]);
    std::string value = ValueList[at];
    // A numeric variable that was registered empty still reads as empty while it holds 0.
    if (type == "n" && ZeroValue[i] == 'F' && (Trim(value).empty() || StrToFloat(value, gf.FormatSettings) == 0))
        value.clear();
    return IsEmptyValue(value, type);
}

// The name index must be copied along with the lists, as its positions point into them, and the
// secret names go too so that copied values stay hidden in traces. Functions, host events and the
// session stay this evaluator's own.
void TEVAL::Assign(const TEVAL* source) {
    if (!source) return;
    Varlist = source->Varlist;
    ValueList = source->ValueList;
    VarTypeStr = source->VarTypeStr;
    ZeroValue = source->ZeroValue;
    fVarPositions = source->fVarPositions;
    fSecretVars = source->fSecretVars;
}

}  // namespace kv
