// SQL text utilities of the settings object: table names lower-cased for
// databases whose table names are case-sensitive, the words that may not serve as
// field names, the standard fields of a structure, quoting, pick-list search
// values, and the record of which application variables a statement or an
// expression used (sent to clients as a JSON array body).
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/rtl/Text.h"
#include "session/uGeneralFunctions.h"

namespace kv {

namespace {

// Each name stands in lower case between two semicolons, because IsDefaultFldName searches for
// ";name;" in lower case. A name added without its closing semicolon would merge with its
// neighbour, and neither would be found.
const char kDefaultFields[] =
    ";cancel;sourceid;mapname;username;modifiedon;createdby;createdon;wkid;app_level;app_desc;app_slevel;"
    "cancelremarks;wfroles;";

// Reserved words of the databases and the function names of the expression language.
const char kKeywords[] =
    "ADD ALTER AND ANY AS ASC AUDIT BETWEEN BY CHAR CHECK CLUSTER COLUMN COMMENT COMPRESS CONNECT CREATE CURRENT "
    "DATE DECIMAL DEFAULT DELETE DESC DISTINCT DROP ELSE EXCLUSIVE EXISTS FILE FLOAT FOR FROM GRANT GROUP HAVING "
    "IDENTIFIED IMMEDIATE IN INCREMENT INDEX INITIAL INSERT INTEGER INTERSECT INTO IS LEVEL LIKE LOCK LONG "
    "MAXEXTENTS MINUS MODE MODIFY NOAUDIT NOCOMPRESS NOT NOWAIT NULL NUMBER OF OFFLINE OPTION OR ORDER PCTFREE "
    "PRIOR PRIVILEGES PUBLIC RAW RENAME RESOURCE REVOKE ROW ROWID ROWLABEL ROWNUM ROWS SELECT SESSION SET SHARE "
    "SIZE SMALLINT START SUCCESSFUL SYNONYM SYSDATE TABLE THEN TO TRIGGER UID UNION UNIQUE USER VALIDATE VALUES "
    "VARCHAR VARCHAR2 VIEW WHENEVER WHERE WITH UPDATE FIELD TAB DATABASE VALUE JOINT PASSWORD NO "
    "FIELDCHANGED GETRCELL UPPER LOWER DTOC CTOD RND ROUND STUFF IIF AMTWORD VAL STR SUBSTR CONVERT REVCONVERT "
    "ENCODE DECODE HASHCHAR MANDY DAYSELAPSED TIMEELAPSED ADDTOTIME ADDTODATE ADDTOMONTH ISEMPTYVALUE "
    "LASTDAYOFMONTH VALIDENCODEDATE EVAL ISEMPTY ABS MAKEDATE FORMATDATETIME TIME DAYOFDATE MONTHOFDATE YEAROFDATE "
    "GEN_ID TOTAL SUM GETMAX GETVALUE GETID GETROW GETROWCOUNT GETCOSTRATE GETADJUSTEDAMOUNT SUMTILL GETCELL "
    "GETINTEGER POWER CREATEDBY CREATEDON KVPCEIL KVPFLOOR DAYS360 DATA";

// Which characters of a statement lie inside a quoted literal ('...' or "...",
// with doubled quotes and backslash escapes as the case-sensitive database reads them).
std::vector<bool> LiteralMask(const std::string& sql) {
    // The mask has one flag per byte of the statement, and the quotes themselves count as inside.
    // In a='x' the flags are false for a and =, and true for the last three characters. A literal
    // that is not closed runs to the end of the text.
    std::vector<bool> inside(sql.size(), false);
    char quote = 0;
    for (std::size_t i = 0; i < sql.size(); ++i) {
        char c = sql[i];
        if (!quote) {
            if (c == '\'' || c == '"') {
                quote = c;
                inside[i] = true;
            }
            continue;
        }
        inside[i] = true;
        // The character after a backslash is marked and skipped together with it, so an escaped
        // quote cannot close the literal.
        if (c == '\\' && i + 1 < sql.size()) {
            inside[++i] = true;
        } else if (c == quote) {
            // A doubled quote is data: both characters are consumed here, otherwise the second
            // would be taken for the start of a new literal.
            if (i + 1 < sql.size() && sql[i + 1] == quote)
                inside[++i] = true;
            else
                quote = 0;
        }
    }
    return inside;
}

bool TouchesLiteral(const std::vector<bool>& inside, std::size_t from, std::size_t length) {
    for (std::size_t i = from; i < from + length && i < inside.size(); ++i)
        if (inside[i]) return true;
    return false;
}

// The first place of `word` (ignoring case) outside every literal, or npos.
std::size_t FindOutsideLiterals(const std::string& lowered, const std::string& word, const std::vector<bool>& inside) {
    // The lowered text and the mask must match position for position. After a hit that touches a
    // literal the search moves on by one character only, so an overlapping later occurrence is
    // still found.
    for (std::size_t at = lowered.find(word); at != std::string::npos; at = lowered.find(word, at + 1))
        if (!TouchesLiteral(inside, at, word.size())) return at;
    return std::string::npos;
}

// The name after the keyword that ends at `end` (its closing blank): leading blanks
// and "(" kept, then up to a blank or bracket.
std::string WordAfter(const std::string& lowered, std::size_t end) {
    std::string word;
    bool started = false;
    for (std::size_t i = end; i < lowered.size(); ++i) {
        char c = lowered[i];
        // A blank or bracket ends the word only once something other than a blank has been taken.
        // " emp e" gives " emp", while " (select x" gives " (select", whose bracket tells the
        // caller that a subquery follows. A comma does not end the word.
        if (started && (c == ' ' || c == '(' || c == ')')) break;
        word += c;
        started = started || c != ' ';
    }
    return word;
}

std::string JsonString(const std::string& text) {
    // The result includes its surrounding quotes. Bytes that are not valid UTF-8 are replaced,
    // because the default handler of dump would throw on them.
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The list is created with its first entry, so a null list means that nothing was recorded. Whole
// "name=value" entries are compared: the same name with another value is added as a further entry.
void AddUnlessPresent(std::unique_ptr<TStringList>& list, const std::string& entry) {
    if (!list) list = std::make_unique<TStringList>();
    if (list->IndexOf(entry) < 0) list->Add(entry);
}

}  // namespace

void TGeneralFunctions::LowerWordAfterKeyword(std::string& sql, const std::string& lowered,
                                              const std::vector<bool>& inside, std::size_t keywordEnd) {
    const std::string word = WordAfter(lowered, keywordEnd);
    const std::string name = Trim(word);
    // Nothing is changed when no name follows, when a subquery follows, or when the name reaches
    // into a quoted literal, whose letter case is data.
    if (name.empty() || name[0] == '(' || TouchesLiteral(inside, keywordEnd, word.size())) return;
    sql.replace(keywordEnd, word.size(), word);
    // The same name met first elsewhere (an alias, a qualified column) follows it.
    std::size_t first = FindOutsideLiterals(LowerCase(sql), word, inside);
    // The word still carries its leading blank, so only an occurrence after a blank matches. In
    // "select Emp.id from Emp" the table name is lowered first, then " Emp" after select. If the
    // first occurrence is the table name itself, this replacement changes nothing.
    if (first != std::string::npos) sql.replace(first, word.size(), word);
}

// Sub_Str must be in lower case, as it is compared with the lowered text, and its last character
// is taken as the blank before the name. For " from " in "select * from Emp" the match is at 8,
// the name is read from 13 on, and " Emp" becomes " emp". Mask and lowered copy are made once:
// replacements keep the length and change only letter case, so positions stay valid.
void TGeneralFunctions::LowerWordsAfterKeyword(std::string& sql, const std::string& Sub_Str) {
    const std::vector<bool> inside = LiteralMask(sql);
    const std::string lowered = LowerCase(sql);
    // This check also keeps the unsigned subtraction below from wrapping around.
    if (Sub_Str.empty() || lowered.size() <= Sub_Str.size()) return;
    // The scan runs from right to left and leaves out a match that ends the statement, since no
    // name could follow it.
    for (std::size_t at = lowered.size() - Sub_Str.size(); at-- > 0;)
        if (lowered.compare(at, Sub_Str.size(), Sub_Str) == 0 && !TouchesLiteral(inside, at, Sub_Str.size()))
            LowerWordAfterKeyword(sql, lowered, inside, at + Sub_Str.size() - 1);
}

std::string TGeneralFunctions::CallChangeTableNametoLowercase(const std::string& ORG_SQL, const std::string& Sub_Str) {
    // Line breaks become blanks so that a name on the next line is found; inside a
    // literal they are data and stay.
    std::string sql = ORG_SQL;
    // Each break is replaced by exactly one blank, so the mask stays aligned with the text while
    // it is being changed.
    const std::vector<bool> inside = LiteralMask(sql);
    for (std::size_t i = 0; i < sql.size(); ++i)
        if ((sql[i] == '\r' || sql[i] == '\n') && !inside[i]) sql[i] = ' ';
    LowerWordsAfterKeyword(sql, Sub_Str);
    return sql;
}

// The list is built on the first call and kept in srlKeyWords. The delimiter has to be set before
// the text, which is split by it. Any letter case matches, since the words are stored in upper
// case.
bool TGeneralFunctions::IsKeyword(const std::string& fname) {
    if (!srlKeyWords) {
        srlKeyWords = std::make_unique<TStringList>();
        srlKeyWords->Delimiter = ' ';
        srlKeyWords->SetDelimitedText(kKeywords);
    }
    return srlKeyWords->IndexOf(UpperCase(fname)) >= 0;
}

// The semicolons around the name force a whole-name match: "WkId" is found as ";wkid;", but "id"
// is not, although "wkid" ends with it. An empty name gives ";;", which the list does not contain.
bool TGeneralFunctions::IsDefaultFldName(const std::string& S) const {
    return std::string(kDefaultFields).find(";" + LowerCase(S) + ";") != std::string::npos;
}

namespace {

// The items of "a,b" (an empty `Delimiter` means ","), up to the first empty one, each
// written by `quote` and joined by ",".
template <typename Quote>
std::string JoinQuotedItems(const TGeneralFunctions& gf, const std::string& DelimitedStr, const std::string& Delimiter,
                            Quote quote) {
    const std::string delimiter = Delimiter.empty() ? "," : Delimiter;
    std::string result;
    // GetNthString returns an empty text both for an empty item and past the last one, so "a,,b"
    // yields only the first item. Without this stop the loop would not end.
    for (int n = 1;; ++n) {
        const std::string item = gf.GetNthString(DelimitedStr, n, delimiter);
        if (item.empty()) break;
        result += (result.empty() ? "" : ",") + quote(item);
    }
    return result;
}

}  // namespace

std::string TGeneralFunctions::GetQuotedStr(const std::string& DelimitedStr, const std::string& Delimiter) const {
    return JoinQuotedItems(*this, DelimitedStr, Delimiter, [](const std::string& item) { return QuotedStr(item); });
}

// Differs from GetQuotedStr only in that SqlTextLiteral writes the items, according to the
// database type.
std::string TGeneralFunctions::SqlTextLiterals(const std::string& dbtype, const std::string& DelimitedStr,
                                               const std::string& Delimiter) const {
    return JoinQuotedItems(*this, DelimitedStr, Delimiter,
                           [&](const std::string& item) { return SqlTextLiteral(dbtype, item); });
}

std::string TGeneralFunctions::DoubleQuotedStr(const std::string& S) const { return AnsiQuotedStr(S, '"'); }

// Modes other than the first two, plmNone included, give "c", which GetPickListMode reads back as
// plmAnywhere.
std::string TGeneralFunctions::GetPickListModeValue(TPickListMode plMode) const {
    switch (plMode) {
        case TPickListMode::plmStartwith: return "s";
        case TPickListMode::plmEndsWith: return "e";
        default: return "c";
    }
}

// Letter case is ignored but blanks are not trimmed. An empty or unknown text counts as
// plmAnywhere.
TPickListMode TGeneralFunctions::GetPickListMode(const std::string& smode) const {
    const std::string letter = LowerCase(smode);
    if (letter == "s") return TPickListMode::plmStartwith;
    if (letter == "e") return TPickListMode::plmEndsWith;
    return TPickListMode::plmAnywhere;
}

std::string TGeneralFunctions::GetPickListModeItem(const std::string& smode) const {
    switch (GetPickListMode(smode)) {
        case TPickListMode::plmStartwith: return "Starts with";
        case TPickListMode::plmEndsWith: return "Ends with";
        default: return "Contains";
    }
}

// The mode is taken from the argument, then from the form, then from the general setting; if all
// three are plmNone, the value may occur anywhere. For "ab" the results are "ab%", "%ab" and
// "%ab%".
std::string TGeneralFunctions::GetSearchValue(TPickListMode plmode, const std::string& SrchVal) const {
    if (plmode == TPickListMode::plmNone) plmode = FormLevelPickListMode;
    if (plmode == TPickListMode::plmNone) plmode = PickListMode;
    switch (plmode) {
        case TPickListMode::plmStartwith: return SrchVal + "%";
        case TPickListMode::plmEndsWith: return "%" + SrchVal;
        default: return "%" + SrchVal + "%";
    }
}

void TGeneralFunctions::GetUsedGlobalVarsInSqlParams(const TStringList* ParamNames) {
    if (MobileWSFlag || !ParamNames) return;
    for (const std::string& name : ParamNames->Items()) {
        // An application variable takes precedence: the session's username is used only when
        // AppVars has no entry of that name.
        int index = AppVars ? AppVars->IndexOfName(name) : -1;
        if (index >= 0)
            AddUnlessPresent(GlobalVarsInSqlParams, name + "=" + AppVars->ValueFromIndex(index));
        else if (LowerCase(name) == "username")
            AddUnlessPresent(GlobalVarsInSqlParams, "username=" + username);
    }
}

// Names are searched as plain substrings, so a variable whose name is merely part of a longer word
// is recorded too. The user name is checked even when AppVars is null.
void TGeneralFunctions::GetUsedGlobalVarsInExpr(const std::string& fld_expr) {
    if (MobileWSFlag) return;
    const std::string expr = LowerCase(fld_expr);
    for (int i = 0; AppVars && i < AppVars->Count(); ++i) {
        const std::string name = AppVars->Names(i);
        // An empty name must be skipped, because searching for an empty text succeeds in every
        // expression.
        if (!name.empty() && expr.find(LowerCase(name)) != std::string::npos)
            AddUnlessPresent(GlobalVarsInSqlParams, name + "=" + AppVars->ValueFromIndex(i));
    }
    if (expr.find("username") != std::string::npos) AddUnlessPresent(GlobalVarsInSqlParams, "username=" + username);
}

// Returns the array's elements without the enclosing brackets, or an empty text when nothing was
// recorded. An entry user=a"b becomes {"n":"user","v":"a^^dqb"}: the double quote is replaced
// before JSON escaping, so the client receives the marker.
std::string TGeneralFunctions::GlobalVarsInExprAndSqls() const {
    if (!GlobalVarsInSqlParams) return "";
    std::string body;
    for (int i = 0; i < GlobalVarsInSqlParams->Count(); ++i) {
        const std::string name = Trim(GlobalVarsInSqlParams->Names(i));
        const std::string value = StringReplace(Trim(GlobalVarsInSqlParams->Values(name)), "\"", "^^dq", rfReplaceAll);
        body += "{\"n\":" + JsonString(name) + ",\"v\":" + JsonString(value) + "},";
    }
    // Drops the comma after the last element; the check is needed because pop_back on an empty
    // string is undefined.
    if (!body.empty()) body.pop_back();
    return body;
}

}  // namespace kv
