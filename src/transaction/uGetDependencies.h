// src/transaction/uGetDependencies.h
//
// The field dependencies of one structure: for every field, the fields and variables
// it depends on (its parents) and the fields, fill grids, popup grids and frames that
// depend on it (its dependents), each classed by kind. A form engine uses the lists to
// know what to recompute when a value changes and what a client must send for it.
//
//   definition XML ──TStructDef──▶ fields in form order, each registered with a sample value
//      ──select SQL ("s"), expression ("e", evaluated in design mode), link field ("f"),
//        number prefixes ("ag"), fill grids ("fg"), popup grids ("sf"), frame captions ("dc")
//      ──▶ TFldDep per field: direct and cumulative parents, dependents by kind
//      ──▶ ordered dependents ──▶ table "kvpflds" (DepFlds, ParentFlds)
//                             └─▶ XML "a58" / "a66"; newer layout: the parents per frame
//                                 ("plist"), the form-load lists ("wsflds", "nonsaveflds")
//                                 and, for mobile clients, StructJson
//
// Expressions are evaluated only to learn the names they use: the evaluator runs in
// design mode, where nothing that acts outside it runs.
#pragma once
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "platform/rtl/StringList.h"
#include "transaction/uStructDef.h"

namespace kv {

class TOmbrinEVAL;

// One field's results; every member is a comma-separated text of names.
struct TFldDep {
    std::string FldName, DPList, PList, DVList, Slist, Elist, Flist, Aglist, FgList, Sflist, dclist, Vlist,
        DepOrdStr;
};
using pFldDep = TFldDep*;

// One fill grid's parents.
struct TFgDep {
    std::string FGName, DPList, PList, DVList, VList;
};

class TGetDependencies {
public:
    // The document is lent and changed in place by GetDependencies and GetDCParentList;
    // the session is copied, so a caller may hand over one made for the call.
    TGetDependencies(const TStructSession& session, const std::string& TransType, pugi::xml_document& txml);
    ~TGetDependencies();
    TGetDependencies(const TGetDependencies&) = delete;
    TGetDependencies& operator=(const TGetDependencies&) = delete;

    // Runs the analysis and writes the results into "kvpflds" (StoreInTable) or the XML.
    void GetDependencies();
    // The parents per frame recomputed in the XML; the "plist" of frame FrameNo.
    std::string GetDCParentList(int FrameNo);

    std::unique_ptr<TStructDef> sdef;
    std::unique_ptr<TOmbrinEVAL> Parser;
    std::string Transid;
    std::string sParamType;
    std::vector<std::unique_ptr<TFgDep>> FgDepList;
    std::string formloadflds, formloadfgs, webserviceflds, formloadpopdcs, nonsaveflds, fldswithoutexp;
    bool callformload = false;
    bool newverno_xml = false;
    static const std::array<const char*, 8> DepType;
    std::vector<std::unique_ptr<TFldDep>> FldsList;
    std::string ErrStr;
    bool StoreInTable = false;
    std::string StructJson = "{\"result\":{\"row\":[";

    // ---- Steps, open for the tests
    bool UseNewLayout(const std::string& transid);
    void InitFieldDeps();
    void CollectDependencies();
    // The names that an SQL text refers to in braces and as "(:name)" go to depfldlist; the
    // text comes back with each reference replaced by a sample value.
    std::string ParseSQLFields(const std::string& text, int limit);
    bool IsKnownName(const std::string& name, int limit);
    std::string OrderedDependents(const TFldDep& dep) const;
    void StoreDependentInTable();
    void WriteDepsToXML();
    void ExtendParents();
    void GridParamFields(int FrameNo, TStringList& list) const;
    void ClassifyField(const TFld& f);
    void WriteFormLoadInfo();
    TStringList depfldlist;

private:
    // Which list of a record a kind fills.
    enum class Kind { s, e, f, ag, fg, sf, dc };
    struct Work;
    void Gather(TFldDep* owner, Kind kind, const std::vector<std::string>& names, const std::string& entry,
                TFgDep* grid);
    std::vector<std::string> SqlReferences(const std::string& sql);
    std::vector<std::string> ExpressionReferences(const TFld& f);
    void CollectFrameCaptions();
    void CollectFillGrids();
    void CollectPopupGrids();
    TFldDep* DepOf(const std::string& name) const;
    pFld FieldOf(const std::string& name) const;
    std::string KeyOf(const std::string& name) const;
    std::array<int, 2> PopupPlace(int FrameNo) const;
    std::string PopupKey(int FrameNo) const;
    std::string SampleValue(const std::string& type) const;
    // Steps 2 to 4 of the newer layout for every field: "a66" gets the field, its parents
    // and what its dependents need; each frame the parents of its grid ("plist").
    void RewriteParents(bool withJson);
    std::string DependentsText(pugi::xml_node element, bool fromAttribute) const;
    std::string ListText(pugi::xml_node node) const;
    std::string FrameJson(const TFrm& frame) const;
    std::string FieldJson(const TFld& f, int sno, pugi::xml_node element, const std::string& deps,
                          const std::string& parents) const;
    std::vector<pugi::xml_node> FieldElements() const;

    const TStructSession fSession;
    TGeneralFunctions& gf;
    pugi::xml_document& xml;
    std::map<std::string, std::size_t> fDepIndex;  // lower-cased field name → FldsList position
    std::map<std::string, std::string> fKeys;      // lower-cased field name → 12-digit order key
};

}  // namespace kv
