// The "iview" way of the print action: a report run by the report engine into an HTML
// page at KvPrintSaveTo.
//
//   KvPrintParams "name(t)=value~…" ──RegisterIviewParams──▶ report variables
//                 "name(t)=a|b|c"  ──CreateSelectionTable──▶ table name+"selection"+SesCount,
//                                                            emptied, one bound row per value,
//                                                            listed in the session's selectTable
//   PrintIviewAsHtml ──Open(name) ─▶ ExecuteQuery ──HTML sink──▶ the page file ──▶ FileNames
//
// The report object lives only for its run. While it runs, its evaluator asks DoGetCell
// for cells of the report. A page has no grid to read, so the answer is the engine's own
// lookup over the XML or web rows it keeps: the first row whose key cell, trimmed, is the
// trimmed value gives the cell without thousands separators, and no such row (as in a
// page run, which keeps none) gives an empty text.
#include <filesystem>

#include "documents/uDefinitionSettings.h"
#include "documents/uPrintDocs.h"
#include "expr/UOmbrinEVAL.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Text.h"
#include "reports/uOmbrinQuery.h"
#include "session/uDBManager.h"
#include "session/uDoDebug.h"
#include "session/uXDS.h"
#include "structstore/uKvProvider.h"

namespace kv {

void TPrintDocs::PrintIview(const std::string& name) {
    CurLine = 1;
    try {
        TOmbrinEVAL& evaluator = RequiredParser();
        if (FromDef) RegisterDefinitionVars(evaluator);
        RegisterPrintParams();
        RegisterScriptVars(evaluator);
        v_iviewName = name;
        v_FileName = evaluator.GetVarValue("KvPrintSaveTo");
        v_FormName = "Iview as html";
        UpdatePrintDetails();
        PrintIviewAsHtml(name, evaluator, v_FileName);
        SuccLine = 1;
    } catch (const std::exception& e) {
        InsertPrintException(e.what());
        throw;
    }
}

void TPrintDocs::PrintIviewAsHtml(const std::string& name, TOmbrinEVAL& evaluator, const std::string& file) {
    std::unique_ptr<TXDS> fonts = Kvp->dbm->GetXDS();
    fonts->Setbuffered(true);
    // The report needs the font dataset while it lives: it goes first, on every way out.
    struct TReportScope {
        std::unique_ptr<TOmbrinQuery>& report;
        ~TReportScope() { report.reset(); }
    } scope{iview};
    iview = std::make_unique<TOmbrinQuery>(Kvp);
    TOmbrinQuery& q = *iview;
    q.dbm = Kvp->dbm;
    q.parser->OnGetCell = [this](std::string ColName, std::string RColName, std::string Rvalue) {
        return DoGetCell(ColName, RColName, Rvalue);
    };
    q.ShowAsHtml = true;
    std::string path = StringReplace(file, "\\", "/", TReplaceFlags::rfReplaceAll);
    if (Trim(path).empty()) {
        // The report's caption is not known before it opens: the page is named after the report.
        path = FileInFolder(WithTrailingSlash(gf().StartPath), name + ".html");
    } else if (const std::filesystem::path folder = std::filesystem::path(path).parent_path(); !folder.empty()) {
        std::filesystem::create_directories(folder);
    }
    q.SetStringGrid(nullptr);
    q.GetParamValue = nullptr;
    q.SortIView = nullptr;
    q.OnLoadtstruct = nullptr;
    q.KvProvider = Kvp;
    q.fontCDS = fonts.get();
    q.paramvalues = pugi::xml_node();
    q.displayParamWin = false;
    q.ParamsGiven = true;
    q.FromLoadIview = true;
    const std::string params = Trim(GetPrintValue("KvPrintParams"));
    if (!params.empty()) {
        iviewparams = params;
        RegisterIviewParams();
    }
    q.ParentParser = &evaluator;
    q.purpose.clear();
    q.xml.reset();
    q.bPerfData = false;
    q.Open(name, "");
    q.htmlFilePath = path;
    q.ExecuteQuery();
    FileNames->Add(path);
}

TStringList TPrintDocs::SplitIviewParams() const { return defsettings::SplitReportParams(iviewparams); }

void TPrintDocs::RegisterIviewParams() {
    defsettings::RegisterReportParams(SplitIviewParams(), *iview->parser, [this](const defsettings::TReportParam& p) {
        CreateSelectionTable(p.name, p.type, p.value);
    });
}

void TPrintDocs::CreateSelectionTable(const std::string& name, const std::string& type, const std::string& values) {
    const std::string kind = DbKind();
    const std::string letter = LowerCase(type);
    const bool dateTime = kind == "ms sql" || kind == "mysql";
    const std::string column = letter == "n"                              ? "numeric(16)"
                               : letter == "d"                            ? (dateTime ? "datetime" : "date")
                               : dateTime || kind == "postgre"            ? "varchar(200)"
                                                                          : "varchar2(200)";
    defsettings::FillSelectionTable(*Kvp, name, column, SplitItems(values, '|'),
                                    letter == "n" || letter == "d" ? letter : "c");
}

std::string TPrintDocs::DoGetCell(const std::string& ColName, const std::string& RColName, const std::string& Rvalue) {
    return iview ? iview->GetCell(ColName, RColName, Rvalue) : "";
}

}  // namespace kv
