// The form-level evaluator's registry and dispatcher: one table gives each added
// name its return letter and body in registration order. Names with no body pass the
// evaluator's name check and give the empty text. Forwarding bodies call the event
// of their name when it is bound and otherwise give their empty value.
#include "expr/UOmbrinEVAL.h"

#include <filesystem>
#include <unordered_map>

#include "expr/UParse_events.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uGeneralFunctions.h"

namespace kv {

namespace {

using Body = std::string (*)(TOmbrinEVAL& ev, const std::string& name, const TParamArray& p);

// One row serves two readers: the constructor registers name and type, and Bodies() maps the name
// to its body. A new function therefore needs just a row in kAdded.
struct Added {
    // The case used here is the one registered; dispatch ignores it, because Bodies() and
    // CallFunction both lower the name.
    const char* name;
    // The letters used in the table are 'n', 'c' and 's'. Every body returns text whatever its
    // letter, so a body registered as 'n' has to write its number as text, such as "0" when no
    // event is bound.
    char type;
    Body body;  // nullptr: registered, without work
};

// The file dialogs need a screen, which this program never has.
std::string NoFileDialog(TOmbrinEVAL&, const std::string& name, const TParamArray&) {
    // Raised inside CallFunction's try block, so it ends up in ReportFailure, which decides
    // whether the caller sees it. The name arrives in lower case, as CallFunction passes it.
    throw Exception("The function " + name + " needs a file dialog, which cannot be shown without a screen");
}

// A handler's non-empty answer is the failure of the call.
std::string FailOn(const std::string& error) {
    // The throw turns an answer into a failure that CallFunction logs like any other; on success
    // the function's value is the empty text.
    if (!error.empty()) throw Exception(error);
    return "";
}

std::string Int(int value) { return IntToStr(value); }

// A date argument of the ledger details: empty counts as day 0 (30/12/1899).
TDateTime LedgerDate(const TOmbrinEVAL& ev, const std::string& text) {
    // Only a non-empty text reaches ArgDate, so a ledger period may be left open at either end
    // without a conversion error.
    return text.empty() ? TDateTime(0) : ev.ArgDate(text);
}

// A record id argument, every digit kept; a text that is no number raises as ArgFloat does.
std::int64_t ArgRecordId(const TOmbrinEVAL& ev, const std::string& text) {
    // Stays in whole numbers because a double is exact only up to 9007199254740992; an id of
    // 9007199254740993 would come back one lower.
    return StrToWholeNumber(text, ev.Session().FormatSettings);
}

// Opens a lambda with the parameter list of Body. It captures nothing, which is what lets it
// convert to the plain function pointer in Added; a body that captured a variable would not
// compile. Bodies reach their data through ev, name and p alone.
#define KV_BODY [](TOmbrinEVAL & ev, [[maybe_unused]] const std::string& name, const TParamArray& p) -> std::string

// Bodies index p without checking its size, up to p[8], so they rely on CallFunction to supply
// enough places, and an empty place means an argument left out. Sum shows the pattern: with p[3]
// empty the evaluator adds up by itself; with a parent row given, the OnSubSum event answers, and
// a parent of -1 or an unbound event gives "0". Rows such as initgrid test the event before
// converting their arguments, so without a handler even a text that is no number passes quietly.
const Added kAdded[] = {
    {"Total", 'n', KV_BODY { return ev.FloatText(ev.Total(p[0])); }},
    {"Sum", 'n', KV_BODY {
         if (p[3].empty()) return ev.FloatText(ev.Sum(p[0], p[1], p[2]));
         const int parent = ev.ArgInt(p[3]);
         if (parent == -1 || !ev.OnSubSum) return "0";
         return ev.FloatText(ev.OnSubSum(Trim(p[0]), p[1], Trim(p[2]), parent));
     }},
    {"SumTill", 'n', KV_BODY {
         const int till = ev.ArgInt(p[3]);
         if (p[4].empty()) return ev.FloatText(ev.SumTill(p[0], p[1], p[2], till));
         const int parent = ev.ArgInt(p[4]);
         if (till == -1 || parent == -1 || !ev.OnSubSumTill) return "0";
         return ev.FloatText(ev.OnSubSumTill(p[0], p[1], p[2], till, parent));
     }},
    {"GetMax", 'n', KV_BODY { return Int(ev.GetMax(p[0])); }},
    {"GetMin", 'n', KV_BODY { return Int(ev.GetMin(p[0])); }},
    {"GetValue", 'c', KV_BODY {
         const int row = ev.ArgInt(p[1]);
         if (p[2].empty()) return ev.GetValue(p[0], row);
         ev.RecordRead(p[0]);
         const int parent = ev.ArgInt(p[2]);
         if (row <= 0 || parent <= 0 || !ev.OnGetSubValue) return "";
         return ev.OnGetSubValue(p[0], row, parent);
     }},
    {"GetId", 'n', KV_BODY { return IntToStr(ev.GetId(p[0], ev.ArgInt(p[1]))); }},
    {"GetRow", 'n', KV_BODY {
         if (p[2].empty()) return Int(ev.GetRow(p[0], p[1]));
         ev.RecordRead(p[0]);
         const int parent = ev.ArgInt(p[2]);
         return Int(ev.OnGetSubRow ? ev.OnGetSubRow(p[0], p[1], parent) : -1);
     }},
    {"GetRowCount", 'n', KV_BODY { return Int(ev.GetRowCount(p[0])); }},
    {"GetStockValue", 'n', KV_BODY { return ev.FloatText(ev.GetStockValue(p)); }},
    {"GetCostRate", 'n', KV_BODY { return ev.FloatText(ev.GetCostRate(p)); }},
    {"GetClosingStock", 'n', KV_BODY { return ev.FloatText(ev.GetClosingStock(p)); }},
    {"CheckStock", 'c', KV_BODY { return ev.CheckStock(p); }},
    {"Getinteger", 'n', KV_BODY { return ev.FloatText(ev.Getinteger(ev.ArgFloat(p[0]))); }},
    {"GetLength", 'n', KV_BODY { return Int(ev.GetLength(p[0])); }},
    {"GetMod", 'n', KV_BODY { return Int(ev.GetMod(ev.ArgInt(p[0]), ev.ArgInt(p[1]))); }},
    {"FieldChanged", 's', KV_BODY { return ev.FieldChanged(p[0], ev.ArgInt(p[1])); }},
    {"setvalue", 's', KV_BODY { return ev.SetValue(p[0], ev.ArgInt(p[1]), p[2]); }},
    {"addrow", 's', nullptr},
    {"deleterow", 's', nullptr},
    {"setsequence", 's', KV_BODY {
         Tell(ev.OnSetSequnce, std::string(), p[0], p[1]);
         return "T";
     }},
    {"setextsequence", 's', KV_BODY {
         Tell(ev.OnSetSequnce, p[0], p[1], p[2]);
         return "T";
     }},
    {"formatamount", 's', KV_BODY {
         return ev.FormatAmount(ev.ArgFloat(p[0]), ev.ArgInt(p[1]), p[2], p[3], p[4], p[5]);
     }},
    {"formataccamount", 's', KV_BODY {
         return ev.FormatAccAmount(ev.ArgFloat(p[0]), ev.ArgInt(p[1]), p[2], p[3], p[4], p[5]);
     }},
    {"leftpad", 's', KV_BODY { return ev.LeftPad(p[0], ev.ArgInt(p[1]), p[2].empty() ? ' ' : p[2][0]); }},
    {"pad", 's', KV_BODY { return ev.Pad(p[0], ev.ArgInt(p[1]), p[2].empty() ? ' ' : p[2][0]); }},
    {"CreateDbf", 's', nullptr},
    {"CreateFromDBf", 's', nullptr},
    {"getold", 's', KV_BODY { return ev.GetOld(p[0], ev.ArgInt(p[1])); }},
    {"getoldid", 'n', KV_BODY { return IntToStr(ev.GetOldId(p[0], ev.ArgInt(p[1]))); }},
    // The base library's sqlregvar has run first; this one registers the rows of
    // varname, varvalue and vartype whatever the direct flag said.
    {"sqlregvar", 's', KV_BODY {
         ev.SQLRegVar(p[0], "");
         return "";
     }},
    {"getroundoff", 'n', KV_BODY {
         ev.FieldWidth = 0;
         ev.FieldDec = 0;
         return ev.GetRoundOff(p[0], p[1], ev.ArgInt(p[2]), ev.ArgInt(p[3]));
     }},
    {"setsystemvar", 's', KV_BODY {
         ev.SetSystemVar(p[0], p[1]);
         return "";
     }},
    {"xrun", 's', KV_BODY {
         ev.XRun(p[0]);
         return "";
     }},
    {"opendialog", 's', NoFileDialog},
    {"savedialog", 's', NoFileDialog},
    {"placeform", 's', nullptr},
    {"hideframe", 's', nullptr},
    {"activatetotal", 's', KV_BODY { return Tell(ev.onActivateTotal, p[0], p[1]); }},
    {"hidecolumn", 's', KV_BODY { return Tell(ev.OnHidecolumn, p[0]); }},
    {"explodebom", 's', KV_BODY {
         ev.ExplodeBOM();
         return "";
     }},
    {"preparebom", 's', KV_BODY {
         ev.PrepareBOM(p[0], p[1], p[2]);
         return "";
     }},
    {"poststring", 's', nullptr},
    {"filewrite", 's', KV_BODY {
         ev.DoFileWrite(p[0], p[1]);
         return "";
     }},
    {"bulkfilewrite", 's', KV_BODY {
         ev.BulkFileWrite(p[0], p[1], p[2]);
         return "";
     }},
    {"writetofile", 's', KV_BODY {
         ev.WriteToFile(p[0], p[1]);
         return "";
     }},
    {"createworddoc", 's', KV_BODY {
         ev.CreateWordDoc(p[0]);
         return "";
     }},
    {"copyfile", 's', KV_BODY {
         ev.CopyFile(p[0], p[1]);
         return "";
     }},
    {"getallvalues", 's', KV_BODY { return ev.GetAllValues(p[0], p[1], p[2]); }},
    {"getdependency", 's', KV_BODY { return ev.GetDependency(p[0]); }},
    {"GetRCell", 's', KV_BODY {
         if (!ev.OnGetRCell) return "";
         return ev.OnGetRCell(p[0], ev.ArgInt(p[1]));
     }},
    {"getledgerdetails", 's', KV_BODY {
         if (!ev.OnGetLedgerDetails) return "";
         std::string result;
         ev.OnGetLedgerDetails(p[0], LedgerDate(ev, p[1]), p[2], LedgerDate(ev, p[3]), p[4], p[5],
                               ev.Session().strtoidz(p[6]), p[7], result);
         return result;
     }},
    {"GetCell", 'c', KV_BODY { return Ask(ev.OnGetCell, p[0], p[1], p[2]); }},
    {"getsubtotal", 'n', KV_BODY {
         ev.RecordRead(p[0]);
         ev.Session().DoDebug().Msg("   Executing GetSubTotal function");
         if (!ev.OnGetSubTotal) return "0";
         return ev.FloatText(ev.OnGetSubTotal(p[0], ev.ArgInt(p[1])));
     }},
    {"getsubdelimitedstr", 's', KV_BODY {
         ev.RecordRead(p[0]);
         ev.Session().DoDebug().Msg("   Executing GetSubDelimitedStr function");
         if (!ev.OnGetSubDelimitedStr) return "";
         return ev.OnGetSubDelimitedStr(p[0], p[1], p[2], ev.ArgInt(p[3]));
     }},
    {"fill", 's', KV_BODY { return Tell(ev.OnFill, p[0]); }},
    {"bulkprinting", 's', KV_BODY { return Tell(ev.OnBulkPrinting, p[0]); }},
    {"initgrid", 's', KV_BODY { return ev.OnInitGrid ? Tell(ev.OnInitGrid, ev.ArgInt(p[0])) : ""; }},
    {"refreshframe", 's', KV_BODY { return ev.OnRefreshFrame ? Tell(ev.OnRefreshFrame, ev.ArgInt(p[0])) : ""; }},
    {"dofillgrid", 's', KV_BODY { return Tell(ev.OnDoFillGrid, p[0]); }},
    {"createpkt", 's', KV_BODY { return Tell(ev.OnCreatePkt, p[0], p[1]); }},
    {"loadandsave", 's', KV_BODY {
         return Tell(ev.OnLoadAndSave, p[0], p[1], p[2].empty() ? std::string("f") : p[2]);
     }},
    {"savetrans", 's', KV_BODY { return Ask(ev.OnSaveTrans); }},
    {"validatetrans", 's', KV_BODY { return Ask(ev.OnValidateTrans); }},
    {"randomno", 's', KV_BODY { return ev.RandomNo(); }},
    {"saveimage", 's', KV_BODY {
         ev.SaveImage(p[0], p[1], p[2], p[3]);
         return "";
     }},
    {"copytrans", 's', KV_BODY {
         if (!p[1].empty())
             return ev.OnCopyTransAndSave ? Tell(ev.OnCopyTransAndSave, p[0], ArgRecordId(ev, p[1]), p[2]) : "";
         return ev.OnCopyTrans ? Tell(ev.OnCopyTrans, ArgRecordId(ev, p[0])) : "";
     }},
    {"duptrans", 's', KV_BODY {
         if (!ev.OnDupTrans) return "";
         return Tell(ev.OnDupTrans, p[0], ArgRecordId(ev, p[1]), p[2], ArgRecordId(ev, p[3]));
     }},
    {"sqlresave", 's', KV_BODY {
         ev.SQLReSave(p[0]);
         return "";
     }},
    {"WithTransaction", 's', KV_BODY {
         ev.Session().DoDebug().Msg("   Executing WithTransaction.");
         if (!ev.OnLoadTrans) return "";
         return ev.OnLoadTrans(p[0], ArgRecordId(ev, p[1]));
     }},
    {"EndWith", 's', KV_BODY {
         ev.Session().DoDebug().Msg("   Executing EndWith.");
         return Ask(ev.OnEndTrans);
     }},
    {"SetValidValue", 's', KV_BODY {
         if (!ev.OnSetValidValue) return "";
         return ev.OnSetValidValue(p[0], ev.ArgInt(p[1]));
     }},
    {"FetchData", 's', KV_BODY {
         ev.FetchData(p[0]);
         return "";
     }},
    {"SetCaption", 's', KV_BODY { return Tell(ev.OnSetCaption, p[0], p[1]); }},
    {"NewTrans", 's', KV_BODY { return Tell(ev.OnNewTrans); }},
    {"refreshfield", 's', KV_BODY {
         if (!ev.OnRefreshField) return "";
         return ev.OnRefreshField(p[0], ev.ArgInt(p[1]));
     }},
    {"SetTabStop", 's', KV_BODY { return Tell(ev.OnSetTabStop, p[0]); }},
    {"SendMail", 's', KV_BODY {
         if (!ev.OnSendMail) return "";
         pugi::xml_document doc;
         const pugi::xml_parse_result parsed = doc.load_string(p[0].c_str());
         if (!parsed) throw Exception(std::string("Invalid mail definition: ") + parsed.description());
         ev.OnSendMail(doc.document_element());
         return "";
     }},
    {"GetSourceImage", 's', KV_BODY { return ev.GetSourceImage(p[0], p[1], p[2]); }},
    {"SetFont", 's', KV_BODY { return Tell(ev.OnSetFont, p[0], p[1], p[2], p[3]); }},
    {"SetFieldStatus", 's', KV_BODY { return Tell(ev.OnSetFieldStatus, p[0]); }},
    {"SetBtnStatus", 's', KV_BODY { return Tell(ev.OnSetBtnStatus, p[0]); }},
    {"SetDcStatus", 's', KV_BODY { return Tell(ev.OnSetDcStatus, p[0]); }},
    {"FillOnLoad", 's', KV_BODY { return Tell(ev.OnFillOnLoad, p[0]); }},
    {"DoMassUpdate", 's', KV_BODY {
         ev.DoMassUpdate();
         return "";
     }},
    {"SendToSign", 's', KV_BODY {
         if (!ev.OnSendToSign) return "";
         const std::filesystem::path path = std::filesystem::current_path() / "Velmar" / ev.Session().SessionId /
                                            std::filesystem::path(p[1]).filename();
         ev.OnSendToSign(p[0], p[1], path.string());
         return "";
     }},
    {"DupRow", 's', KV_BODY {
         if (!ev.OnDupRow) return "";
         return Tell(ev.OnDupRow, ev.ArgInt(p[0]), ev.ArgInt(p[1]), ev.ArgInt(p[2]));
     }},
    {"SelectFirst", 's', KV_BODY {
         return ev.OnSelectFirst ? Tell(ev.OnSelectFirst, p[0], ev.ArgInt(p[1])) : "";
     }},
    {"SelectNext", 's', KV_BODY { return ev.OnSelectNext ? Tell(ev.OnSelectNext, p[0], ev.ArgInt(p[1])) : ""; }},
    {"setfocus", 's', KV_BODY { return ev.OnSetFocus ? Tell(ev.OnSetFocus, p[0], ev.ArgInt(p[1])) : ""; }},
    {"PostRowDataFromIview", 's', KV_BODY { return Tell(ev.PostRowDataFromIview, p[0], p[1], p[2]); }},
    {"ReSendWorkFlowMail", 's', KV_BODY {
         if (!ev.ReSendWorkFlowMail) return "";
         return Tell(ev.ReSendWorkFlowMail, p[0], ArgRecordId(ev, p[1]), ev.ArgInt(p[2]));
     }},
    {"ExecuteAPI", 's', KV_BODY { return ev.ExecuteAPI(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8]); }},
    // The save's answer is never the function's value; a refused save is the call's failure.
    {"SaveJSONData", 's', KV_BODY { return FailOn(Ask(ev.OnSaveJSONData, p[0])); }},
    {"GetJSONValue", 's', KV_BODY { return Ask(ev.OnGetJsonValue, p[0], p[1], p[2], p[3], p[4], p[5]); }},
    {"KestoImport", 's', KV_BODY {
         if (!ev.OnKestoImport) return "";
         return Tell(ev.OnKestoImport, p[0], p[1], p[2], p[3], p[4], p[5], ev.ArgInt(p[6]));
     }},
    {"CreateIview", 's', KV_BODY { return FailOn(Ask(ev.OnCreateIview, p[0], p[1], p[2], p[3])); }},
    {"SaveIview", 's', KV_BODY { return FailOn(Ask(ev.OnSaveIview, p[0], p[1])); }},
    {"DeleteIview", 's', KV_BODY { return FailOn(Ask(ev.OnDeleteIview, p[0])); }},
    {"SendEMail", 's', KV_BODY { return Tell(ev.OnSendEMail, p[0]); }},
    {"KvPrint", 's', KV_BODY { return Ask(ev.OnKvPrint, p[0]); }},
    {"KvImport", 's', KV_BODY { return Tell(ev.OnKvImport, p[0], p[1], p[2]); }},
    {"KvExecuteAPI", 's', KV_BODY { return Ask(ev.OnKvExecuteAPI, p[0]); }},
};

#undef KV_BODY

// The lookup from lower-case name to body that CallFunction uses. Rows with a null body are left
// out, so finding an entry means that it can be called.
const std::unordered_map<std::string, Body>& Bodies() {
    // Built from kAdded on the first call and constant afterwards, so all evaluators share it; C++
    // makes the initialisation of a local static run once even when threads meet here.
    static const auto bodies = [] {
        std::unordered_map<std::string, Body> map;
        // try_emplace keeps an entry that is already there, so if two rows differed only in case,
        // the earlier one would win.
        for (const Added& a : kAdded)
            if (a.body) map.try_emplace(LowerCase(a.name), a.body);
        return map;
    }();
    return bodies;
}

// Pairs of a variable name and its type letter, with the letter held as text so that both fit one
// array. The constructor registers them with an empty value, the numeric ones too, so an
// expression may name them before anything has set them.
const char* const kVariables[][2] = {
    {"Op_StockQty", "n"},    {"Op_StockValue", "n"},     {"Rec_stockqty", "n"},     {"Rec_StockValue", "n"},
    {"Iss_StockQty", "n"},   {"Iss_StockValue", "n"},    {"ActiveRow", "n"},        {"ActiveCol", "n"},
    {"ActivePRow", "n"},     {"WF_Applevel", "n"},       {"WF_Status", "c"},        {"WF_Maxlevel", "n"},
    {"Kvp_Attachedfiles", "c"}, {"Kvp_LoadedImages", "c"}, {"PriorRow", "n"},      {"NextRow", "n"},
};

}  // namespace

// Registers the table rows with a null body as well; expressions naming them are then accepted,
// although dispatch later finds nothing to run for them.
TOmbrinEVAL::TOmbrinEVAL(TEvalServices services) : TEVAL(services), valuestock(std::make_unique<TValueStock>()) {
    // RegisterVar takes a single character, hence the [0] on the type text.
    for (const auto& v : kVariables) RegisterVar(v[0], v[1][0], "");
    // Only name and letter are handed over here. The body is looked up by name at call time, so
    // registration and dispatch stay in step only as long as both read kAdded.
    for (const Added& a : kAdded) RegisterFnc(a.name, a.type);
    MakeCallLogDataset();
}

// An evaluator of a connection whose datasets cannot run SQL still works; its HTTP calls
// then report the missing log dataset in the error log.
void TOmbrinEVAL::MakeCallLogDataset() {
    // Both pointers are tested before use, so an evaluator without a database or connection is
    // still constructed, with kvds left unset.
    if (!db || !db->Connection) return;
    // Called from the constructor, where an exception that got out would undo the whole evaluator
    // over a dataset that only the call log needs.
    try {
        kvds = db->GetXDS();
    } catch (const std::exception&) {
        // Leaves kvds null for certain, the state that stands for a missing log dataset.
        kvds.reset();
    }
}

// Defined in this file because destroying the owned TValueStock needs its complete type, which the
// constructor above needs here as well.
TOmbrinEVAL::~TOmbrinEVAL() = default;

// Runs the base library's function first and then the body added here, whose answer replaces the
// earlier one. A name without a body keeps the base answer. The unnamed last parameter is not
// used. When a failure is reported without a throw, the caller gets the result reached so far: the
// base answer if the added body failed, the empty text if the base call did.
std::string TOmbrinEVAL::CallFunction(const std::string& FncName, TParamArray& Params, int) {
    std::string result;
    // Has to live until the end of the call, because args is a reference into it and the bodies
    // read their parameters through that.
    CallArguments arguments(*this, Params);
    const TParamArray& args = arguments.places;
    // Lowered once for all uses: the keys of Bodies() are lower case, so a name in its registered
    // spelling, such as "GetRow", would not be found.
    const std::string name = LowerCase(FncName);
    // The arguments are evaluated already, so the names they read are recorded.
    if (FromDev && ActsOutside(name, args)) return "";
    // The steps above stand outside the try block, so an exception from them goes straight to the
    // caller without passing through ReportFailure.
    try {
        // Called for every name, also for those with an added body, so a function known to both
        // runs twice in this order; sqlregvar depends on that.
        result = CallBuiltIn(name, args);
        const auto& bodies = Bodies();
        const auto it = bodies.find(name);
        // If the body throws, this assignment does not take place and result still holds the base
        // answer.
        if (it != bodies.end()) result = it->second(*this, name, args);
    } catch (const std::exception& e) {
        // May throw in its turn. That exception leaves CallFunction, since a handler does not
        // catch what is thrown inside it.
        ReportFailure(e.what());
    }
    // Also reached after a failure that ReportFailure only logged, so a value from here does not
    // prove that the call succeeded.
    return result;
}

// The failure is logged and traced; a session that stores action errors keeps the
// first one and hands it to the caller of every later failing call.
void TOmbrinEVAL::ReportFailure(const std::string& message) {
    // Logged and traced before anything is thrown, so the message is on record even when the
    // caller receives another text or none.
    gf.DoDebug().Log(gf.Kvp_logstr + "\\uOmbrinEval\\CallFunction - " + message);
    gf.DoDebug().Msg("  " + message);
    // With the flag set, this message is stored and is then the one thrown below. With it clear,
    // the stored text is left as it was.
    if (raiseonactionerr) gf.ErrorInActionExecution = message;
    // Tests the stored text and not the flag. If the flag is clear and "A" is stored, a failure
    // "B" is logged as "B" but thrown as "A"; if nothing is stored, the method returns and the
    // expression goes on.
    if (!gf.ErrorInActionExecution.empty()) throw Exception(gf.ErrorInActionExecution);
}

// Raises on an empty text as on any other that is no whole number, which is why bodies test an
// optional argument with empty() before converting it.
int TOmbrinEVAL::ArgInt(const std::string& text) const { return StrToInt(text); }

double TOmbrinEVAL::ArgFloat(const std::string& text) const { return StrToFloat(text, gf.FormatSettings); }

// Whether day or month comes first is decided by the session's settings, so the text must be in
// the user's own format.
TDateTime TOmbrinEVAL::ArgDate(const std::string& text) const { return StrToDate(text, gf.FormatSettings); }

// Every fractional result in the table goes through here; a separator other than the session's
// would not be read back by ArgFloat.
std::string TOmbrinEVAL::FloatText(double value) const { return FloatToStr(value, gf.FormatSettings); }

// Brings a record id to one spelling: " 0042 " becomes "42". The whole-number attempt comes first
// because it keeps every digit of a long id.
std::string TOmbrinEVAL::RecordIdText(const std::string& text) const {
    std::int64_t id;
    if (TryStrToInt64(Trim(text), id)) return IntToStr(id);
    // Reached for texts such as "42.0", which is no integer but still gives "42". Digits beyond
    // the precision of a double are lost on this path, and a text that is no number raises.
    return FloatText(ArgFloat(text));
}


// Notes a field name that an expression reads, and does so only while FromDev is set. Bodies that
// pass the name on to an event, such as getsubtotal, call it themselves before they look whether
// the event is bound, so the name is noted even without a handler.
void TOmbrinEVAL::RecordRead(const std::string& field) {
    if (!FromDev) return;
    const std::string name = LowerCase(field);
    // Lower case makes "Qty" and "qty" one entry, and the search keeps each name once, in the
    // order of first use.
    if (Varsused.IndexOf(name) < 0) Varsused.Add(name);
}

}  // namespace kv
