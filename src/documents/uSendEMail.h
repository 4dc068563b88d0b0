// src/documents/uSendEMail.h
//
// `TSendEMail`, the definition-driven e-mail action: one run reads the settings of an
// e-mail definition ("EmailDef", overridden by evaluator variables of the same names),
// prepares what each mail is about and hands one small mail document per mail to the
// host, which sends it. The object never talks to a mail server itself.
//
//   SendEMail(name) ──run row (EmailDetails)──▶ settings: variables ─▶ definition row
//     EMailWhat "general"              ─▶ one mail from the settings
//               "form data"            ─▶ filter ─▶ record id ─▶ LoadTrans + FillAndValidate ─▶ one mail
//               "form data from sql"   ─▶ EMailSQLText ─┐ one mail per row; with columns
//               "form data from iview" ─▶ report SQL ───┘ "EMailTransid" and "recordid" each
//                                                         row's transaction is loaded first
//               "iview"                ─▶ the report run into a grid ─▶ one mail carrying it
//     each mail: OnSetParser(evaluator) ─▶ <root><mailto/>…<bcc/></root> ─▶ OnSendMail ─▶ OnReSetParser
//     each failed mail ──▶ a failure row (EmailExceptionDetails); the run row gets the counts
//     and "Success", "Fail" or the run's error
//
// Values of evaluator variables reach the mail SQL only as the session's literals or as
// checked numbers and names; selection-table values are bound. Bookkeeping rows never
// stop a run: their failures are traced and logged.
//
// The unit sits with the mail sender, above the report engine it runs for the "iview"
// way; the action engine, below both, can reach it only through a binding of its own.
//
// One object serves one run on the caller's thread; nothing here is locked.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "actions/uDoCoreAction.h"
#include "expr/UOmbrinEVAL.h"
#include "platform/rtl/StringList.h"
#include "platform/ui/Grid.h"
#include "session/uXDS.h"
#include "structstore/uKvProvider.h"
#include "transaction/uStoreData.h"

namespace kv {

class TOmbrinQuery;
class TXSMTP;

// Method types of the unit (TOnSendMail, one mail document to send, is the evaluator's).
using TOnReSetParser = std::function<void()>;
using TOnSetParser = std::function<void(TOmbrinEVAL* tp)>;
using TOnSetStoreData = std::function<void(TStoreData* sData, TValidate* sValidate, TRecordId sRecid)>;
using TOnSendMailForService = std::function<std::string(pugi::xml_node n)>;
// tSMail is the TSendEMail itself.
using TOnSetIviewProps = std::function<void(void* tSMail, std::string ivname)>;

class TSendEMail {
public:
    explicit TSendEMail(TKvProvider& KvPro);
    virtual ~TSendEMail();
    TSendEMail(const TSendEMail&) = delete;
    TSendEMail& operator=(const TSendEMail&) = delete;

    // One run; "" when it succeeded, else raises "Error in SendEMail-" and the reason.
    std::string SendEMail(const std::string& EMailDefName);
    // Hands the report of the "iview" way to the mail sender; the report's evaluator.
    TOmbrinEVAL* AssignIviewProps(TXSMTP& smtp);
    // The report evaluator's cell lookup: ColName's cell of the first grid row whose
    // RColName cell equals Rvalue (both trimmed), without thousands separators; "" when
    // no row matches.
    std::string DoGetCell(const std::string& ColName, const std::string& RColName, const std::string& Rvalue);

    // ---- Fields, in the order the design lists them
    TKvProvider* Kvp;                         // lent
    std::unique_ptr<pugi::xml_document> xml;  // the mail document of the current mail
    std::unique_ptr<TXDS> mxds;               // the definition row
    std::unique_ptr<TXDS> sxds;               // record lookup and mail SQL (buffered)
    std::unique_ptr<TXDS> dxds;               // run and failure rows
    bool FromDef = false;
    TStringList ScriptVars;  // name=value of the settings given as variables
    pDbObj Dbobj = nullptr;
    TDbObjList DbObjs;  // one per transaction type for the run
    std::string sName, sType;
    TRecordId sRecid = 0;
    bool CallServiceSendMail = false;
    std::unique_ptr<TOmbrinQuery> iview;
    std::string x__headtext1, x__headtext2, x__headtext3;
    std::string iviewparams;
    std::unique_ptr<ui::Grid> x__sg;
    std::string NowStringId;
    std::string DefName;
    std::string v_Transid;
    std::string v_EMailDet;
    TRecordId v_Recordid = 0;
    int SuccLine = 0, CurLine = 0;
    bool StoreFieldDetails = false;
    bool b_Failed = false;
    TOmbrinEVAL* MainParser = nullptr;  // lent
    bool ForDeskTop = false;
    TOnSendMail OnSendMail;
    bool ForKvScript = false;
    TOnReSetParser OnReSetParser;
    TOnSetParser OnSetParser;
    TOnSetStoreData OnSetStoreData;
    TOnSendMailForService OnSendMailForService;
    std::string ErrorStr;
    TOnSetIviewProps OnSetIviewProps;
    std::string ActionName, SchJobid, StructType, StructName, ScriptName;
    TRecordId Recordid = 0;

private:
    TGeneralFunctions& gf() const;
    void Trace(const std::string& line) const;
    void LogError(const std::string& where, const std::string& message) const;
    std::string DbKind() const;
    // Writes the error-log line and the trace line of a failed step; its message.
    std::string Failed(const std::string& logLine, const std::string& traceLine, const std::exception& e) const;
    // The pieces of the text between separators, in order up to the first empty one.
    static std::vector<std::string> Pieces(const std::string& text, char separator);
    // A record id as decimal text.
    static std::string IdText(TRecordId id);

    // Bookkeeping (uSendEMail_tables.cpp)
    void checkForEmailTables();
    void StoreEmailDetails();
    void UpdateMailDetails(const std::string& message);
    void StoreExceptionDetails(const std::string& message);

    // Settings
    void GetMailDataFromVars();
    void OpenMailDataCDS(const std::string& name);
    void GetMailDetails();
    std::string GetMailValue(const std::string& name);
    void RegisterMailDataVars(TOmbrinEVAL& parser);
    void RegisterScriptVars(TOmbrinEVAL& parser);
    void RegisterMailParams();
    void RegisterRowVars(TOmbrinEVAL& parser, TXDS& row);

    // One mail
    void PrepareMailXml(TOmbrinEVAL& parser);
    void DispatchMail();
    // Runs `mail` with OnReSetParser after it whenever it called SetParserFor.
    void WithParserSwitch(const std::function<void()>& mail);
    void SetParserFor(TOmbrinEVAL& parser);
    void ResetParser();
    // The caller's evaluator; raises when the host did not give one.
    TOmbrinEVAL& Main() const;
    // A single-mail way: line 1; a failure writes its row and is raised again.
    void SingleMail(const std::string& way, const std::function<void()>& mail);

    // The five ways
    void SendMailGeneral();
    void SendMailFormData();
    void SendMailFromSql(const std::string& iviewname);
    void SendMailForRecord(TXDS& row);
    void SendMailForRow(TXDS& row);
    // The mail about the loaded transaction of Dbobj, from its evaluator.
    void MailAboutRecord(TRecordId recid);
    void SendMailIview(const std::string& name);

    // Data of a mail (uSendEMail_data.cpp)
    std::string GetIviewSQL(const std::string& name);
    TRecordId GetRecordIdForFilter(const std::string& filter);
    void LoadAndValidate(TRecordId recid);
    void AssignSqlParams(TXDS& dataset);
    std::string FillCompanyParams(const std::string& sql);
    std::string FillCompositeParams(const std::string& sql);
    pDbObj GetDbObj(const std::string& transid);
    void ClearDbObjs();

    // The report way (uSendEMail_iview.cpp)
    void OpenIview(const std::string& name, TOmbrinEVAL& parser);
    TStringList SplitIviewParams() const;
    void AssignIviewParams();
    void CreateSelectionTable(const std::string& name, const std::string& type, const std::string& values);

    std::unique_ptr<TXDS> fFontCDS;  // the report's font dataset, alive as long as the report
    bool fParserSet = false;         // OnSetParser was called for the current mail
};

}  // namespace kv
