// The run records of the e-mail action: one row per run in EmailDetails and one per
// failed mail in EmailExceptionDetails, both created when missing in the text of the
// connection's database kind.
//
//   run start ──StoreEmailDetails──▶ EmailDetails (Id, session, user, time, context …)
//   failed mail ──StoreExceptionDetails──▶ EmailExceptionDetails (Id, line, values, error)
//   run end ──UpdateMailDetails──▶ TotalLines, SuccLines, Status
//
// Rows are written under the names the tables were created with, so that a server with
// case-sensitive table names finds them. A value wider than its column is cut to the
// column's width: the row is kept. An error text is masked before its cut, as it may quote
// a decrypted text. None of this ever stops a run.
#include "documents/uSendEMail.h"

#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uDoDebug.h"

namespace kv {
namespace {

const char kRunTable[] = "EmailDetails";
const char kFailureTable[] = "EmailExceptionDetails";

// The first `width` characters of the text (whole characters of UTF-8 text).
std::string Fit(const std::string& text, std::size_t width) {
    if (!IsValidUtf8(text)) return text.substr(0, width);
    const std::u32string codes = Utf8ToCodePoints(text);
    return codes.size() <= width ? text : CodePointsToUtf8(codes.substr(0, width));
}

std::string RunTableSql(const std::string& kind) {
    const bool oracle = kind == "oracle";
    const std::string text = oracle ? "varchar2" : "varchar";
    const std::string stamp = oracle ? "date" : kind == "postgre" ? "Timestamp" : "datetime";
    return "CREATE TABLE EmailDetails(Id " + text + "(30), Sessionid " + text + "(30), Username " + text +
           "(50),Calledon " + stamp + ", Context " + text + "(50), StructType " + text + "(1), StructName " + text +
           "(10), Recordid Numeric(15), Act_Script_Name " + text + "(25), Params " + text + "(1000), emaildefname " +
           text + "(100), TotalLines numeric(5), SuccLines numeric(5),  Status " + text + "(500))";
}

std::string FailureTableSql(const std::string& kind) {
    const std::string text = kind == "oracle" ? "varchar2" : "varchar";
    return "Create table EmailExceptionDetails(Id " + text + "(30),Transid " + text +
           "(5),Recordid numeric(15),IviewName " + text + "(10),EMailDet varchar(1000),Lineno numeric(5),ErrorMsg " +
           text + "(1000))";
}

}  // namespace

std::string TSendEMail::IdText(TRecordId id) { return IntToStr(id); }

void TSendEMail::checkForEmailTables() {
    // Kinds without a text of their own (Access and the like) take the common one.
    const std::string kind = DbKind();
    try {
        if (!Kvp->TableFound(kRunTable)) Kvp->ExecSQL(RunTableSql(kind), "", "", false);
        if (!Kvp->TableFound(kFailureTable)) Kvp->ExecSQL(FailureTableSql(kind), "", "", false);
    } catch (const std::exception& e) {
        Trace(std::string(" Error in checkForEmailTables : ") + e.what());
    }
}

void TSendEMail::StoreEmailDetails() {
    try {
        TGeneralFunctions& g = gf();
        TXDS& x = *dxds;
        x.close();
        x.ClearEdit();
        x.Append(kRunTable);
        x.Submit("Id", Fit(NowStringId, 30), "c");
        x.Submit("Sessionid", Fit(ForKvScript || !g.IsService ? g.d_sessionid : g.SessionId, 30), "c");
        x.Submit("Username", Fit(g.username, 50), "c");
        x.Submit("Calledon", DateTimeToStr(Kvp->dbm->GetServerDateTime(), g.FormatSettings), "d");
        x.Submit("Context", Fit(ForKvScript ? "Jobid=" + SchJobid : g.IsService ? "Web" : "Desktop", 50), "c");
        x.Submit("StructType", Fit(StructType, 1), "c");
        x.Submit("StructName", Fit(StructName, 10), "c");
        x.Submit("Act_Script_Name", Fit(ForKvScript ? ScriptName : ActionName, 25), "c");
        x.Submit("Recordid", IdText(Recordid), "n");
        x.Submit("Params", Fit(iviewparams, 1000), "c");
        x.Submit("emaildefname", Fit(DefName, 100), "c");
        x.Post();
    } catch (const std::exception& e) {
        Trace(std::string("Error in storing email details: ") + e.what());
    }
}

void TSendEMail::UpdateMailDetails(const std::string& message) {
    try {
        TXDS& x = *dxds;
        x.close();
        x.ClearEdit();
        x.Edit(kRunTable, "id=" + gf().SqlTextLiteral(DbKind(), NowStringId));
        x.Submit("TotalLines", IntToStr(CurLine), "n");
        x.Submit("SuccLines", IntToStr(SuccLine), "n");
        x.Submit("Status", gf().DoDebug().MaskedToWidth(!message.empty() ? message : b_Failed ? "Fail" : "Success", 500), "c");
        x.Post();
    } catch (const std::exception& e) {
        Trace(std::string("Error in updating email details: ") + e.what());
        LogError("\\uSendEmail\\UpdateMailDetails - ", e.what());
    }
}

void TSendEMail::StoreExceptionDetails(const std::string& message) {
    b_Failed = true;
    try {
        TXDS& x = *dxds;
        x.close();
        x.ClearEdit();
        x.Append(kFailureTable);
        x.Submit("Id", Fit(NowStringId, 30), "c");
        x.Submit("Transid", Fit(v_Transid, 5), "c");
        x.Submit("Recordid", IdText(v_Recordid), "n");
        if (!v_EMailDet.empty()) {
            v_EMailDet = Fit(v_EMailDet.substr(1), 1000);
            x.Submit("emailDet", v_EMailDet, "c");
        }
        x.Submit("Lineno", IntToStr(CurLine), "n");
        x.Submit("ErrorMsg", gf().DoDebug().MaskedToWidth(message, 1000), "c");
        x.Post();
    } catch (const std::exception& e) {
        Trace(std::string("Error in storing email details: ") + e.what());
        LogError("\\uSendEmail\\StoreExceptionDetails - ", e.what());
    }
}

}  // namespace kv
