/*
 * Fills in the callback table that ReportDefBindings() returns by reference, so code holding that
 * table can reach the report builders without knowing their classes. The lambdas capture nothing
 * and build their worker on the stack from the arguments, so no state passes from one call to the
 * next.
 */
#include "reportdefs/uActionReportDefs.h"

#include "actions/uActionReportDefs.h"
#include "reportdefs/uAutoPageCreate.h"
#include "reportdefs/uCreateIview.h"
#include "reportdefs/uCreateIviewStructure.h"
#include "reportdefs/uIViewTables.h"

namespace kv {

void BindActionReportDefs() {
    TReportDefBindings& b = ReportDefBindings();
    b.CreateIview = [](TKvProvider& kvp, const std::string& ivName, const std::string& ivCap,
                       const std::string& sqltext, const std::string& paramtext) {
        return TCreateIview(&kvp).CreateIview(ivName, ivCap, sqltext, paramtext);
    };
    b.SaveIviewStructure = [](TKvProvider& kvp, const TIviewStructureRequest& request) {
        TCreateIviewStructure builder(&kvp);
        builder.actnode = request.actnode;
        builder.dtasknode = request.dtasknode;
        builder.servicename = request.servicename;
        builder.TblPrefix = request.TblPrefix;
        builder.CreateAndSaveIviewStructure(request.ivname, request.defaultPage);
        // Returned by value, as the builder that holds the text is destroyed when the lambda ends.
        return builder.errormsg;
    };
    b.RemovePageAccess = [](TKvProvider& kvp, const std::string& stype, const std::string& pname, int dtopint) {
        TAutoPageCreate pages;
        // Needed before RemoveUserAccess: Kvp starts as a null pointer, and even the quoting of
        // pname goes through it.
        pages.Kvp = &kvp;
        pages.dtopint = dtopint;
        pages.stype = stype;
        pages.pname = pname;
        pages.RemoveUserAccess();
    };
    b.DeleteIviewTables = [](TKvProvider& kvp, const std::string& iname) {
        TIViewTables tables(&kvp);
        tables.iname = iname;
        tables.DeleteRecordsInIviewTables();
    };
}

}  // namespace kv
