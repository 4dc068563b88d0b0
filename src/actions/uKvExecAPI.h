// src/actions/uKvExecAPI.h
//
// `TKvExecAPI`, the API call a script asks for by a definition name.
//
//   KvExecuteAPI(name)
//     kvapijobdetails made when missing (by the database kind; a failure only traced)
//     settings: the caller's variables of the five names (ScriptVars)
//               ──▶ the executeapidef row of the name registered in MainParser
//               ──▶ ScriptVars registered over it, so what the script set wins
//     ──▶ MainParser.ExecuteAPI(request id, URL, method, parameters, headers, body)
//     ──▶ the answer, or the text of the HTTP failure (ExecuteAPI raises nothing)
//
// Only a definition name that has no row, or a failure of the settings, raises
// ("Error in KvExecuteAPI-…"). One object serves one call on the caller's thread.
#pragma once
#include <array>
#include <memory>
#include <string>

#include "expr/UOmbrinEVAL.h"
#include "platform/rtl/StringList.h"
#include "session/uXDS.h"
#include "structstore/uKvProvider.h"

namespace kv {

class TKvExecAPI {
public:
    explicit TKvExecAPI(TKvProvider* Kvpro);
    ~TKvExecAPI();
    TKvExecAPI(const TKvExecAPI&) = delete;
    TKvExecAPI& operator=(const TKvExecAPI&) = delete;

    // The answer of the call; raises on errors of the settings.
    std::string KvExecuteAPI(const std::string& ExecAPIDefName);

    // The settings, in the order of executeapidef's columns.
    static const std::array<const char*, 5> kSettingNames;

    TKvProvider* Kvp;
    std::string DefName;
    std::string NowStringId;
    bool FromDef = false;
    TStringList ScriptVars;
    std::unique_ptr<TXDS> mxds;
    int SuccLine = 0, CurLine = 0;
    std::string URLStr, ParamStr, HeaderStr, ReqStr, ServMethod;
    bool ForKvScript = false;
    TOmbrinEVAL* MainParser = nullptr;  // the caller's (lent), set before the call
    std::string ScriptName, ActionName;
    std::string SchJobid;

private:
    TGeneralFunctions& gf() const;
    void Trace(const std::string& line) const;
    void Log(const std::string& step, const std::string& message) const;
    void checkForAPITables();
    void OpenAPIDataCDS();
    std::string CallExecAPI();
};

// The CREATE TABLE text of kvapijobdetails for a database kind ("oracle", "ms sql",
// "mysql" or "mariadb", "postgre"); "" for any other kind.
std::string APIDetailsTableText(const std::string& kind);

}  // namespace kv
