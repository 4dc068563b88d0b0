// What the SQL of a print job sees: the transaction of a queued item, loaded into the
// cached objects of its tstruct, and the variables of the evaluator written into the
// text. A value never becomes words of the statement: "{name}" follows the evaluator's
// one rule for macros, and "(:name)" takes a list only when every item is a quoted text
// or a number, each written again by the session's quoting helper.
//
//   item (transid, recordid) ──GetDbObj: one set per tstruct──▶ LoadTrans, "recordid",
//        FillAndValidate ──▶ parser and storedata point at that set until the next item
//   job parameters "a=1~b=x" ──LoadParamsfromNameValue──▶ date, number or text variables
//   job SQL ──SubstituteSQLVariables──▶ "{name}" filled ──SubstituteSQLLists──▶ "(:list)" filled
#include "actions/uDoCoreAction.h"
#include "documents/uDocumentSql.h"
#include "documents/uPrintDocs.h"
#include "expr/UOmbrinEVAL.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uGeneralFunctions.h"

namespace kv {

namespace {

const char kInvalidSql[] = "Invalid SQL";

}  // namespace

// ---- The cached transaction objects

TDbObj* TPrintDocs::GetDbObj(const std::string& tstruct) { return FindOrMakeDbObj(DbObjs, *Kvp, tstruct); }

void TPrintDocs::FreeDbObjs() {
    // The current store and evaluator may belong to a cached set: they go with it.
    for (const auto& o : DbObjs) {
        if (storedata == o->sd.get()) storedata = nullptr;
        if (validate == o->val.get()) validate = nullptr;
        if (parser == o->parser.get()) parser = nullptr;
    }
    Dbobj = nullptr;
    DbObjs.clear();
}

void TPrintDocs::LoadJobTransaction(const std::string& transid, const std::string& recordid) {
    Dbobj = GetDbObj(Trim(transid));
    Dbobj->sd->LoadTrans(gf().strtoidz(recordid));
    Dbobj->parser->RegisterVar("recordid", 'n', Trim(recordid));
    Dbobj->val->FillAndValidate(false);
    parser = Dbobj->parser.get();
    storedata = Dbobj->sd.get();
    validate = Dbobj->val.get();
}

// ---- Variables of a job

void TPrintDocs::LoadParamsfromNameValue(const std::string& text) {
    const TFormatSettings& fs = gf().FormatSettings;
    std::string rest = text + "~";
    for (std::size_t end = rest.find('~'); end != std::string::npos; end = rest.find('~')) {
        const std::string item = rest.substr(0, end);
        const std::size_t eq = item.find('=');
        const std::string name = item.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
        char type = 'c';
        try {
            StrToDate(value, fs);
            type = 'd';
        } catch (const EConvertError& notDate) {
            LogError("LoadParamsfromNameValue - ", notDate.Message());
            try {
                StrToFloat(value, fs);
                type = 'n';
            } catch (const EConvertError& notNumber) {
                LogError("LoadParamsfromNameValue - ", notNumber.Message());
            }
        }
        parser->RegisterVar(name, type, value);
        rest.erase(0, end + 1);
    }
}

// ---- Variables written into SQL

std::string TPrintDocs::SubstituteSQLVariables(const std::string& SQL) {
    if (SQL.find('{') == std::string::npos) return SubstituteSQLLists(SQL);
    for (std::size_t open = SQL.find('{'); open != std::string::npos; open = SQL.find('{', open + 1)) {
        const std::size_t close = SQL.find('}', open);
        if (close == std::string::npos) {
            // The statement runs as written; its own outcome decides the item.
            PrintJobException = kInvalidSql;
            return SQL;
        }
        const std::string name = Trim(SQL.substr(open + 1, close - open - 1));
        Trace(name + " = " + parser->Shown(name, parser->GetVarValue(name)));
    }
    return SubstituteSQLLists(parser->ReplaceBraces(SQL));
}

std::string TPrintDocs::SubstituteSQLLists(const std::string& SQL) {
    return FillSqlLists(
        SQL, gf(), DbKind(), [this](const std::string& name) { return parser->GetVarValue(name); },
        [this](const std::string& name, const std::string& group) {
            Trace(name + " = " + parser->Shown(name, group));
        });
}

}  // namespace kv
