// A report definition as designer transactions: one "ad_i…" form per kind of piece,
// each record submitted, validated and saved through the transaction engine, all of
// one report in one unit together with the deletion of its earlier records.
//
//   InsertIntoDWBIViewTables ──unit──▶ DeleteFromDWBTbl ─▶ SaveIviewTrans ─▶ SaveSqlTrans
//       ─▶ SaveParamTrans ─▶ SaveColsTrans ─▶ SaveButtonTrans (SaveCompsTrans first)
//       ─▶ SaveSubTotalsTrans ─▶ SaveHypeLinkTrans        first failure: rollback, ErrorMsg
//
// The rows are those of the report-definition tables (TIViewCodes) with the forms'
// own field names and values where they differ.
#include "engine/uDbCall.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "reportdefs/uIViewTables.h"
#include "session/uDBManager.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"

namespace kv {

namespace {

// Changes the column name in place and keeps value, type and order. The comparison is exact, so
// "INAME" and "iname" are different columns here.
void Rename(TIViewRow& row, const std::string& from, const std::string& to) {
    for (TIViewValue& v : row)
        if (v.column == from) v.column = to;
}

// The first letter decides, in lower case only: "tsales" gives "tstruct", "isales" gives "iview",
// and "psales" or an empty name gives "page". GetStructCaption picks its table by the same
// letters, so the two have to change together.
std::string LinkType(const std::string& sname) {
    if (sname.rfind('t', 0) == 0) return "tstruct";
    if (sname.rfind('i', 0) == 0) return "iview";
    return "page";
}

}  // namespace

void TIViewTables::InsertIntoDWBIViewTables() {
    gf().DoDebug().Msg("InsertIntoDWBIViewTables module starts");
    ErrorMsg.clear();
    // Read before the unit starts, because the unit may open a transaction of its own. It tells
    // whether the caller has work in the same transaction and must receive the exception, or
    // whether ErrorMsg is enough.
    const bool nested = kvpro->dbm->InTransaction();
    try {
        // Without a name the deletion below would reach the records of no report, or of all.
        if (Trim(iname).empty()) throw Exception("A report definition without a name cannot be stored");
        // The deletion belongs to the unit, so a rolled-back run leaves the earlier records.
        AsOneUnit([this] {
            // Failed deletions are only reported, unless the transaction was lost, whereas a
            // failed save below raises and ends the unit. The savers read enode, iname and
            // icaption, which therefore have to be set before this method is called.
            DeleteFromDWBTbl();
            SaveIviewTrans();
            SaveSqlTrans();
            SaveParamTrans();
            SaveColsTrans();
            SaveButtonTrans();
            SaveSubTotalsTrans();
            SaveHypeLinkTrans();
        });
    } catch (const std::exception& e) {
        ErrorMsg = e.what();
        if (nested) throw;
    }
    gf().DoDebug().Msg("InsertIntoDWBIViewTables module starts");
}

// The link parameter table is keyed by HINAME instead of INAME, the same field name that
// SaveHypeLinkTrans submits for its parameters.
void TIViewTables::DeleteFromDWBTbl() {
    gf().DoDebug().Msg("DeleteFromDWBTbl module starts");
    for (const char* statement :
         {"delete from DWB_IVIEWMAIN WHERE INAME =", "delete from DWB_IVIEWSQL WHERE INAME =",
          "delete from DWB_IVIEWPARAMS  WHERE INAME =", "delete from DWB_IVIEWCOLS WHERE INAME =",
          "delete from DWB_IVIEWBUTTONS WHERE INAME =", "delete from DWB_IVIEWCOMPS WHERE INAME =",
          "delete from DWB_IVIEWSUBTOTALS WHERE INAME =", "delete from DWB_IVIEWHYPLINK WHERE INAME =",
          "delete from DWB_IVIEWHYPPARVAL WHERE HINAME ="})
        Guarded("DeleteFromDWBTbl", [&] { kvpro->ExecSQL(statement + Q(iname), "", "", false); });
    gf().DoDebug().Msg("DeleteFromDWBTbl module starts");
}

// Each kind gets a new call object bound to the session's own dbm, on which the unit also runs. An
// earlier TransCall is destroyed by the assignment, so only one kind can be in work at a time.
void TIViewTables::CreateTransCall(const std::string& transid) {
    TransCall = std::make_unique<TDbCall>();
    TransCall->Dbm = kvpro->dbm;
    TransCall->kvprovider = kvpro;
    TransCall->Settransid(transid);
}

// ValidateAndSave can leave its failure in ErrorStr, which is turned into an exception so that the
// first bad record ends the run. Clear is reached only after success and readies the object for
// the next record; after a failure SaveTransKind discards the object. The type letter of each
// value is not passed on.
void TIViewTables::SaveRecord(const TIViewRow& row) {
    for (const TIViewValue& v : row) TransCall->SubmitValue(v.column, v.value, "", 0, 0, 0);
    TransCall->ValidateAndSave();
    if (!TransCall->ErrorStr.empty()) throw Exception(TransCall->ErrorStr);
    TransCall->Clear();
}

// Creates the call object, hands `rows` a callback that saves one record at a time, and drops the
// object on both paths before anything is reported or raised. Unlike Guarded it does not let the
// run go on: the failure is raised again as a new Exception carrying the same text. If `rows`
// never calls back, nothing is saved and that is no error.
void TIViewTables::SaveTransKind(const std::string& method, const std::string& transid, const TTransRows& rows) {
    gf().DoDebug().Msg(method + " module starts");
    std::string error;
    try {
        CreateTransCall(transid);
        rows([this](const TIViewRow& row) { SaveRecord(row); });
    } catch (const std::exception& e) {
        error = e.what();
    }
    TransCall.reset();
    if (!error.empty()) {
        Report(method, error);
        throw Exception(error);
    }
    gf().DoDebug().Msg(method + " module ends");
}

void TIViewTables::SaveIviewTrans() {
    try {
        SaveTransKind("SaveIviewTrans", "ad_ia", [this](const TSaveRow& save) {
            for (pugi::xml_node iview = enode.child("iview"); iview; iview = iview.next_sibling("iview")) {
                TIViewRow row = TIViewCodes::MainRow(iview, iname, icaption);
                Rename(row, "INAME", "iname");
                // An empty view type is submitted as "Classic"; a filled one stays as it is. The
                // table writer stores the same row without this default.
                for (TIViewValue& v : row)
                    if (v.column == "ViewType" && v.value.empty()) v.value = "Classic";
                save(row);
            }
        });
    } catch (const std::exception& e) {
        errorstr = ErrorMsg = e.what();
        throw;
    }
}

void TIViewTables::SaveSqlTrans() {
    SaveTransKind("SaveSqlTrans", "ad_iq", [this](const TSaveRow& save) {
        // sql and expr elements share one numbering, as they do in the table writer: sql, expr,
        // sql become 1, 2, 3.
        int position = 0;
        for (pugi::xml_node statement : TIViewCodes::ChildrenOf(enode, {"sql", "expr"}))
            save(TIViewCodes::SqlRow(statement, iname, ++position));
    });
}

void TIViewTables::SaveParamTrans() {
    SaveTransKind("SaveParamTrans", "ad_ip", [this](const TSaveRow& save) {
        int position = 0;
        for (pugi::xml_node param : TIViewCodes::ChildrenOf(enode, {"params"})) {
            TIViewRow row = TIViewCodes::ParamRow(param, iname, ++position);
            Rename(row, "VALUE", "PVALUE");
            save(row);
        }
    });
}

void TIViewTables::SaveColsTrans() {
    SaveTransKind("SaveColsTrans", "ad_ic", [this](const TSaveRow& save) {
        int position = 0;
        for (pugi::xml_node column : TIViewCodes::ChildrenOf(enode, {"querycol", "column"})) {
            TIViewRow row = TIViewCodes::ColumnRow(column, iname, icaption, ++position);
            // The designer keeps the data type as the property sheet shows it.
            for (TIViewValue& v : row)
                if (v.column == "DATATYPE") v = {"DTYPE", column.child("a4").text().get(), "c"};
            save(row);
        }
    });
}

void TIViewTables::SaveCompsTrans(pugi::xml_node comps) {
    SaveTransKind("SaveCompsTrans", "ad_iu",
                  [&](const TSaveRow& save) { save(TIViewCodes::CompsRow(comps, iname)); });
}

void TIViewTables::SaveButtonTrans() {
    pugi::xml_node comps;
    // The guard is used here only to report a missing comps element under this method's name. Its
    // text is then raised, so the unit still ends.
    const std::string error = Guarded("SaveButtonTrans", [&] { comps = Comps(); });
    if (!error.empty()) throw Exception(error);
    // Has to finish before the button kind begins, since both use TransCall and SaveTransKind
    // replaces it.
    SaveCompsTrans(comps);
    SaveTransKind("SaveButtonTrans", "ad_ib", [&](const TSaveRow& save) {
        int position = 0;
        for (pugi::xml_node button : TIViewCodes::Elements(comps))
            save(TIViewCodes::ButtonRow(button, iname, ++position));
    });
}

void TIViewTables::SaveSubTotalsTrans() {
    SaveTransKind("SaveSubTotalsTrans", "ad_is", [this](const TSaveRow& save) {
        int position = 0;
        for (pugi::xml_node level : TIViewCodes::ChildrenOf(enode, {"subtotals"})) {
            TIViewRow row = TIViewCodes::SubtotalRow(level, iname, ++position);
            // Only the designer record gets the caption in lower case, so "Grand Total" is
            // submitted as "grand total"; the IVIEWSUBTOTALS row keeps what SubtotalRow gives.
            for (TIViewValue& v : row)
                if (v.column == "CAPTION") v.value = LowerCase(v.value);
            save(row);
        }
    });
}

void TIViewTables::SaveHypeLinkTrans() {
    SaveTransKind("SaveHypeLinkTrans", "ad_ih", [this](const TSaveRow& save) {
        for (pugi::xml_node links : TIViewCodes::ChildrenOf(enode, {"hyperlinks"})) {
            int position = 0;
            for (pugi::xml_node link : TIViewCodes::Elements(links)) {
                const TIViewRow h = TIViewCodes::HyperlinkRow(link, iname, ++position);
                const auto value = [&h](const char* column) { return TIViewCodes::ValueOf(h, column); };
                const std::string sname = value("SNAME");
                // The link's own eleven fields come first. TYPE and structname are derived from
                // SNAME, the latter by a query for each link, and openload is "Load" only when
                // LOADNAME is exactly "T".
                TIViewRow row = {{"INAME", iname, "c"},
                                 {"HYPNAME", value("HYPNAME"), "c"},
                                 {"SNAME", sname, "c"},
                                 {"TYPE", LinkType(sname), "c"},
                                 {"structname", GetStructCaption(sname), "c"},
                                 {"HYPSOURCE", value("HYPSOURCE"), "c"},
                                 {"POPUP", value("POPUP"), "c"},
                                 {"HYPREFRESH", value("HYPREFRESH"), "c"},
                                 {"LOADNAME", value("LOADNAME"), "c"},
                                 {"openload", value("LOADNAME") == "T" ? "Load" : "Open", "c"},
                                 {"ordno", value("ordno"), "n"}};
                // Parameters travel in the same record as their link, four values each, so a link
                // with two parameters submits 11 + 8 = 19 values and is saved once. A bad
                // parameter therefore fails the whole link, unlike in the table writer.
                for (pugi::xml_node param : TIViewCodes::Elements(link)) {
                    const TIViewRow p = TIViewCodes::LinkParamRow(param, iname, link.name());
                    row.push_back({"HINAME", iname, "c"});
                    row.push_back({"HHYPNAME", link.name(), "c"});
                    row.push_back({"PFIELD", TIViewCodes::ValueOf(p, "FIELD"), "c"});
                    row.push_back({"PVALUE", TIViewCodes::ValueOf(p, "PARVALUE"), "c"});
                }
                save(row);
            }
        }
    });
}

// "isales" looks up "sales" in iviews, "tsales" looks it up in tstructs, and any other first
// letter leads to kvpages. The test for an empty name is needed because substr(1) throws on an
// empty string.
std::string TIViewTables::GetStructCaption(const std::string& name) {
    const char letter = name.empty() ? '\0' : name[0];
    const std::string table = letter == 't' ? "tstructs" : letter == 'i' ? "iviews" : "kvpages";
    OpenReader("select caption from " + table + " where name = " + Q(name.empty() ? "" : name.substr(1)));
    // The value has to be copied out before ixds is closed. ixds is shared with UpdateIViewTables,
    // so this method must not be called while that one is still reading its names.
    const std::string caption = ixds->isempty() ? "" : ixds->fieldbyname("caption")->value;
    ixds->close();
    return caption;
}

}  // namespace kv
