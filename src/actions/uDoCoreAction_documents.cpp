// The message, PDF and view-attachment tasks, and the lookups they share.
//
//   "show message" ──lines l0…, ":name" tokens replaced once──▶ "<mtype>`<lines>"
//   "pdf" ──CreatePdfForm──▶ <start>/PDF/<file>, any error a message entry
//   "view attachment" ──DoViewAttachment──▶ "openfile" with the name written into the start folder
//   (both uDoCoreAction_docevents.cpp, which the script events share)
#include "actions/uDoCoreAction.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uDoDebug.h"

namespace kv {
namespace {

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
    const pugi::xml_node dsign = node.child("dsign");
    return CreatePdfForm(node.child("pdfformlist").child_value(), node.child("pdffilename").child_value(),
                         dsign ? dsign.child_value() : "", node.child("showpdf").child_value());
}

std::string TDoCoreAction::DoViewAttachmentTask(pugi::xml_node node) {
    return DoViewAttachment(node.child("attachmentformlist").child_value());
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
