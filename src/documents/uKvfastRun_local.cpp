// src/documents/uKvfastRun_local.cpp
//
// Local-store sessions: the template's queries have no connection of their own, so
// their rows reach the template through session datasets, or, for a template without
// queries, through the local data-store files of the transaction's frames.
//
//   dbExpress queries (last first) ──TXDS──▶ report data set of the query's name
//                                            ──RebindQueryDataSet──▶ bands and views
//   no query ──LoadLocalDataSets: LDSArchivePath/<Day>/<transtype>_<table>.LDS (kv-dataset),
//              filtered to LDSUniqueFld = row 1's value──▶ data sets ──BindBandsToDataSet──▶
//              "<table>[___dup<n>]" bands, their views, memo texts [<table>."<field>"]
#include <ctime>
#include <filesystem>

#include "documents/uKvfastRun.h"
#include "platform/db/ResultFile.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uGeneralFunctions.h"
#include "structstore/uKvProvider.h"
#include "transaction/uStoreData.h"
#include "transaction/uStructDef.h"

namespace kv {

using report::ObjectKind;

// Replaces whatever the set held: column names first, then one text row per record, with a NULL
// field stored as an empty string. OpenQuery fills a query's result through the same routine.
void TKvfastRun::CopyRows(TXDS& x, report::DataSet& set) {
    db::Query& rows = x.Q();
    set.columns.clear();
    set.rows.clear();
    for (int c = 0; c < rows.FieldCount(); ++c) set.columns.push_back(rows.Field(c).name);
    // Reading starts at the data set's current position and runs to its end, so it must be open
    // beforehand and has no rows left to read afterwards.
    for (; !x.eof(); x.next()) {
        std::vector<std::string> row;
        for (int c = 0; c < rows.FieldCount(); ++c) row.push_back(rows.FieldValue(c).value_or(""));
        set.rows.push_back(std::move(row));
    }
}

// The suffix is searched in a lower-cased copy but cut from the original, so the base name keeps
// its case: "Items___DUP2" gives "Items". A name without the suffix comes back unchanged.
std::string TKvfastRun::StripDupSuffix(const std::string& name) {
    const std::size_t at = LowerCase(name).find("___dup");
    return at == std::string::npos ? name : name.substr(0, at);
}

// Binds by position, not by name as OpenQuery does, and sends each value with the type letter "c".
// The smaller count limits the loop: three template parameters against two in the SQL assign only
// the first two.
void TKvfastRun::CopyParamValues(const std::vector<report::QueryParam>& params, TXDS& ds) {
    const int count = std::min(static_cast<int>(params.size()), ds.GetParamNames().Count());
    for (int i = 0; i < count; ++i) ds.AssignParam(i, params[static_cast<std::size_t>(i)].value, "c");
}

void TKvfastRun::ExecuteQueryAndAssignDataSet() {
    Trace("ExecuteQueryAndAssignDataSet Starts");
    // The loop walks this copy of the list, because RemoveObject below takes queries out of the
    // report while it runs.
    const std::vector<report::ReportObject*> objects = frxReport->AllObjects();
    bool anyQuery = false;
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
        report::ReportObject* query = *it;
        if (query->kind == ObjectKind::AdoQuery) {
            // An ADO query is only remembered here, yet it counts as a query and so keeps the
            // local files from being loaded.
            anyQuery = true;
            adoquery = query;
            continue;
        }
        if (query->kind != ObjectKind::DbxQuery) continue;
        anyQuery = true;
        dbquery = query;
        // The data set is kept in frXDS beyond this pass. The reference taken next stays valid
        // when the vector grows, since the vector holds pointers.
        frXDS.push_back(Kvpro1->dbm->GetXDS());
        TXDS& x = *frXDS.back();
        x.close();
        x.SetSqlText(query->sql);
        CopyParamValues(query->params, x);
        auto set = std::make_unique<report::DataSet>();
        x.open();
        CopyRows(x, *set);
        // Both names are taken over before the query object is removed, so that bands and views
        // naming the query can find this set in its place.
        set->name = query->name;
        set->userName = query->userName;
        // The query goes; what still names it from the object list must not reach it.
        std::erase(FrxObjects, query);
        if (dbquery == query) dbquery = nullptr;
        frxReport->RemoveObject(query);
        frxDBDataset.push_back(frxReport->AddDataSet(std::move(set)));
        RebindQueryDataSet(frxDBDataset.back()->name, frxDBDataset.back()->name);
    }
    if (!anyQuery) {
        LoadLocalDataSets();
        for (report::DataSet* set : frxDBDataset) BindBandsToDataSet(set->name);
    }
    Trace("ExecuteQueryAndAssignDataSet ends");
}

// With a query name, only bands and views whose data set name matches, ignoring case, are bound.
// An empty query name binds every band and view to the given set.
void TKvfastRun::RebindQueryDataSet(const std::string& queryName, const std::string& dataSetName) {
    for (report::ReportObject* o : FrxObjects) {
        if (!o->IsBand() && !o->IsView()) continue;
        if (!o->dataSet && o->dataSetName.empty() && !queryName.empty()) continue;
        if ((!o->dataSetName.empty() && SameText(o->dataSetName, dataSetName)) || queryName.empty()) {
            // The binding is made on the object the report itself finds under that name; an entry
            // the report no longer has is passed over.
            report::ReportObject* target = frxReport->FindObject(o->name);
            if (target) target->dataSet = frxReport->FindDataSet(dataSetName);
        }
    }
}

void TKvfastRun::LoadLocalDataSets() {
    static const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_wday counts from Sunday as 0, so on a Wednesday index 3 selects the folder "Wed". The
    // names are fixed here and do not follow the locale.
    const std::string folder = WithTrailingSlash(gf().LDSArchivePath) + kDays[local.tm_wday] + "/";
    TStructDef& sd = storedata->structdef;
    const std::string unique = sd.LDSUniqueFld;
    const std::string uniqueValue = unique.empty() ? "" : storedata->GetFieldValue(unique, 1);
    for (const auto& frame : sd.frames) {
        // The table name becomes part of a path, so it is checked before the file name is built
        // from it.
        RequirePlainFileName(frame->TableName);
        const std::string file = folder + storedata->TransType() + "_" + frame->TableName + ".LDS";
        // A frame without a stored file adds no data set, and the bands named after its table are
        // then not bound.
        if (!std::filesystem::exists(file)) continue;
        const db::Result stored = db::LoadResultFile(file);
        auto set = std::make_unique<report::DataSet>();
        set->name = set->userName = frame->TableName;
        for (const db::Column& c : stored.columns) set->columns.push_back(c.name);
        for (const auto& r : stored.rows) {
            std::vector<std::string> row;
            for (const auto& v : r) row.push_back(v.value_or(""));
            set->rows.push_back(std::move(row));
        }
        // All stored rows are loaded and the filter narrows them to this transaction: field
        // "recid" with the value 15 in row 1 gives recid='15'. Without a unique field no filter is
        // set.
        if (!unique.empty()) set->filter = unique + "=" + QuotedStr(uniqueValue);
        frxDBDataset.push_back(frxReport->AddDataSet(std::move(set)));
    }
}

// One data set can serve several bands: "Items" and "items___dup2" both match the table "Items",
// because the suffix is dropped and case is ignored.
void TKvfastRun::BindBandsToDataSet(const std::string& dataSetName) {
    report::DataSet* set = frxReport->FindDataSet(dataSetName);
    for (report::ReportObject* o : FrxObjects) {
        if (!o->IsBand() || !SameText(StripDupSuffix(o->name), dataSetName)) continue;
        report::ReportObject* band = frxReport->FindObject(o->name);
        if (!band) continue;
        band->dataSet = set;
        // Only the band's direct children are passed on; BindViewDataSet ignores those that are
        // not views.
        for (report::ReportObject* child : band->children) BindViewDataSet(child, band->dataSet);
    }
}

void TKvfastRun::BindViewDataSet(report::ReportObject* object, report::DataSet* dataSet) {
    report::ReportObject* view = frxReport->FindObject(object->name);
    if (!view || !view->IsView()) return;
    view->dataSet = dataSet;
    BindMemoToField(dataSet, view);
}

// A memo is tied to a field by its own name, which must be a field of the transaction's structure;
// other memos keep their text. A memo "qty" in the set "items" becomes [items."qty"].
void TKvfastRun::BindMemoToField(report::DataSet* dataSet, report::ReportObject* object) {
    if (!dataSet || object->kind != ObjectKind::Memo || !storedata->structdef.GetField(object->name)) return;
    object->text = "[" + dataSet->name + "." + AnsiQuotedStr(object->name, '"') + "]";
    object->dataField = object->name;
}

}  // namespace kv
