// src/reportdefs/uCreateIviewStructure.h
//
// `TCreateIviewStructure` rebuilds a report's definition document from the rows that
// describe it in the report-definition tables (their designer copies with TblPrefix
// "dwb_") and saves it.
//
//   property sheet (TiViewXML) ─ templates ─┐  a node gets its template's children first,
//                                           │  then the codes its row sets that the
//                                           │  template lacks, in setting order
//   <prefix>iviewmain ───────────────▶ iview (the first row)
//   <prefix>iviewcomps, iviewbuttons ▶ comps, one child per button (BUTTON_NAME)
//   <prefix>iviewsql ────────────────▶ one node per statement (sname)
//   <prefix>iviewparams ─────────────▶ one node per parameter (PNAME)
//   <prefix>iviewcols ───────────────▶ one node per column (f_name, template by colcat)
//   <prefix>iviewsubtotals ──────────▶ one node per level (KEY_COLUMN + "st")
//   <prefix>IVIEWHYPLINK, …HYPPARVAL ▶ hyperlinks, a child per link with p1, p2 …
//   actnode, dtasknode ──────────────▶ carried over from the stored definition
//        │
//   SaveIviewStructure ── one unit (uDefinitionUnit) ──▶ parameter dependencies
//        ▶ SetStructure "iviews" ▶ a new report: access rows ("i"), its page on request
//        ▶ the copy into the plain IVIEW… tables (TIViewTables), whose ErrorMsg fails the unit
//
// Any error ends the build with its message in errormsg and nothing stored: the unit
// rolls back what it wrote (inside a caller's transaction, back to its savepoint), so
// the stored definition and its table rows stay as they were. One thing does not end
// it: a column that an older schema lacks (PARAM_WIDTH, clrcache, Caching_Type,
// ViewType, pTable) reads as empty after one error line. Names read from the tables
// become element names only when they are XML names; the report and link names reach
// SQL through the session's quoting helper.
//
// One object serves one call on its creator's thread and session; the structure store
// is lent to it. The static steps serve the other report builders as well.
#pragma once
#include <functional>
#include <memory>
#include <set>
#include <string>

#include <pugixml.hpp>

namespace kv {

class TGeneralFunctions;
class TKvProvider;
class TXDS;

class TCreateIviewStructure {
public:
    explicit TCreateIviewStructure(TKvProvider* Kvp);
    virtual ~TCreateIviewStructure();
    TCreateIviewStructure(const TCreateIviewStructure&) = delete;
    TCreateIviewStructure& operator=(const TCreateIviewStructure&) = delete;

    // Builds and saves the report `sName`; `DefPg` "t" or "true" (any case) asks for a
    // menu page when the report is new. errormsg is empty after success. A failure of
    // the property sheet leaves as an exception, with errormsg empty.
    void CreateAndSaveIviewStructure(const std::string& sName, const std::string& DefPg);

    // Rebuilds every parameter's dependency list (a15/s: the parameters whose SQL uses
    // it) and the count of distinct references of its SQL (a11 pcount). All lists are
    // emptied before any is filled, so a dependency on a later parameter is kept.
    // `find` looks up the child a reference names (FindRootChild unless a caller traces it).
    using ChildFinder = std::function<pugi::xml_node(pugi::xml_node root, const std::string& name)>;
    static void SetParamDependencies(TKvProvider& kvp, pugi::xml_node root, const ChildFinder& find = FindRootChild);
    // The last child of `root`, of any kind, whose name equals `name` ignoring case.
    static pugi::xml_node FindRootChild(pugi::xml_node root, const std::string& name);
    static bool CheckIviewExists(TKvProvider& kvp, const std::string& name);
    // One access row ("i") per role of the user; a refused row is logged and the other
    // roles still get theirs.
    static void SavetoUserAccess(TKvProvider& kvp, const std::string& name);
    // The report's menu page (TAutoPageCreate), inside the caller's unit.
    static void CreatePageXML(TKvProvider& kvp, const std::string& name, const std::string& caption);

    // One column of a table row and where its value goes (uCreateIviewStructure.cpp).
    struct TSetting;

    pugi::xml_node actnode;
    pugi::xml_node dtasknode;
    std::string errormsg;
    std::string servicename;
    std::string TblPrefix;

private:
    struct TLoader {
        const char* method;
        const char* table;  // after TblPrefix
        bool ordered;       // "order by ordno"
        bool allRows;       // else the first row only
    };

    void LoadPropertySheet();
    void Build(const std::string& sName);
    void CopyDefaultChildren(const std::string& name, pugi::xml_node node);
    // Reads the report's rows of one table into the document: `row` per row, under the
    // loader's guard, whose error line names the method; `before` runs ahead of it.
    void ReadTable(const TLoader& loader, const std::function<void()>& row,
                   const std::function<void()>& before = {});
    void AddIViewNode();
    void LoadIViewProps();
    void AddButtonNodes();
    void LoadCompAttr(pugi::xml_node comps);
    void LoadButtonProps(pugi::xml_node button);
    void AddSQLNodes();
    void LoadSQLProps(pugi::xml_node statement);
    void AddParamNodes();
    void LoadParamProps(pugi::xml_node param);
    void AddColumnNodes();
    void LoadColProps(pugi::xml_node column);
    void AddSubTotalNodes();
    void LoadSobTotalProps(pugi::xml_node level);
    void AddHyperLinkNodes();
    void LoadHLinkProps(pugi::xml_node link);
    void LoadHLinkParams(pugi::xml_node link);
    void SaveIviewStructure(const std::string& DefPg);
    void CopyIntoIViewTables();

    // The element `name` appended to `parent`, once `name` has passed the XML name rule.
    pugi::xml_node NewNode(pugi::xml_node parent, const std::string& name);
    // The row's values applied to `node`, setting by setting.
    template <std::size_t N>
    void Apply(pugi::xml_node node, const TSetting (&settings)[N]);
    // The text of a column of the current row of `ds` ("" for a null).
    std::string Column(TXDS& ds, const std::string& name);
    std::string Column(const std::string& name);  // of vxds
    void ReportLoaderError(const std::string& message);
    void Trace(const std::string& line) const;
    TGeneralFunctions& gf() const;
    std::string Q(const std::string& value) const;  // a quoted literal of the session's kind

    TKvProvider* Kvpro;
    std::unique_ptr<pugi::xml_document> pxml;
    pugi::xml_document ivxml;
    pugi::xml_node xenode;
    pugi::xml_node enode;
    std::string iviewname;
    std::string iviewCap;
    std::unique_ptr<TXDS> vxds;
    std::unique_ptr<TXDS> dxds;
    std::string TblName;
    std::string loaderMethod;                // the loader whose error lines are written
    std::set<std::string> reportedMissing;  // the absent columns it has reported
};

}  // namespace kv
