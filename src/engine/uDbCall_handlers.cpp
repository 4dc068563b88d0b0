// The engine's handlers of its evaluator, validation, workflow and gen-map events:
// grid fills, pop-grid answers and event actions. They arrive with the parts of the
// engine that run them; until then each raises "<handler> is not available yet", so
// that an expression or a posting that reaches one fails clearly.
#include "engine/uDbCall.h"

#include "platform/rtl/Exception.h"

namespace kv {

namespace {

[[noreturn]] void NotAvailableYet(const std::string& handler) { throw Exception(handler + " is not available yet"); }

}  // namespace

void TDbCall::InitGrid(int) { NotAvailableYet("InitGrid"); }
void TDbCall::DoFillgrid(const std::string&) { NotAvailableYet("DoFillgrid"); }
void TDbCall::DoExecuteFillGrid(int) { NotAvailableYet("DoExecuteFillGrid"); }
void TDbCall::CopyTrans(double) { NotAvailableYet("CopyTrans"); }
void TDbCall::NewTrans() { NotAvailableYet("NewTrans"); }
void TDbCall::RefreshFrame(int) { NotAvailableYet("RefreshFrame"); }
void TDbCall::DoFillOnLoad(const std::string&) { NotAvailableYet("DoFillOnLoad"); }
std::string TDbCall::RefreshField(const std::string&, int) { NotAvailableYet("RefreshField"); }
double TDbCall::DoGetSubTotal(const std::string&, int) { NotAvailableYet("DoGetSubTotal"); }
std::string TDbCall::DoGetSubDelimitedStr(const std::string&, const std::string&, const std::string&, int) {
    NotAvailableYet("DoGetSubDelimitedStr");
}
std::string TDbCall::DoGetSubValue(const std::string&, int, int) { NotAvailableYet("DoGetSubValue"); }
int TDbCall::DoGetSubRow(const std::string&, const std::string&, int) { NotAvailableYet("DoGetSubRow"); }
void TDbCall::DoWorkFlowAction() { NotAvailableYet("DoWorkFlowAction"); }
std::string TDbCall::SQLPost(const std::string&, const std::string&, const std::string&, const std::string&,
                             const std::string&) {
    NotAvailableYet("SQLPost");
}
void TDbCall::DoBeforeLinkEvent(TValidate*) { NotAvailableYet("DoBeforeLinkEvent"); }
void TDbCall::DoAfterLinkEvent() { NotAvailableYet("DoAfterLinkEvent"); }

}  // namespace kv
