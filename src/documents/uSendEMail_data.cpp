// What a mail of the e-mail action is about: the mail SQL with its placeholders filled,
// a report's SQL, and transactions loaded and recomputed through objects cached per
// transaction type for the run.
//
//   mail SQL ──FillCompanyParams: {name}──▶ FillCompositeParams: (:name)──▶ :name bound
//   filter ──GetRecordIdForFilter──▶ record id ──LoadAndValidate──▶ LoadTrans ─▶ FillAndValidate
//   transaction type ──GetDbObj──▶ definition, data store, validation, evaluator (kept)
//
// A variable's value never becomes words of the statement: "{name}" inside the author's
// quotes is rebuilt by the session's quoting helper, bare it must be a number (numeric
// variables) or a number or name; "(:name)" takes only a list of numbers and quoted texts,
// each written again as the session writes it.
#include "documents/uSendEMail.h"

#include <optional>
#include <vector>

#include "documents/uDefinitionSettings.h"
#include "documents/uDocumentSql.h"
#include "expr/UParse.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uDoDebug.h"

namespace kv {

// ---- Placeholders of the mail SQL

std::string TSendEMail::FillCompanyParams(const std::string& sql) {
    Trace("FillCompanyParams starts");
    TOmbrinEVAL& p = Main();
    const std::string kind = DbKind();
    bool numeric = false;
    const auto value = [&](const std::string& placeholder) {
        const std::string name = Trim(placeholder);
        std::string v = p.GetVarValue(name);
        numeric = LowerCase(p.LastVarType) == "n";
        if (numeric) {
            v = gf().RemoveCommas(v);
            if (v.empty()) v = "0";
        }
        Trace(name + " = " + p.Shown(name, v));
        return v;
    };
    TSqlMacroWriters writers;
    writers.bare = [&](const std::string& placeholder) -> std::optional<std::string> {
        const std::string v = value(placeholder);
        return numeric ? SqlMacroNumber(gf(), Trim(placeholder), v) : SqlMacroValue(Trim(placeholder), v);
    };
    writers.quoted = [&](const std::string& placeholder) -> std::optional<std::string> { return value(placeholder); };
    writers.literal = [&](const std::string& text) { return gf().SqlTextLiteral(kind, text); };
    std::string filled;
    if (!RebuildSqlMacros(sql, writers, filled)) throw EDatabaseError("Invalid SQL");
    return FillCompositeParams(filled);
}

std::string TSendEMail::FillCompositeParams(const std::string& sql) {
    Trace("FillCompositeParams starts");
    TOmbrinEVAL& p = Main();
    return FillSqlLists(
        sql, gf(), DbKind(), [&p](const std::string& name) { return p.GetVarValue(name); },
        [this, &p](const std::string& name, const std::string& group) {
            Trace(name + " = " + p.Shown(name, group));
        });
}

void TSendEMail::AssignSqlParams(TXDS& dataset) { defsettings::BindVarParams(dataset, Main()); }

// ---- Report SQL

std::string TSendEMail::GetIviewSQL(const std::string& name) {
    return defsettings::ReportSql(gf().DoDebug(), *Kvp, name);
}

// ---- Transactions

TRecordId TSendEMail::GetRecordIdForFilter(const std::string& filter) {
    Trace("Getting recordid for filterstring " + filter);
    if (filter.empty()) return 0;
    const std::string table = Dbobj->sdef->PrimaryTable;
    sxds->close();
    sxds->CDS->SetSql("select " + table + "id as rid from " + table + " where " + filter);
    AssignSqlParams(*sxds);
    sxds->open();
    const TRecordId id = sxds->eof() ? 0 : gf().strtoidz(sxds->fieldbyname("rid")->value);
    sxds->close();
    return id;
}

void TSendEMail::LoadAndValidate(TRecordId recid) {
    TDbObj& o = *Dbobj;
    const std::string id = IdText(recid);
    Trace("Loading and validating data for tstruct = " + o.name + ", recordid " + id);
    sType = "tstructs";
    sName = o.name;
    sRecid = recid;
    o.sd->LoadTrans(recid);
    o.parser->RegisterVar("ChildDoc", 'c', o.sd->ChildDoc);
    o.parser->RegisterVar("recordid", 'n', id);
    // A loaded transaction is recomputed, not checked again.
    o.val->Validation = false;
    o.val->Loading = true;
    o.val->FillAndValidate(false);
}

pDbObj TSendEMail::GetDbObj(const std::string& transid) {
    Trace("Getting DbObj");
    return FindOrMakeDbObj(DbObjs, *Kvp, transid);
}

void TSendEMail::ClearDbObjs() {
    Trace("Clearing  DbObjs");
    Dbobj = nullptr;
    DbObjs.clear();
}

}  // namespace kv
