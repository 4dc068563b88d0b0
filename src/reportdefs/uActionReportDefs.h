// src/reportdefs/uActionReportDefs.h
//
// Binds the action engine's report events to this subsystem's builders:
//
//   CreateIview ──▶ TCreateIview.CreateIview
//   SaveIviewStructure ──▶ TCreateIviewStructure (actnode, dtasknode, servicename,
//                          TblPrefix) .CreateAndSaveIviewStructure ──▶ its errormsg
//   RemovePageAccess ──▶ TAutoPageCreate (Kvp, dtopint, stype, pname) .RemoveUserAccess
//   DeleteIviewTables ──▶ TIViewTables (iname) .DeleteRecordsInIviewTables
//
// Each call makes the builder for itself and frees it; the program binds once, before
// any action runs.
#pragma once

namespace kv {

void BindActionReportDefs();

}  // namespace kv
