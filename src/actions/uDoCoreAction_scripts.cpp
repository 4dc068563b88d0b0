// User-defined tasks: script lines run in CoreParser with the host events bound to this
// object, and the lending of a transaction engine's evaluator.
//
//   node ──first child's children──▶ lines
//     report rows selected and a marker line ──▶ @start once, @row per selected row
//                                                (its columns registered), @end once
//     otherwise ──▶ one script, raiseonactionerr = breakonerror
//   SetParser(tp): its own handlers kept ──▶ … ──ReSetParser──▶ put back on tp
//
// A lent evaluator belongs to the transaction engine, which keeps using it (and its own
// OnSQLPost) after the action ran, and may free this object first: so nothing of this
// object may stay bound on it once it is handed back.
#include "actions/uDoCoreAction.h"

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"

namespace kv {
namespace {

// Copies the 28 events from one holder to another (an evaluator or a TActionEvents).
template <typename From, typename To>
void CopyEvents(const From& f, To& t) {
    t.OnSQLPost = f.OnSQLPost;
    t.OnSetCaption = f.OnSetCaption;
    t.OnPostFromIview = f.OnPostFromIview;
    t.OnDownLoadAttachment = f.OnDownLoadAttachment;
    t.OnSendToSign = f.OnSendToSign;
    t.OnSaveJSONData = f.OnSaveJSONData;
    t.OnGetJsonValue = f.OnGetJsonValue;
    t.OnLoadAndSave = f.OnLoadAndSave;
    t.OnCreateIview = f.OnCreateIview;
    t.OnSaveIview = f.OnSaveIview;
    t.OnDeleteIview = f.OnDeleteIview;
    t.OnKvPrint = f.OnKvPrint;
    t.OnKvImport = f.OnKvImport;
    t.OnKvExecuteAPI = f.OnKvExecuteAPI;
    t.OnOpenTstruct = f.OnOpenTstruct;
    t.OnOpenIview = f.OnOpenIview;
    t.OnSave = f.OnSave;
    t.OnPdf = f.OnPdf;
    t.OnShowMessage = f.OnShowMessage;
    t.OnPrintForm = f.OnPrintForm;
    t.OnPreviewForm = f.OnPreviewForm;
    t.OnCancelTransaction = f.OnCancelTransaction;
    t.OnDeleteTransaction = f.OnDeleteTransaction;
    t.OnLoadTransaction = f.OnLoadTransaction;
    t.OnViewAttachment = f.OnViewAttachment;
    t.OnImportIntoGrid = f.OnImportIntoGrid;
    t.OnCSVImporting = f.OnCSVImporting;
    t.OnPost = f.OnPost;
}

bool IsMarker(const std::string& line) {
    const std::string l = LowerCase(line);
    return l == "@start" || l == "@row" || l == "@end";
}

// Lends `lines` to the evaluator for one run; it never keeps them.
class ScriptRun {
public:
    ScriptRun(TOmbrinEVAL& parser, const TStringList& lines) : fParser(parser) {
        fParser.ExprSet = const_cast<TStringList*>(&lines);
    }
    ~ScriptRun() { fParser.ExprSet = nullptr; }
    ScriptRun(const ScriptRun&) = delete;
    ScriptRun& operator=(const ScriptRun&) = delete;

private:
    TOmbrinEVAL& fParser;
};

}  // namespace

void TDoCoreAction::EvalUserDefinedTask(pugi::xml_node node) {
    const pugi::xml_node script = node.first_child();
    if (!script) return;
    CopyEvents(Handlers(), *CoreParser);
    Trace("Assigning expression set to parser");
    TStringList lines;
    for (pugi::xml_node line : script.children())
        lines.Add(line.type() == pugi::node_element ? line.child_value() : line.value());
    bool marked = false;
    for (const std::string& line : lines.Items()) marked = marked || IsMarker(line);
    if (SelectedRowList && stype == "iviews" && marked) {
        Trace("Expression: " + lines.Text());
        RunRowScripts(lines);
        return;
    }
    Trace("Expression : " + lines.Text());
    CoreParser->raiseonactionerr = breakonerror;
    RunLines(lines);
}

void TDoCoreAction::RunLines(const TStringList& lines) {
    ScriptRun run(*CoreParser, lines);
    CoreParser->EvalExprSet(0);
}

void TDoCoreAction::RunRowScripts(const TStringList& lines) {
    TStringList start, row, end;
    TStringList* section = nullptr;
    for (const std::string& line : lines.Items()) {
        const std::string marker = LowerCase(Trim(line));
        if (marker == "@start") section = &start;
        else if (marker == "@row") section = &row;
        else if (marker == "@end") section = &end;
        else if (section) section->Add(line);
    }
    if (start.Count() > 0) RunLines(start);
    if (row.Count() > 0)
        for (int r = 0; r < SelectedRowList->RowCount(); ++r) {
            RegisterRowVars(StrToInt(SelectedRowList->Cell(0, r)));
            RunLines(row);
        }
    if (end.Count() > 0) RunLines(end);
}

// The columns of report row `row` (from 1) in rnode, each with the type its definition
// in enode gives; a column without a definition is not registered.
void TDoCoreAction::RegisterRowVars(int row) {
    if (!rnode.first_child() || !enode) return;
    pugi::xml_node data;
    int k = 0;
    for (pugi::xml_node c = rnode.first_child(); c && !data; c = c.next_sibling())
        if (c.type() == pugi::node_element && ++k == row) data = c;
    for (pugi::xml_node col : data.children()) {
        if (col.type() != pugi::node_element) continue;
        for (pugi::xml_node def : enode.children()) {
            if (def.type() != pugi::node_element || !SameText(def.name(), col.name())) continue;
            const std::string type = LowerCase(def.child("a4").child_value());
            CoreParser->RegisterVar(col.name(), type.empty() ? 'c' : type[0], col.child_value());
            break;
        }
    }
}

void TDoCoreAction::SetParser(TOmbrinEVAL* tp) {
    if (tempParser)
        throw Exception("SetParser: an evaluator is already lent to this action object; ReSetParser must come first");
    CopyEvents(*tp, fLentEvents);
    fLentSendEMail = tp->OnSendEMail;
    tempParser = CoreParser;
    CoreParser = tp;
}

void TDoCoreAction::ReSetParser() {
    if (!tempParser) return;
    CopyEvents(fLentEvents, *CoreParser);
    fLentEvents = TActionEvents();
    CoreParser->OnSendEMail = std::move(fLentSendEMail);
    fLentSendEMail = nullptr;
    CoreParser = tempParser;
    tempParser = nullptr;
}

}  // namespace kv
