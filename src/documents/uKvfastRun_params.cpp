// src/documents/uKvfastRun_params.cpp
//
// The template's queries get the transaction: "{field}" references in their SQL text
// and parameters named after fields; the engine then asks for their rows.
//
//   query SQL ──ExpandFieldReferences (macro rule; "name*": a grid column's list)──▶ SQL
//   parameters without an expression ──GetFieldValue(name, 1)──▶ values (dates checked)
//   PrepareReport ──OpenQuery──▶ TXDS (parameters bound by name) ──▶ the query's rows
#include "documents/uKvfastRun.h"

#include <optional>

#include "expr/UOmbrinEVAL.h"
#include "expr/UParse.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uGeneralFunctions.h"
#include "structstore/uKvProvider.h"
#include "transaction/uStoreData.h"
#include "transaction/uStructDef.h"

namespace kv {

namespace {

std::string TypeLetter(const std::string& dataType) {
    if (SameText(dataType, "integer") || SameText(dataType, "float")) return "n";
    if (SameText(dataType, "datetime")) return "d";
    return "c";
}

}  // namespace

// A grid column's list is written as SQL here, each text the connection's literal; any
// other value obeys the macro rule.
std::string TKvfastRun::ReferenceValue(const std::string& reference, bool quoted) {
    const bool list = !reference.empty() && reference.back() == '*';
    const std::string name = list ? reference.substr(0, reference.size() - 1) : reference;
    TStructDef& sd = storedata->structdef;
    const pFld field = sd.GetField(name);
    const bool numeric = field && UpperCase(field->DataType) == "N";
    const bool grid = field && field->FrameNo >= 1 && field->FrameNo <= static_cast<int>(sd.frames.size()) &&
                      sd.frames[static_cast<std::size_t>(field->FrameNo - 1)]->AsGrid;
    if (!list || !grid) {
        const std::string value = storedata->GetFieldValue(name, 1);
        if (numeric) return SqlMacroNumber(gf(), name, value);
        return quoted ? value : SqlMacroValue(name, value);
    }
    const int rows = storedata->GetRowCount(field->FrameNo);
    if (rows == 0) return numeric ? "0" : "''";
    std::string joined;
    for (int row = 1; row <= rows; ++row) {
        const std::string value = storedata->GetFieldValue(name, row);
        joined += (row > 1 ? "," : "") + (numeric ? SqlMacroNumber(gf(), name, value) : TextLiteral(value));
    }
    return joined;
}

std::string TKvfastRun::TextLiteral(const std::string& value) const {
    const pConnection link = Kvpro1->dbm->Connection;
    return gf().SqlTextLiteral(link ? LowerCase(link->DbType) : "", value);
}

// A reference inside the author's quotes gives the value as it is, and the literal holding
// it is written again whole by the connection's quoting helper.
std::string TKvfastRun::ExpandFieldReferences(const std::string& sql) {
    const auto traced = [&](const std::string& inner, bool quoted) -> std::optional<std::string> {
        const std::string name = Trim(inner);
        const std::string value = ReferenceValue(name, quoted);
        const std::string field = !name.empty() && name.back() == '*' ? name.substr(0, name.size() - 1) : name;
        Trace(name + " = " + (parser ? parser->Shown(field, value) : value));
        return value;
    };
    TSqlMacroWriters writers;
    writers.bare = [&](const std::string& inner) { return traced(inner, false); };
    writers.quoted = [&](const std::string& inner) { return traced(inner, true); };
    writers.literal = [this](const std::string& text) { return TextLiteral(text); };
    std::string out;
    return RebuildSqlMacros(sql, writers, out) ? out : sql;
}

void TKvfastRun::FillQueryParams(report::ReportObject& query) {
    // Expanded from the template's own text: each record of a list writes its own values in.
    query.sql = ExpandFieldReferences(Trim(query.loadedSql));
    for (report::QueryParam& p : query.params) {
        if (!Trim(p.expression).empty()) continue;
        p.value = storedata ? storedata->GetFieldValue(p.name, 1) : "";
        if (SameText(p.dataType, "datetime") && !Trim(p.value).empty()) {
            TDateTime date = 0;
            // A value that is no date of the session goes as its text.
            if (!TryStrToDateTime(p.value, date, gf().FormatSettings)) p.dataType = "string";
        } else if (SameText(p.dataType, "string")) {
            p.dataType = "widestring";
        }
        Trace(p.name + " : " + p.value);
    }
}

void TKvfastRun::SetParamValues() {
    Trace("Assign Params Values to the Report Sql");
    for (report::ReportObject* o : frxReport->AllObjects()) {
        if (o->kind == report::ObjectKind::DbxQuery) {
            dbquery = o;
            Trace("DBX Report SQL Text : " + o->sql);
        } else if (o->kind == report::ObjectKind::AdoQuery) {
            adoquery = o;
            Trace("ADO Report SQL Text : " + o->sql);
        } else {
            continue;
        }
        FillQueryParams(*o);
        o->result.rows.clear();
    }
    Trace("Assign Params Completed");
}

void TKvfastRun::OpenQuery(report::ReportObject& query) {
    // A local-store session gives the template's queries no connection: only the data sets
    // made for them (uKvfastRun_local.cpp) reach the data.
    if (gf().KvpLocalDB) throw Exception("The query " + query.name + " has no connection");
    std::unique_ptr<TXDS> x = Kvpro1->dbm->GetXDS();
    x->SetSqlText(query.sql);
    const TStringList& names = x->GetParamNames();
    for (int i = 0; i < names.Count(); ++i) {
        const report::QueryParam* given = nullptr;
        for (const report::QueryParam& p : query.params)
            if (SameText(p.name, names[i])) given = &p;
        if (!given) throw Exception("The query " + query.name + " has no value for the parameter " + names[i]);
        x->AssignParam(i, given->value, TypeLetter(given->dataType));
    }
    x->open();
    CopyRows(*x, query.result);
    x->close();
}

}  // namespace kv
