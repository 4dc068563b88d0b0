// The "iview" way of the e-mail action: the report runs into a grid of the object's own,
// which the mail sender reads while it sends, so the report lives as long as the object.
//
//   EMailParams "name(t)=value~…" ──AssignIviewParams──▶ report variables
//                       "name(t)=a|b|c" ──CreateSelectionTable──▶ table name+"selection"+SesCount,
//                                                                 listed in the session's selectTable
//   OpenIview ──Open(name) ─▶ ExecuteQuery ──grid output──▶ x__sg
//   host, while sending ──AssignIviewProps(sender)──▶ caption, columns, grid, report, evaluator
#include "documents/uSendEMail.h"

#include <algorithm>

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

TStringList TSendEMail::SplitIviewParams() const {
    TStringList pieces;
    const std::string text = Trim(iviewparams);
    std::size_t at = 0;
    for (std::size_t cut; (cut = text.find('~', at)) != std::string::npos; at = cut + 1)
        pieces.Add(text.substr(at, cut - at));
    if (!Trim(text.substr(at)).empty()) pieces.Add(text.substr(at));
    return pieces;
}

void TSendEMail::AssignIviewParams() {
    const TStringList pslist = SplitIviewParams();
    for (int i = 0; i < pslist.Count(); ++i) {
        const std::string& piece = pslist[i];
        const std::size_t open = piece.find('(');
        const std::size_t eq = piece.find('=');
        // A piece without a type, "name=value", is a text.
        const std::string name = Trim(piece.substr(0, std::min(open, eq)));
        if (name.empty()) continue;
        const std::string value = eq == std::string::npos ? "" : Trim(piece.substr(eq + 1));
        const std::string type =
            open != std::string::npos && open + 1 < piece.size() ? UpperCase(piece.substr(open + 1, 1)) : "";
        if (value.find('|') == std::string::npos)
            iview->parser->RegisterVar(name, Trim(type).empty() ? 'C' : type[0], value);
        else
            CreateSelectionTable(name, type, value);
    }
}

void TSendEMail::CreateSelectionTable(const std::string& name, const std::string& type, const std::string& values) {
    TGeneralFunctions& g = gf();
    const std::string table = name + "selection" + IntToStr(g.SesCount);
    const std::string fault = g.isValidName(table);
    if (!fault.empty()) throw Exception("Invalid selection table name \"" + table + "\": " + fault);
    g.selectTable += table + ",";
    // A list of any type is kept as text, as its values are always written as texts and
    // the report's SQL compares them as such.
    const std::string kind = DbKind();
    const std::string column =
        kind == "ms sql" || kind == "mysql" || kind == "postgre" ? "varchar(200)" : "varchar2(200)";
    std::unique_ptr<TXDS> x = Kvp->dbm->GetXDS();
    try {
        x->SetSqlText("create table " + table + " (selection " + column + " primary key)");
        if (g.RemoteLogin)
            x->open();
        else
            x->execsql();
    } catch (const Exception&) {
        // The table may be there from an earlier mail of the session.
    }
    for (const std::string& piece : Pieces(values, '|')) {
        x->close();
        x->SetSqlText("insert into " + table + " values (:v)");
        x->AssignParam(0, piece, "c");
        x->execsql();
    }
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
