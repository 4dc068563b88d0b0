// The evaluator's report events while a script runs: open a report for the client, and
// create, save or delete a report definition through the definition builders.
//
//   openiview ──▶ {"cmd":"openiview",…,"showin"[,"pname","pvalue"]}   (no access check)
//   createiview ──CreateIview──▶ error text raised, logged "\uOmbrinEval\CreateIview"
//   saveiview ──stored definition's "actions", "dtasks"──▶ SaveIviewStructure
//             ("CreateStruct_dwb", "dwb_") ──errormsg raised, logged "\uCreateStructXMLForm\CreateIview"
//   deleteiview ──DeleteStructure ▶ kvuseraccess rows ▶ kvscripts rows ▶ pages ▶ tables──▶
//               "" or the error that ended the sequence (the evaluator raises it)
//
// The two table deletions bind the report's name, log a failure and never raise, so the
// deletion goes on with the next step. The builders are reached through
// ReportDefBindings (uActionReportDefs.h).
#include "actions/uActionReportDefs.h"
#include "actions/uDoCoreAction.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"

namespace kv {
namespace {

// The bound operation, or the error that nothing bound it.
template <typename Operation>
const Operation& Bound(const Operation& operation, const char* builder) {
    if (!operation) throw Exception(std::string(builder) + " is not available yet");
    return operation;
}

}  // namespace

TReportDefBindings& ReportDefBindings() {
    static TReportDefBindings bindings;
    return bindings;
}

std::string TDoCoreAction::DoOpenIview(const std::string& pName, const std::string& pShowIn,
                                       const std::string& pVisible, const std::string& pFieldValues) {
    Trace("Open Iview : " + pName);
    std::string result = pName + ",";
    Trace(result);
    SetContainer(pShowIn, pVisible);
    result += Container + ",";
    Trace(result);
    Moved_To_Other_Page = true;
    createcmdnode("openiview", pName);
    AddKey("showin", Container);
    if (!pFieldValues.empty()) {
        TFormParams params;
        for (const std::string& item : FieldValueItems(pFieldValues)) {
            const auto [variable, parameter] = NameValue(item);
            params.emplace_back(WithoutColon(parameter), CoreParser->GetVarValue(WithoutColon(variable)));
        }
        AddJoinedParams(params, "###");
    }
    cmdnode += "},";
    return "openiview," + result;
}

std::string TDoCoreAction::DoCreateIview(const std::string& ivName, const std::string& ivCap,
                                         const std::string& sqltext, const std::string& paramtext) {
    std::string result;
    try {
        result = Bound(ReportDefBindings().CreateIview, "TCreateIview")(*kvp, ivName, ivCap, sqltext, paramtext);
    } catch (const std::exception& e) {
        result = e.what();
        gf().DoDebug().Log(gf().Kvp_logstr + "\\uOmbrinEval\\CreateIview - " + result);
        Trace(result);
    }
    if (!result.empty()) throw Exception(result);
    return "";
}

std::string TDoCoreAction::DoSaveIview(const std::string& ivname, const std::string& defaultPage) {
    Trace("SaveIview Method Starts");
    std::string result;
    try {
        TXmlDocument stored;
        try {
            stored = kvp->GetStructure("iviews", ivname, "", "");
        } catch (const std::exception&) {
            // A report without a readable definition is built without actions and tasks.
        }
        TIviewStructureRequest request;
        request.ivname = ivname;
        request.defaultPage = defaultPage;
        if (stored) {
            request.actnode = stored->document_element().child("actions");
            request.dtasknode = stored->document_element().child("dtasks");
        }
        request.servicename = "CreateStruct_dwb";
        request.TblPrefix = "dwb_";
        Trace("Error message - ");
        const auto& save = Bound(ReportDefBindings().SaveIviewStructure, "TCreateIviewStructure");
        const std::string errormsg = save(*kvp, request);
        Trace("Error message - " + errormsg);
        if (!errormsg.empty()) throw Exception(errormsg);
        Trace("CreateIview Method Ends");
    } catch (const std::exception& e) {
        result = e.what();
        gf().DoDebug().Log(gf().Kvp_logstr + "\\uCreateStructXMLForm\\CreateIview - " + result);
    }
    if (!result.empty()) throw Exception(result);
    return "";
}

std::string TDoCoreAction::DoDeleteIview(const std::string& ivName) {
    Trace("DeleteIview module starts");
    std::string result;
    try {
        kvp->DeleteStructure("iviews", ivName);
        RemoveUserAccess(ivName);
        RemoveFromKvScripts(ivName);
        RemovePages("iview", ivName);
        DeleteIviewTables(ivName);
    } catch (const std::exception& e) {
        result = e.what();
        const std::string line = gf().Kvp_logstr + "\\uDoAction\\DeleteIview - " + result;
        gf().DoDebug().Log(line);
        Trace(line);
    }
    Trace("DeleteIview module ends");
    return result;
}

void TDoCoreAction::RemoveUserAccess(const std::string& ivName) {
    DeleteReportRows("RemoveUserAccess", "delete from kvuseraccess where stype = 'i' and sname = :sname", ivName);
}

void TDoCoreAction::RemoveFromKvScripts(const std::string& ivName) {
    DeleteReportRows("RemoveFromKvScripts", "delete from kvscripts where stype = 'iview' and sname = :sname", ivName);
}

void TDoCoreAction::DeleteReportRows(const std::string& handler, const std::string& sql, const std::string& ivName) {
    try {
        const std::unique_ptr<TXDS> ds = kvp->dbm->GetXDS();
        ds->SetSqlText(sql);
        ds->parambyname("sname")->SetAsString(ivName);
        if (gf().RemoteLogin) ds->open();
        else ds->execsql();
        ds->close();
    } catch (const std::exception& e) {
        LogError(handler, e.what());
        Trace("Firing SQL " + sql + " <error> " + e.what());
    }
}

void TDoCoreAction::RemovePages(const std::string& kind, const std::string& sname) {
    const auto& remove = Bound(ReportDefBindings().RemovePageAccess, "TAutoPageCreate");
    const bool report = kind == "iview";
    remove(*kvp, kind, (report ? "PageIv" : "PageTs") + sname, dtopint);
    remove(*kvp, kind, (report ? "iv_" : "ts_") + sname, dtopint);
}

void TDoCoreAction::DeleteIviewTables(const std::string& ivName) {
    Bound(ReportDefBindings().DeleteIviewTables, "TIViewTables")(*kvp, ivName);
}

}  // namespace kv
