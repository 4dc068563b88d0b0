// The built-in functions: one table gives each its name, return letter and body,
// in registration order. Functions answered by the host call the event of their
// name; an event that is not bound gives the empty value.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "expr/UParse.h"
#include "expr/UParse_builtins.h"
#include "expr/UParse_events.h"
#include "expr/UParse_pass.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uGeneralFunctions.h"

namespace kv {

namespace {

using builtin::Body;

// One row feeds two separate paths: RegisterBuiltInFunctions copies the name and letter into the
// evaluator's own list, while the body is reached only through the map that Bodies builds. The two
// meet again by the lower-cased name alone.
struct BuiltIn {
    // Upper and lower case are free here because both users of the table lower-case the name:
    // "DTOC" is registered and looked up as "dtoc".
    const char* name;
    // Becomes FType of the registered function; the rows use n, c, d, s and v.
    char type;
    Body body;
};

// Body for a name that has to stay known but does no work, so that a call to it still finds a row
// and gives the empty value.
std::string Nothing(TEVAL&, const std::string&, const TParamArray&) { return ""; }

// Opens an inline body with the same parameters as the named ones, so a row can use ev, name and p
// directly. The stated return type lets a body end in a bare literal such as "" beside others that
// return a string.
#define KV_BODY [](TEVAL & ev, const std::string& name, const TParamArray& p) -> std::string

// A row's position decides its place in the registration order. Bodies read p by fixed index
// without checking how many arguments were given; arguments left out arrive as empty text. The
// rows for sqlget, findrecord and firesql hand the call to a bound event first and use the
// evaluator's own body only when there is none. A new function that changes data, files or remote
// systems also needs its lower-cased name in kActing below, or design mode will run it.
const BuiltIn kBuiltIns[] = {
    {"Power", 'n', builtin::Power},
    {"abs", 'n', builtin::Abs},
    {"IsEmpty", 'c', KV_BODY { return ev.IsEmpty(p[0]); }},
    {"IsEmptyValue", 'c', KV_BODY { return ev.IsEmptyValue(p[0], p[1]); }},
    {"Upper", 'c', builtin::Upper},
    {"Lower", 'c', builtin::Lower},
    {"DTOC", 'c', builtin::DTOC},
    {"CMonthYear", 'c', builtin::CMonthYear},
    {"CTOD", 'd', builtin::CTOD},
    {"MakeDate", 'd', builtin::MakeDate},
    {"Rnd", 'n', builtin::Rnd},
    {"Stuff", 'n', builtin::Stuff},
    {"Round", 'n', builtin::Round},
    {"IIF", 'v', builtin::IIF},
    {"AmtWord", 'c', builtin::AmtWord},
    {"CurrAmtWord", 'c', builtin::CurrAmtWord},
    {"Val", 'n', builtin::Val},
    {"Str", 'c', builtin::Str},
    {"SubStr", 'c', builtin::SubStr},
    {"AddToDate", 'd', builtin::AddToDate},
    {"Date", 'd', builtin::Date},
    {"Time", 's', builtin::Time},
    {"dayofdate", 'n', builtin::DayOfDate},
    {"monthofdate", 'n', builtin::MonthOfDate},
    {"yearofdate", 'n', builtin::YearOfDate},
    {"MandY", 'c', builtin::MandY},
    {"DaysElapsed", 'n', builtin::DaysElapsed},
    {"TimeElapsed", 'n', builtin::TimeElapsed},
    {"GetLength", 'n', builtin::GetLength},
    {"AddToTime", 'c', builtin::AddToTime},
    {"FormatDateTime", 'c', builtin::FormatDateTime},
    {"AddToMonth", 'd', builtin::AddToMonth},
    {"LastDayOfMonth", 'd', builtin::LastDayOfMonth},
    {"ValidEncodeDate", 'd', builtin::ValidEncodeDate},
    // The evaluation in progress starts again on the text (see Evaluate).
    {"Eval", 's', KV_BODY {
         ev.DynamicCompute = true;
         return p[0];
     }},
    {"Trim", 's', builtin::Trim},
    {"RegVar", 's', builtin::RegVar},
    {"IsVarEmpty", 's', KV_BODY { return ev.IsVarEmpty(p[0]); }},
    {"sqlget", 's', KV_BODY {
         if (!ev.OnSQLGet) return builtin::SqlGet(ev, name, p);
         std::string result;
         ev.OnSQLGet(p[0], p[1], result);
         return result;
     }},
    {"sqlnext", 's', builtin::SqlNext},
    {"sqlprior", 's', builtin::SqlPrior},
    {"sqlfirst", 's', builtin::SqlFirst},
    {"sqllast", 's', builtin::SqlLast},
    {"sqlRecCount", 's', builtin::SqlRecCount},
    {"sqlEof", 's', builtin::SqlEof},
    {"sqlbof", 's', builtin::SqlBof},
    {"findrecord", 's', KV_BODY {
         if (!ev.OnFindRecord) return builtin::FindRecord(ev, name, p);
         std::string found;
         ev.OnFindRecord(p[0], p[1], p[2], found);
         return found;
     }},
    {"firesql", 's', KV_BODY {
         if (!ev.OnFireSQL) return builtin::FireSql(ev, name, p);
         return Tell(ev.OnFireSQL, p[0], p[1]);
     }},
    {"getdelimitedstr", 's', builtin::GetDelimitedStr},
    {"extractnum", 's', builtin::ExtractNum},
    {"trimspace", 's', builtin::TrimSpace},
    {"findandreplace", 's', builtin::FindAndReplace},
    {"domrp", 's', builtin::DoMRP},
    {"mod", 'n', builtin::Mod},
    {"verifytree", 's', builtin::VerifyTree},
    {"buildtreelink", 's', Nothing},
    {"convertmd5", 's', builtin::ConvertMd5},
    {"bulkexecute", 's', builtin::BulkExecute},
    {"constructtable", 's', builtin::ConstructTable},
    {"posttotable", 's', builtin::PostToTable},
    {"settoredis", 's', builtin::SetToRedis},
    {"getfromredis", 's', builtin::GetFromRedis},
    {"deletefromredis", 's', builtin::DeleteFromRedis},
    {"savesqlresult", 's', builtin::SaveSqlResult},
    {"setdeps", 's', builtin::SetDeps},
    {"doStoredProc", 's', builtin::DoStoredProc},
    {"sqlpost", 's', KV_BODY { return Ask(ev.OnSQLPost, p[0], p[1], p[2], p[3], p[4]); }},
    {"nowstring", 's', builtin::NowString},
    {"exportsql", 's', builtin::ExportSql},
    {"postfromiview", 's', KV_BODY { return Ask(ev.OnPostFromIview, p[0], p[1], p[2], p[3]); }},
    {"downloadattachment", 's', KV_BODY { return Tell(ev.OnDownLoadAttachment, p[0], p[1], p[2], p[3]); }},
    {"KvpCeil", 'n', builtin::KvpCeil},
    {"KvpFloor", 'n', builtin::KvpFloor},
    {"Days360", 'n', builtin::Days360},
    {"NetWorkDays", 'n', builtin::NetWorkDays},
    {"SQLRegVar", 'n', builtin::SqlRegVar},
    {"encryptstr", 's', builtin::EncryptStr},
    {"decryptstr", 's', builtin::DecryptStr},
    {"CreateTStruct", 's', KV_BODY { return Ask(ev.OnCreateTStruct, p[0]); }},
    {"DeleteStructure", 's', KV_BODY { return Ask(ev.OnDeleteTStructure, p[0]); }},
    {"OpenTstruct", 's', KV_BODY { return Ask(ev.OnOpenTstruct, p[0], p[1], p[2], p[3]); }},
    {"OpenIview", 's', KV_BODY { return Ask(ev.OnOpenIview, p[0], p[1], p[2], p[3]); }},
    {"Save", 's', KV_BODY { return Ask(ev.OnSave, p[0]); }},
    {"Pdf", 's', KV_BODY { return Ask(ev.OnPdf, p[0], p[1], p[2], p[3], p[4], p[5], p[6]); }},
    {"ShowMessage", 's', KV_BODY { return Ask(ev.OnShowMessage, p[0], p[1]); }},
    {"PrintForm", 's', KV_BODY { return Ask(ev.OnPrintForm, p[0], p[1]); }},
    {"PreviewForm", 's', KV_BODY { return Ask(ev.OnPreviewForm, p[0], p[1], p[2], p[3]); }},
    {"CancelTransaction", 's', KV_BODY { return Ask(ev.OnCancelTransaction, p[0], p[1], p[2]); }},
    {"DeleteTransaction", 's', KV_BODY { return Ask(ev.OnDeleteTransaction, p[0], p[1]); }},
    {"LoadTransaction", 's', KV_BODY { return Ask(ev.OnLoadTransaction, p[0], p[1], p[2], p[3], p[4]); }},
    {"ViewAttachment", 's', KV_BODY { return Ask(ev.OnViewAttachment, p[0]); }},
    {"ImportIntoGrid", 's', KV_BODY { return Ask(ev.OnImportIntoGrid, p[0], p[1], p[2], p[3]); }},
    {"CSVImporting", 's', KV_BODY { return Ask(ev.OnCSVImporting, p[0], p[1], p[2], p[3], p[4], p[5]); }},
    {"Post", 's', KV_BODY { return Ask(ev.OnPost, p[0], p[1], p[2]); }},
    {"clonedir", 's', builtin::CloneDir},
    {"clonefile", 's', builtin::CloneFile},
    {"createfile", 's', builtin::CreateFile},
    {"removefile", 's', builtin::RemoveFile},
    {"xcopydir", 's', builtin::XCopyDir},
    {"xcopyfile", 's', builtin::XCopyFile},
    {"deletedir", 's', builtin::DeleteDir},
    {"GetCsvHeader", 's', builtin::GetCsvHeader},
    {"ConvertExcelToCSVFile", 's', KV_BODY {
         ev.ConvertExcelToCSVFile(p[0], p[1], p[2], p[3]);
         return "";
     }},
    {"CopyFileFromTableToFolder", 's', KV_BODY { return Tell(ev.OnCopyFileFromTableToFolder, p[0], p[1]); }},
    {"ExtractQueryParams", 's', builtin::ExtractQueryParams},
    {"FileEncode64", 's', builtin::FileEncode64},
    {"SignSHA1_B64", 's', builtin::SignSHA1_B64},
};

#undef KV_BODY

// The body of each lower-cased name; a name listed twice keeps its first body.
const std::unordered_map<std::string, Body>& Bodies() {
    // Built once, on the first call, and shared by every evaluator afterwards; nothing changes it
    // later, so the returned reference stays good.
    static const auto bodies = [] {
        std::unordered_map<std::string, Body> map;
        // try_emplace leaves an existing key alone, which matches how RegisterFnc treats repeated
        // names, so the letter and the body found for a name come from the same row.
        for (const BuiltIn& b : kBuiltIns) map.try_emplace(LowerCase(b.name), b.body);
        return map;
    }();
    return bodies;
}

}  // namespace

// Fills this evaluator's own list, unlike the shared map of bodies. Running it twice would append
// a second record for each name, although lookups would still give the first.
void TEVAL::RegisterBuiltInFunctions() {
    for (const BuiltIn& b : kBuiltIns) RegisterFnc(b.name, b.type);
}

// Makes a name known together with its return letter, and nothing more: a name registered here
// without a row in kBuiltIns has no body, and CallBuiltIn answers it with the empty value.
void TEVAL::RegisterFnc(const std::string& FncName, char FncType) {
    auto f = std::make_unique<TFunctions>();
    f->Fname = LowerCase(FncName);
    f->FType = FncType;
    // Lookups find the first registration of a name.
    fFirstFunctions.try_emplace(f->Fname, f.get());
    // The list takes ownership here, while fFirstFunctions keeps a bare pointer to the same
    // record. The move hands over the pointer and leaves the record where it is, so that pointer
    // holds as long as the list keeps the record. It must come last, since f is empty afterwards.
    ValidFncList.push_back(std::move(f));
}

// Expects a name that is lower-cased already: "round" is found, "Round" is not. Gives null for an
// unknown name; the record stays owned by the evaluator.
const TFunctions* TEVAL::FindFunction(const std::string& lowerName) const {
    const auto it = fFirstFunctions.find(lowerName);
    return it == fFirstFunctions.end() ? nullptr : it->second;
}

// A select given to firesql only reads; every other statement may change data.
bool TEVAL::ActsOutside(const std::string& lowerName, const TParamArray& args) {
    // Compared with lower-cased names, so an entry with a capital letter would never match. It
    // also lists names that have no row in kBuiltIns, such as sendmail and xrun.
    static const std::unordered_set<std::string> kActing = {
        // database
        "bulkexecute", "constructtable", "posttotable", "dostoredproc", "setdeps", "domrp", "sqlpost",
        "postfromiview", "createtstruct", "deletestructure", "save", "canceltransaction", "deletetransaction",
        "csvimporting", "importintogrid", "post", "setsequence", "setextsequence", "explodebom", "preparebom",
        "createpkt", "loadandsave", "savetrans", "saveimage", "copytrans", "duptrans", "sqlresave",
        "domassupdate", "postrowdatafromiview", "savejsondata", "kestoimport", "createiview", "saveiview",
        "deleteiview", "kvimport", "createdbf", "createfromdbf",
        // files and programs
        "savesqlresult", "exportsql", "downloadattachment", "clonedir", "clonefile", "createfile", "removefile",
        "xcopydir", "xcopyfile", "deletedir", "convertexceltocsvfile", "copyfilefromtabletofolder", "pdf",
        "printform", "previewform", "filewrite", "bulkfilewrite", "writetofile", "createworddoc", "copyfile",
        "xrun", "bulkprinting", "kvprint", "sendtosign",
        // Redis
        "settoredis", "deletefromredis",
        // remote services and mail
        "executeapi", "kvexecuteapi", "sendmail", "sendemail", "resendworkflowmail"};
    // The statement is the second argument. "  SELECT a FROM t" is trimmed, cut to "SELECT" and
    // lower-cased, so it counts as reading. Text that starts otherwise counts as acting, including
    // an empty statement and a query that opens with "with".
    if (lowerName == "firesql") return LowerCase(kv::Trim(args[1]).substr(0, 6)) != "select";
    return kActing.count(lowerName) > 0;
}

// The evaluator's calls leave the places after their arguments empty, so those are
// skipped, and of the places the last call at this depth filled only the ones beyond
// this call's arguments are cleared.
const TParamArray& TEVAL::FilledPlaces(int depth, const TParamArray& params) {
    // The pool grows by one entry when a depth is reached for the first time, which relies on
    // depths rising one at a time. Each entry is a separate heap object, so growing the vector for
    // a nested call does not move the places an outer call is still reading.
    if (static_cast<std::size_t>(depth) == fArgumentPlaces.size())
        fArgumentPlaces.push_back(std::make_unique<ArgumentPlaces>());
    ArgumentPlaces& at = *fArgumentPlaces[static_cast<std::size_t>(depth)];
    // Only empties at the end are dropped: for "a", "", "b", "", "" the count is 3, and the gap in
    // the middle remains an argument.
    std::size_t given = params.size();
    while (given > 0 && params[given - 1].empty()) --given;
    // The marker for an empty value is turned back into real empty text here, so bodies can test
    // with empty() and never meet "~e~".
    for (std::size_t i = 0; i < given; ++i) {
        if (params[i].empty() || params[i] == kEmptyMarker)
            at.places[i].clear();
        else
            at.places[i] = params[i];
    }
    // If the last call at this depth filled 5 places and this one gives 3, places 3 and 4 are
    // cleared; if it filled 2, nothing is left to clear. This works because places from `filled`
    // onwards are always left empty, so `filled` must be updated after the loop, not before.
    for (std::size_t i = given; i < at.filled; ++i) at.places[i].clear();
    at.filled = given;
    return at.places;
}

// The places are taken at the depth before it is raised: the outermost call uses 0, and a call
// made from inside its body uses 1 and leaves the outer arguments untouched. Members are
// initialised in the order the class declares them, so places has to be declared before fDepth;
// the other way round, the first call would index entry 1 of an empty pool.
TEVAL::CallArguments::CallArguments(TEVAL& ev, const TParamArray& params)
    : places(ev.FilledPlaces(ev.fCallDepth, params)), fDepth(++ev.fCallDepth) {}

// Takes a lower-cased name and arguments already laid out by FilledPlaces. Exceptions from a body
// pass through to the caller.
std::string TEVAL::CallBuiltIn(const std::string& lowerName, const TParamArray& args) {
    // Checked before the body is looked up, so in design mode an acting function reaches neither
    // its own code nor a host event. A firesql that holds a select still runs.
    if (DesignMode() && ActsOutside(lowerName, args)) return "";
    const auto& bodies = Bodies();
    const auto it = bodies.find(lowerName);
    // Names that subclasses register are theirs to answer.
    if (it == bodies.end()) return "";
    // The body also receives the name it was called by, which the rows for sqlget, findrecord and
    // firesql pass on to their fallback.
    return it->second(*this, lowerName, args);
}

std::string TEVAL::CallFunction(const std::string& FncName, TParamArray& Params, int) {
    // A named local, so that it lasts until the body has returned. The body may evaluate another
    // expression that comes back here, and that call must find the depth already raised.
    CallArguments args(*this, Params);
    // The evaluator's own calls come lower-cased already.
    if (std::none_of(FncName.begin(), FncName.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
        return CallBuiltIn(FncName, args.places);
    // Reached only when the name holds a capital from A to Z; other names skip the lower-cased
    // copy.
    return CallBuiltIn(LowerCase(FncName), args.places);
}

}  // namespace kv
