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

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

#include "documents/uDefinitionSettings.h"
#include "expr/UParse.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uDoDebug.h"

namespace kv {
namespace {

bool IsPlainNumber(const std::string& s) {
    std::size_t at = !s.empty() && (s[0] == '-' || s[0] == '+') ? 1 : 0;
    bool digits = false, point = false;
    for (; at < s.size(); ++at) {
        if (std::isdigit(static_cast<unsigned char>(s[at])))
            digits = true;
        else if (s[at] == '.' && !point)
            point = true;
        else
            return false;
    }
    return digits;
}

// The items of a "(:name)" value: numbers and quoted texts (quotes doubled inside)
// separated by ","; nullopt for anything else.
std::optional<std::vector<std::string>> ListItems(const std::string& value) {
    std::vector<std::string> items;
    std::size_t at = 0;
    for (;;) {
        while (at < value.size() && value[at] == ' ') ++at;
        std::size_t end = at;
        if (at < value.size() && value[at] == '\'') {
            std::string text;
            for (end = at + 1;; ++end) {
                if (end >= value.size()) return std::nullopt;
                if (value[end] != '\'') {
                    text.push_back(value[end]);
                } else if (end + 1 < value.size() && value[end + 1] == '\'') {
                    text.push_back('\'');
                    ++end;
                } else {
                    break;
                }
            }
            items.push_back("'" + text);  // the mark of a text item
            ++end;
        } else {
            end = std::min(value.find(',', at), value.size());
            const std::string number = Trim(value.substr(at, end - at));
            if (!IsPlainNumber(number)) return std::nullopt;
            items.push_back(number);
        }
        while (end < value.size() && value[end] == ' ') ++end;
        if (end >= value.size()) return items;
        if (value[end] != ',') return std::nullopt;
        at = end + 1;
    }
}

}  // namespace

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
        Trace(name + " = " + v);
        return v;
    };
    TSqlMacroWriters writers;
    writers.bare = [&](const std::string& placeholder) -> std::optional<std::string> {
        const std::string v = value(placeholder);
        return numeric ? SqlMacroNumber(gf(), Trim(placeholder), v) : SqlMacroValue(Trim(placeholder), v, false);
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
    const std::string kind = DbKind();
    std::string text = sql;
    for (std::size_t open = text.find("(:"); open != std::string::npos; open = text.find("(:", open)) {
        const std::size_t close = text.find(')', open);
        if (close == std::string::npos) break;
        const std::string name = text.substr(open + 2, close - open - 2);
        const std::string value = Trim(p.GetVarValue(name));
        std::string list;
        if (!value.empty()) {
            const auto items = ListItems(value);
            if (!items)
                throw EDatabaseError("The value of (:" + name +
                                     ") is no list of numbers or quoted texts and cannot stand in sql");
            for (const std::string& item : *items)
                list +=
                    (list.empty() ? "" : ",") + (item[0] == '\'' ? gf().SqlTextLiteral(kind, item.substr(1)) : item);
        }
        const std::string group = list.empty() ? "(' ')" : "(" + list + ")";
        Trace(name + " = " + group);
        text.replace(open, close - open + 1, group);
        open += group.size();
    }
    return text;
}

void TSendEMail::AssignSqlParams(TXDS& dataset) { defsettings::BindVarParams(dataset, Main()); }

// ---- Report SQL

std::string TSendEMail::GetIviewSQL(const std::string& name) {
    return defsettings::ReportSql(gf().DoDebug(), *Kvp, name);
}

// ---- Transactions

double TSendEMail::GetRecordIdForFilter(const std::string& filter) {
    Trace("Getting recordid for filterstring " + filter);
    if (filter.empty()) return 0;
    const std::string table = Dbobj->sdef->PrimaryTable;
    sxds->close();
    sxds->CDS->SetSql("select " + table + "id as rid from " + table + " where " + filter);
    AssignSqlParams(*sxds);
    sxds->open();
    const double id = sxds->eof() ? 0 : gf().strtofloatz(sxds->fieldbyname("rid")->value);
    sxds->close();
    return id;
}

void TSendEMail::LoadAndValidate(double recid) {
    TDbObj& o = *Dbobj;
    const std::string id = IdText(recid);
    Trace("Loading and validating data for tstruct = " + o.name + ", recordid " + id);
    sType = "tstructs";
    sName = o.name;
    sRecid = recid;
    o.sd->LoadTrans(static_cast<TRecordId>(recid));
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
