// The records of the print action: one row per call in kvprintdetails and one per failed
// item in KvPrintExceptionDetails, both created when missing in the text of the
// connection's database kind (MariaDB takes the MySQL text).
//
//   call start ──InsertPrintDetails──▶ kvprintdetails (id, session, user, time, context …)
//   each item  ──UpdatePrintDetails──▶ the eight settings the item runs with
//   failed item ──InsertPrintException──▶ KvPrintExceptionDetails (item, line, error)
//   call end   ──UpdatePrintStatus──▶ totallines, succlines, status
//
// A value wider than its column is cut to the column's width, so the row is kept; an error
// text is masked before its cut, as it may quote a decrypted text. None of this ever
// stops a call: a row that cannot be written is only traced.
#include "documents/uPrintDocs.h"

#include "expr/UOmbrinEVAL.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uDoDebug.h"
#include "session/uXDS.h"
#include "structstore/uKvProvider.h"

namespace kv {
namespace {

const char kDetailsTable[] = "kvprintdetails";
const char kExceptionTable[] = "KvPrintExceptionDetails";

// The settings columns of a details row, with their widths; kvprintsqltext is a long text.
struct TSettingColumn {
    const char* name;
    int width;  // 0: long text
};
const TSettingColumn kSettingColumns[] = {
    {"kvprintwhat", 30},       {"kvprinttransid", 10}, {"kvprintfilterstring", 200}, {"kvprintformnames", 1000},
    {"kvprintiviewname", 10}, {"kvprintsqltext", 0},  {"kvprintsaveto", 1000},      {"kvprintparams", 1000},
};

bool HasLogTableText(const std::string& kind) {
    return kind == "oracle" || kind == "ms sql" || kind == "mysql" || kind == "postgre";
}

std::string TextType(const std::string& kind, int width) {
    return (kind == "oracle" ? "varchar2(" : "varchar(") + IntToStr(width) + ")";
}

}  // namespace

std::string TPrintDocs::PrintDetailsTableText(const std::string& kind) {
    if (!HasLogTableText(kind)) return "";
    const std::string stamp = kind == "oracle" ? "date" : kind == "postgre" ? "timestamp" : "datetime";
    const std::string longText = kind == "oracle" ? "nclob" : kind == "ms sql" ? "VARCHAR(MAX)" : "text";
    std::string sql = "create table kvprintdetails (id " + TextType(kind, 30) + ", sessionid " + TextType(kind, 30) +
                      ", username " + TextType(kind, 50) + ", calledon " + stamp + ", context " + TextType(kind, 50) +
                      ", act_script_name " + TextType(kind, 25) + ", kvprintdefname " + TextType(kind, 100);
    for (const TSettingColumn& c : kSettingColumns)
        sql += ", " + std::string(c.name) + " " + (c.width ? TextType(kind, c.width) : longText);
    return sql + ", totallines numeric(5), succlines numeric(5), status " + TextType(kind, 500) + ")";
}

std::string TPrintDocs::PrintExceptionTableText(const std::string& kind) {
    if (!HasLogTableText(kind)) return "";
    return "create table KvPrintExceptionDetails (Id " + TextType(kind, 30) + ", Transid " + TextType(kind, 5) +
           ", Recordid numeric(15), IviewName " + TextType(kind, 10) + ", FormNames " + TextType(kind, 200) +
           ", FileName " + TextType(kind, 500) + ", Lineno numeric(5), ErrorMsg " + TextType(kind, 1000) + ")";
}

void TPrintDocs::checkForKvPrintTables() {
    // Kinds without a text (Access and the like) get no table: their rows are only traced.
    const std::string kind = DbKind();
    try {
        if (!Kvp->TableFound("KvPrintdetails") && HasLogTableText(kind))
            Kvp->ExecSQL(PrintDetailsTableText(kind), "", "", false);
        if (!Kvp->TableFound(kExceptionTable) && HasLogTableText(kind))
            Kvp->ExecSQL(PrintExceptionTableText(kind), "", "", false);
    } catch (const std::exception& e) {
        Trace(std::string(" Error in checkForKvPrintTables : ") + e.what());
    }
}

void TPrintDocs::InsertPrintDetails() {
    try {
        TGeneralFunctions& g = gf();
        TXDS& x = *dxds;
        x.close();
        x.ClearEdit();
        x.Append(kDetailsTable);
        x.Submit("id", LeftChars(NowStringId, 30), "c");
        x.Submit("sessionid", LeftChars(ForKvScript || !g.IsService ? g.d_sessionid : g.SessionId, 30), "c");
        x.Submit("username", LeftChars(g.username, 50), "c");
        x.Submit("calledon", DateTimeToStr(Kvp->dbm->GetServerDateTime(), g.FormatSettings), "d");
        x.Submit("context", LeftChars(ForKvScript ? "Jobid=" + SchJobid : g.IsService ? "Web" : "", 50), "c");
        x.Submit("act_script_name", LeftChars(ForKvScript ? ScriptName : ActionName, 25), "c");
        x.Submit("kvprintdefname", LeftChars(DefName, 100), "c");
        x.Post();
    } catch (const std::exception& e) {
        Trace(std::string("Error in storing email details: ") + e.what());
    }
}

void TPrintDocs::UpdatePrintDetails() {
    try {
        TXDS& x = *dxds;
        x.close();
        x.ClearEdit();
        x.Edit(kDetailsTable, "id=" + gf().SqlTextLiteral(DbKind(), NowStringId));
        for (const TSettingColumn& c : kSettingColumns) {
            const std::string value = parser ? parser->GetVarValue(c.name) : "";
            x.Submit(c.name, c.width ? LeftChars(value, c.width) : value, "c");
        }
        x.Post();
    } catch (const std::exception& e) {
        Trace(std::string("Error in updating printdetails: ") + e.what());
    }
}

void TPrintDocs::UpdatePrintStatus(const std::string& error) {
    try {
        TXDS& x = *dxds;
        x.close();
        x.ClearEdit();
        x.Edit(kDetailsTable, "id=" + gf().SqlTextLiteral(DbKind(), NowStringId));
        x.Submit("totallines", IntToStr(CurLine), "n");
        x.Submit("succlines", IntToStr(SuccLine), "n");
        x.Submit("status", gf().DoDebug().MaskedToWidth(!error.empty() ? error : b_Failed ? "Fail" : "Success", 500), "c");
        x.Post();
    } catch (const std::exception& e) {
        Trace(std::string("Error in updating status: ") + e.what());
    }
}

void TPrintDocs::InsertPrintException(const std::string& error) {
    b_Failed = true;
    try {
        TXDS& x = *dxds;
        x.close();
        x.ClearEdit();
        x.Append(kExceptionTable);
        x.Submit("Id", LeftChars(NowStringId, 30), "c");
        x.Submit("Transid", LeftChars(v_Transid, 5), "c");
        x.Submit("Recordid", IntToStr(v_Recordid), "n");
        x.Submit("IviewName", LeftChars(v_iviewName, 10), "c");
        x.Submit("FormNames", LeftChars(v_FormName, 200), "c");
        x.Submit("FileName", LeftChars(v_FileName, 500), "c");
        x.Submit("Lineno", IntToStr(CurLine), "n");
        x.Submit("ErrorMsg", gf().DoDebug().MaskedToWidth(error, 1000), "c");
        x.Post();
    } catch (const std::exception& e) {
        Trace(std::string("Error in storing print details: ") + e.what());
    }
}

}  // namespace kv
