// The action engine object's life and its JSON result texts.
//
//   createcmdnode(cmd, val) ──▶ cmdnode += {"cmd":"<cmd>","cmdval":"<val>"   (caller adds keys and "},")
//   createmsgnode(msg)      ──GetVelmarMsg, quotes dropped──▶ msgnode += <msg>,
//
// Every raw value goes through JsonText, so a backslash, a control character or a quote
// of a value cannot end its string early or add keys to what the client parses.
#include "actions/uDoCoreAction.h"

#include "platform/json/Json.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uDoDebug.h"

namespace kv {

std::string JsonText(const std::string& raw) {
    const std::string quoted = json::Quoted(raw);
    return quoted.substr(1, quoted.size() - 2);
}

TDoCoreAction::TDoCoreAction(TKvProvider& KvPro) : kvp(&KvPro) {
    TDBManager& dbm = *kvp->dbm;
    fOwnParser = std::make_unique<TOmbrinEVAL>(TEvalServices{gf(), &dbm, kvp});
    CoreParser = fOwnParser.get();
    Cxds();
    jxds = dbm.GetXDS();
    sjxds = dbm.GetXDS();
    fldnode = "{\"data\":[";
    cmdnode = "{\"command\":[";
    msgnode = "{\"message\":[{\"msg\":\"";
    formControlNode = "{\"formcontrol\":[";
}

TXDS& TDoCoreAction::Cxds() {
    if (!cxds) {
        cxds = kvp->dbm->GetXDS();
        cxds->Setbuffered(true);
    }
    return *cxds;
}

// The owned objects go with their members (each copy-table dataset once, the datasets
// closing as they are freed). An evaluator still lent is handed back with its own event
// handlers and never freed; the store, the data store, the definitions, the validation
// object and the file and parameter lists belong to the callers.
TDoCoreAction::~TDoCoreAction() {
    if (tempParser) ReSetParser();
    CopyTable = nullptr;
}

void TDoCoreAction::Trace(const std::string& line) const { gf().DoDebug().Msg(line); }

void TDoCoreAction::createcmdnode(const std::string& cmd, const std::string& val) {
    cmdnode += "{\"cmd\":\"" + JsonText(cmd) + "\",\"cmdval\":\"" + JsonText(val) + "\"";
}

void TDoCoreAction::AddCommand(const std::string& cmd, const std::string& val) {
    createcmdnode(cmd, val);
    cmdnode += "},";
}

void TDoCoreAction::createmsgnode(const std::string& msg) {
    Trace("Creating message node");
    if (Trim(msg).empty()) return;
    const std::string text = StringReplace(kvp->dbm->GetVelmarMsg(msg), "\"", "", TReplaceFlags::rfReplaceAll);
    msgnode += JsonText(text) + ",";
}

}  // namespace kv
