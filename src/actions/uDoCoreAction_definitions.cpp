// The host events that run a named definition (print, import, API call), save or read
// JSON, change a caption and build a message.
//
//   "kvprint"      ──▶ a print-documents object from the bindings ──KvPrint──▶ the produced
//                      files; errors logged and raised
//   "kvimport"     ──▶ TKvImport over this session, run to its end; errors logged
//   "kvexecuteapi" ──▶ TKvExecAPI ──▶ the answer; errors into errmsg and the log
//   "savejsondata" ──▶ TSaveJSONData ──▶ "" or the message of its error answer, logged
//                      (the evaluator fails the call with it)
//   "getjsonvalue" ──▶ the text at a path of up to five keys
//   "setcaption"   ──▶ formControlNode += {"fldname":…,"setcaption":…},
//   "showmessage"  ──▶ ":name" tokens replaced once ──▶ msgnode
#include <utility>

#include "actions/uActionMail.h"
#include "actions/uDoCoreAction.h"
#include "actions/uKvExecAPI.h"
#include "actions/uSaveJSONData.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "runner/uKvImport.h"
#include "session/uDoDebug.h"

namespace kv {

namespace {

// A piece of a message: text still to scan, or text that a replacement put in.
struct TMessagePiece {
    std::string text;
    bool replaced = false;
};

// The first ":" token of the pieces still to scan; "" when none is left.
std::string NextToken(const std::vector<TMessagePiece>& pieces) {
    for (const TMessagePiece& p : pieces) {
        if (p.replaced) continue;
        const std::size_t colon = p.text.find(':');
        if (colon == std::string::npos) continue;
        const std::size_t blank = p.text.find(' ', colon);
        return p.text.substr(colon, blank == std::string::npos ? std::string::npos : blank - colon);
    }
    return "";
}

// Every occurrence of `token` in the pieces still to scan becomes a replaced piece of `value`.
std::vector<TMessagePiece> ReplaceToken(const std::vector<TMessagePiece>& pieces, const std::string& token,
                                        const std::string& value) {
    std::vector<TMessagePiece> out;
    for (const TMessagePiece& p : pieces) {
        if (p.replaced) {
            out.push_back(p);
            continue;
        }
        std::size_t from = 0, at;
        while ((at = p.text.find(token, from)) != std::string::npos) {
            if (at > from) out.push_back({p.text.substr(from, at - from), false});
            out.push_back({value, true});
            from = at + token.size();
        }
        if (from < p.text.size()) out.push_back({p.text.substr(from), false});
    }
    return out;
}

}  // namespace

std::string TDoCoreAction::DoKvPrint(const std::string& KvPrintDefName) {
    try {
        const auto& create = ActionBindings().CreatePrintDocs;
        if (!create) throw Exception("KvPrint is not available yet");
        const std::unique_ptr<TActionPrintDocs> print = create();
        print->Kvp = kvp;
        print->SchJobid = SchJobid;
        print->ActionName = name;
        print->ScriptName = Job_ScriptName;
        print->Transid = transid;
        print->ForKvScript = ForKvScript;
        print->parser = CoreParser;
        print->DoFastPrint = false;
        return print->KvPrint(KvPrintDefName);
    } catch (const std::exception& e) {
        const std::string message = e.what();
        Trace(message);
        LogError("KvPrint", message);
        throw Exception(message);
    }
}

void TDoCoreAction::DoKvImport(const std::string& KvImpDefName, const std::string& SourceFilePathAndName,
                               const std::string& KvImpUserName) {
    try {
        TKvImport import(kvp);
        import.Mainparser = CoreParser;
        import.SchJobid = SchJobid;
        import.ActionName = name;
        import.ScriptName = Job_ScriptName;
        import.ForKvScript = ForKvScript;
        // The import's workers post their rows through an upload job of their own session.
        import.CreateUpload = [](TKvProvider& workerKvp) { return std::make_unique<TDoCoreAction>(workerKvp); };
        import.KvImport(KvImpDefName, SourceFilePathAndName, KvImpUserName);
    } catch (const std::exception& e) {
        Trace(e.what());
        LogError("KvImport", e.what());
    }
}

std::string TDoCoreAction::DoKvExecuteAPI(const std::string& ExecAPIDefName) {
    try {
        TKvExecAPI api(kvp);
        api.MainParser = CoreParser;
        api.SchJobid = SchJobid;
        api.ActionName = name;
        api.ScriptName = Job_ScriptName;
        api.ForKvScript = ForKvScript;
        return api.KvExecuteAPI(ExecAPIDefName);
    } catch (const std::exception& e) {
        errmsg = e.what();
        Trace(errmsg);
        LogError("KvExecuteAPI", errmsg);
        return "";
    }
}

// A save that answers with an error failed as much as one that raised: both are logged
// and their message is the handler's answer, which the evaluator takes for the call's
// failure.
std::string TDoCoreAction::SaveJSONData(const std::string& JSONStr) {
    std::string message;
    try {
        TSaveJSONData save(kvp);
        message = SaveErrorMessage(save.SaveJsOnData(JSONStr));
    } catch (const std::exception& e) {
        message = e.what();
    }
    if (message.empty()) return "";
    gf().DoDebug().Log(gf().Kvp_logstr + "\\uDoAction\\SaveJSONData - " + message);
    Trace("Error in SaveJSONData - " + message);
    return message;
}

std::string TDoCoreAction::GetJsonValue(const std::string& JsonInput, const std::string& Class1,
                                        const std::string& Class2, const std::string& Class3,
                                        const std::string& Class4, const std::string& Class5) {
    const std::optional<json::Tree> value = json::Read(JsonInput);
    if (!value) return "";
    if (!value->is_object()) {
        const std::string message = "The JSON value is not an object";
        gf().DoDebug().Log(gf().Kvp_logstr + "\\uDoAction\\GetJsonValue - " + message);
        Trace("Error in GetJsonValue - " + message);
        return message;
    }
    return GetJsonPathValue(*value, {Class1, Class2, Class3, Class4, Class5});
}

void TDoCoreAction::DoSetCaption(const std::string& FldName, const std::string& FldCaption) {
    Trace("Setting Caption for : " + FldName);
    if (!StoreData || !StoreData->structdef.GetField(FldName)) return;
    std::string caption = FldCaption;
    const std::string trimmed = Trim(FldCaption);
    if (!trimmed.empty() && trimmed[0] == ':') caption = CoreParser->GetVarValue(Trim(trimmed.substr(1)));
    Trace("New Caption : " + caption);
    formControlNode += "{\"fldname\":\"" + JsonText(FldName) + "\",\"setcaption\":\"" + JsonText(caption) + "\"},";
}

std::string TDoCoreAction::showUserMessage(const std::string& msg, const std::string&) {
    Error_msg.clear();
    try {
        std::string message = msg;
        if (msg.find(':') != std::string::npos) {
            std::vector<TMessagePiece> pieces{{msg, false}};
            for (std::string token = NextToken(pieces); !token.empty(); token = NextToken(pieces))
                pieces = ReplaceToken(pieces, token, CoreParser->GetVarValue(token.substr(1)));
            message.clear();
            for (const TMessagePiece& p : pieces) message += p.text;
            message += " ";
        }
        createmsgnode(message);
        return message;
    } catch (const std::exception& e) {
        return LogError("showUserMessage", e.what());
    }
}

}  // namespace kv
