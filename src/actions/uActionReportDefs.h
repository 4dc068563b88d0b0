// src/actions/uActionReportDefs.h
//
// The report and page definition builders as the action engine's report events use
// them. The builders sit above the action engine, so their subsystem binds these
// operations once (BindActionReportDefs) and the engine only calls them:
//
//   createiview ──CreateIview──▶ the report's designer rows: "" or the error text
//   saveiview ──SaveIviewStructure (actions, dtasks, service, table prefix)──▶ errormsg
//   deleteiview ──RemovePageAccess (page "PageIv…", then "iv_…")──▶ access rows, page row
//               ──DeleteIviewTables──▶ the report's rows of the definition tables
//
// An operation that nothing bound fails naming what is missing.
#pragma once
#include <functional>
#include <string>

#include <pugixml.hpp>

namespace kv {

class TKvProvider;

// What the save event hands to the report structure builder.
struct TIviewStructureRequest {
    std::string ivname, defaultPage;
    pugi::xml_node actnode, dtasknode;  // of the stored definition; may be empty
    std::string servicename, TblPrefix;
};

struct TReportDefBindings {
    std::function<std::string(TKvProvider& kvp, const std::string& ivName, const std::string& ivCap,
                              const std::string& sqltext, const std::string& paramtext)>
        CreateIview;
    // Builds and saves the report's structure; answers the builder's errormsg.
    std::function<std::string(TKvProvider& kvp, const TIviewStructureRequest& request)> SaveIviewStructure;
    // Removes the access rows and the menu row of one page of kind `stype`.
    std::function<void(TKvProvider& kvp, const std::string& stype, const std::string& pname, int dtopint)>
        RemovePageAccess;
    std::function<void(TKvProvider& kvp, const std::string& iname)> DeleteIviewTables;
};
TReportDefBindings& ReportDefBindings();

}  // namespace kv
