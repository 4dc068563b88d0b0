// The "iview" way of the e-mail action: the report runs into a grid of the object's own,
// which the mail sender reads while it sends, so the report lives as long as the object.
//
//   EMailParams "name(t)=value~…" ──AssignIviewParams──▶ report variables
//                       "name(t)=a|b|c" ──CreateSelectionTable──▶ table name+"selection"+SesCount,
//                                                                 listed in the session's selectTable
//   OpenIview ──Open(name) ─▶ ExecuteQuery ──grid output──▶ x__sg
//   host, while sending ──AssignIviewProps(sender)──▶ caption, columns, grid, report, evaluator
#include "documents/uSendEMail.h"

#include "documents/uDefinitionSettings.h"
#include "documents/uXSMTP.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "reports/uOmbrinQuery.h"
#include "session/uDBManager.h"
#include "session/uDoDebug.h"

namespace kv {

void TSendEMail::OpenIview(const std::string& name, TOmbrinEVAL& parser) {
    iview.reset();
    fFontCDS = Kvp->dbm->GetXDS();
    fFontCDS->Setbuffered(true);
    iview = std::make_unique<TOmbrinQuery>(Kvp);
    TOmbrinQuery& q = *iview;
    q.dbm = Kvp->dbm;
    q.parser->OnGetCell = [this](std::string ColName, std::string RColName, std::string Rvalue) {
        return DoGetCell(ColName, RColName, Rvalue);
    };
    x__sg = std::make_unique<ui::Grid>();
    q.ForKvService = true;
    q.SetStringGrid(x__sg.get());
    q.GetParamValue = nullptr;
    q.SortIView = nullptr;
    q.OnLoadtstruct = nullptr;
    q.paramvalues = pugi::xml_node();
    q.KvProvider = Kvp;
    q.fontCDS = fFontCDS.get();
    q.displayParamWin = false;
    q.ParamsGiven = true;
    q.FromLoadIview = true;
    const std::string params = Trim(GetMailValue("EMailParams"));
    if (!params.empty()) {
        iviewparams = params;
        AssignIviewParams();
    }
    q.ParentParser = &parser;
    q.purpose.clear();
    q.xml.reset();
    q.bPerfData = false;
    q.Open(name, "");
    // Grid lines are a matter of painting, which a grid without a screen never does.
    const std::string height = Trim(q.XMaster.child("a50").text().get());
    if (!height.empty()) x__sg->defaultRowHeight = StrToIntDef(height, x__sg->defaultRowHeight);
    q.ExecuteQuery();
}

TStringList TSendEMail::SplitIviewParams() const { return defsettings::SplitReportParams(iviewparams); }

void TSendEMail::AssignIviewParams() {
    defsettings::RegisterReportParams(SplitIviewParams(), *iview->parser, [this](const defsettings::TReportParam& p) {
        CreateSelectionTable(p.name, p.type, p.value);
    });
}

void TSendEMail::CreateSelectionTable(const std::string& name, const std::string&, const std::string& values) {
    // A list of any type is kept as text, as its values are always written as texts and
    // the report's SQL compares them as such.
    const std::string kind = DbKind();
    const std::string column =
        kind == "ms sql" || kind == "mysql" || kind == "postgre" ? "varchar(200)" : "varchar2(200)";
    defsettings::FillSelectionTable(*Kvp, name, column, Pieces(values, '|'), "c");
}

TOmbrinEVAL* TSendEMail::AssignIviewProps(TXSMTP& smtp) {
    if (!iview) throw Exception("No report has been run for this mail");
    TOmbrinQuery& q = *iview;
    smtp.StructCaption = q.QueryCaption;
    smtp.pivot = q.pivot;
    smtp.Heading1 = x__headtext1;
    smtp.Heading2 = x__headtext2;
    smtp.Heading3 = x__headtext3;
    smtp.Parser = q.parser.get();
    smtp.sg = x__sg.get();
    smtp.iview = &q;  // the sender reaches the report's columns through it
    smtp.ColNames = &q.ColNames;
    smtp.AlignList = &q.AlignmentList;
    smtp.AssTStruct = q.XMaster.child("a3").text().get();
    return q.parser.get();
}

std::string TSendEMail::DoGetCell(const std::string& ColName, const std::string& RColName, const std::string& Rvalue) {
    if (!iview || !x__sg) return "";
    const int key = iview->GetColNo(RColName);
    const int column = iview->GetColNo(ColName);
    if (key < 0 || column < 0) return "";
    const std::string wanted = Trim(Rvalue);
    for (int row = 1; row < x__sg->RowCount(); ++row)
        if (Trim(x__sg->Cell(key, row)) == wanted) return gf().RemoveSeparator(x__sg->Cell(column, row));
    return "";
}

}  // namespace kv
