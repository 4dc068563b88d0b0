// The message, PDF and view-attachment tasks, and the lookups they share.
//
//   "show message" ──lines l0…, ":name" tokens replaced once──▶ "<mtype>`<lines>"
//   "pdf" ──form, file name (a plain name only)──▶ record ids (RecId or the selected
//     rows) ──PdfPrint──▶ <start>/PDF/<file> ──"showpdf" t──▶ "openfile" PDF\<file>
//     any error ──▶ a message entry; the task goes on
//   "view attachment" ──the variable's file name (a plain name only)──▶ ViewAttachments
//     ──▶ "openfile" with the name written into the start folder
//
// The client is told of files with the "\" it has always read; the paths on this machine
// use its own separator.
#include <filesystem>

#include "actions/uDoCoreAction.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uDoDebug.h"

namespace kv {
namespace {

constexpr char kNoPdfForm[] = "No PDF Template has been selected.";
constexpr char kNoPdfRecord[] = "Recordid not defind to create PDF file";

// Each ":name" token (up to the next blank) replaced by `value(name)`; values are not
// searched for tokens again.
std::string ReplaceTokens(const std::string& line, const std::function<std::string(const std::string&)>& value) {
    std::string out;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] != ':') {
            out += line[i++];
            continue;
        }
        const std::size_t end = std::min(line.find(' ', i), line.size());
        out += value(line.substr(i + 1, end - i - 1));
        i = end;
    }
    return out;
}

// The column of the grid whose header is one of `names` (any letter case); -1 when none.
int HeaderColumn(const ui::StringGrid& grid, const std::vector<std::string>& names) {
    for (int col = 0; col < grid.ColCount(); ++col) {
        const std::string header = LowerCase(grid.Cell(col, 0));
        for (const std::string& name : names)
            if (!name.empty() && header == LowerCase(name)) return col;
    }
    return -1;
}

}  // namespace

std::string TDoCoreAction::DoShowMessageTask(pugi::xml_node node) {
    try {
        const std::string mtype = node.child("mtype").child_value();
        std::string message;
        const std::vector<pugi::xml_node> children = ActionSteps(node);
        const pugi::xml_node lines = children.empty() ? pugi::xml_node() : children.front();
        const std::size_t count = ActionSteps(lines).size();
        for (std::size_t i = 0; i < count; ++i) {
            const std::string line = lines.child(("l" + std::to_string(i)).c_str()).child_value();
            message += ReplaceTokens(line, [this](const std::string& name) { return CoreParser->GetVarValue(name); });
            message += " ";
        }
        return mtype.empty() ? message : mtype + "`" + message;
    } catch (const std::exception& e) {
        return LogError("showUserMessage", e.what());
    }
}

std::string TDoCoreAction::DoPdfTask(pugi::xml_node node) {
    Error_msg.clear();
    std::string result;
    try {
        const std::string form = node.child("pdfformlist").child_value();
        const std::string given = node.child("pdffilename").child_value();
        const std::string showpdf = node.child("showpdf").child_value();
        if (form.empty()) {
            createmsgnode(kNoPdfForm);
            return result;
        }
        const std::string named = given.empty() ? form : given;
        std::string filename;
        if (named.rfind(':', 0) == 0) {
            // A variable's value is taken as a name in the PDF folder, never as a path.
            filename = CoreParser->GetVarValue(named.substr(1));
            if (!Trim(filename).empty()) RequirePlainFileName(filename);
        } else {
            filename = std::filesystem::path(StringReplace(named, "\\", "/", TReplaceFlags::rfReplaceAll))
                           .filename()
                           .string();
        }
        if (Trim(filename).empty()) filename = form;
        RequirePlainFileName(filename);
        if (LowerCase(filename).find(".pdf") == std::string::npos) filename += ".pdf";
        const std::string folder = StartFolder() + "PDF/";
        Trace("File Name : " + folder + filename);

        TActionPdfRequest request;
        request.Kvp = kvp;
        request.Transid = transid;
        request.storedata = StoreData;
        request.CallFromIview = StoreData == nullptr;
        request.parser = CoreParser;
        if (SelectedRowList) {
            TStringList ids, forms;
            if (SelectedRowList->ColCount() == 1) {
                GetRowRecordIds(ids);
            } else {
                GetRowRecordIdsAndForms(ids, forms);
            }
            for (int i = 0; i < ids.Count(); ++i) request.RecidList.push_back(ids[i]);
            for (int i = 0; i < forms.Count(); ++i) request.F_PrintformList.push_back(forms[i]);
            if (ids.Count() > 0) RecId = ids[0];
            request.FromRemoteDoAction = FromRemoteDoAction;
        } else {
            request.RecidList.push_back(RecId);
        }
        if (Trim(RecId).empty()) throw Exception(kNoPdfRecord);
        double recid = 0;
        if (!TryStrToFloat(RecId, recid, gf().FormatSettings)) throw Exception(kNoPdfRecord);
        request.Form = form;
        request.FileName = folder + filename;
        request.RecId = recid;
        if (!ActionBindings().PdfPrint) throw Exception("PDFPrint is not available yet");
        const std::string produced = ActionBindings().PdfPrint(request);
        if (!produced.empty()) filename = std::filesystem::path(produced).filename().string();
        const pugi::xml_node dsign = node.child("dsign");
        if (dsign && std::string(dsign.child_value()) == "t") {
            const std::string answer = Required(OnUpdateDigiSign, "OnUpdateDigiSign")(transid, form, folder + filename);
            if (!answer.empty()) throw Exception("Error in Digital signature : " + answer);
        }
        Trace("Created");
        if (showpdf == "t") {
            result = folder + filename;
            AddCommand("openfile", "PDF\\" + filename);
        }
        if (!Trim(CoreParser->GetVarValue("Kvp_PrintFilePath")).empty())
            throw Exception("CopyToPrintFilePath is not available yet");
    } catch (const std::exception& e) {
        createmsgnode(LogError("PDF", e.what()));
        Error_msg.clear();
    }
    return result;
}

std::string TDoCoreAction::DoViewAttachmentTask(pugi::xml_node node) {
    if (transid.empty()) throw Exception("Structure Name not found for view attachment task");
    if (RecId.empty()) throw Exception("Record Id not found for view attachment task");
    std::string var = node.child("attachmentformlist").child_value();
    if (var.rfind(':', 0) == 0) var.erase(0, 1);
    const std::string filename = CoreParser->GetVarValue(var);
    if (filename.empty()) throw Exception("File Name not found for view attachment task");
    RequirePlainFileName(filename);
    const std::string answer = kvp->ViewAttachments(kvp->dbm->gf->SessionId, transid, RecId, filename);
    AddCommand("openfile", answer);
    return answer;
}

std::string TDoCoreAction::GetPValue(const std::string& pName) {
    const std::string value = CoreParser->GetVarValue(pName);
    const std::string type = CoreParser->LastVarType;
    const std::string kind = kvp->dbm->Connection->DbType;
    if (type == "d") {
        const TDateTime date = StrToDateTime(value, gf().FormatSettings);
        return gf().FindAndReplace(gf().DbDateString, ":value", gf().ConvertToDBDateTime(kind, date));
    }
    if (type == "n") return KeyLiteral(pName, value, type);
    return gf().SqlTextLiteral(kind, type.empty() ? std::string() : value);
}

void TDoCoreAction::GetRowRecordIds(TStringList& list) {
    const ui::StringGrid& grid = *SelectedRowList;
    const int col = HeaderColumn(grid, {iviewtable.empty() ? std::string() : iviewtable + "id", "recordid"});
    if (col < 0) return;
    for (int row = grid.fixedRows; row < grid.RowCount(); ++row)
        if (list.IndexOf(grid.Cell(col, row)) < 0) list.Add(grid.Cell(col, row));
}

void TDoCoreAction::GetRowRecordIdsAndForms(TStringList& list, TStringList& forms) {
    const ui::StringGrid& grid = *SelectedRowList;
    const int col = HeaderColumn(grid, {iviewtable.empty() ? std::string() : iviewtable + "id", "recordid"});
    if (col < 0) return;
    const int formCol = HeaderColumn(grid, {"f_printformname"});
    for (int row = grid.fixedRows; row < grid.RowCount(); ++row) {
        list.Add(grid.Cell(col, row));
        if (formCol >= 0) forms.Add(grid.Cell(formCol, row));
    }
}

}  // namespace kv
