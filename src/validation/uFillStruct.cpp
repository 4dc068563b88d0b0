// Fill tasks: each child of the task document is read into the current settings and
// run against the store, from a query's rows or from another grid frame's rows.
//
//   Fill ─▶ RunTask ─▶ ReadTaskRules ─▶ FillFieldsFromResultSet ─▶ FillResultRows
//                                   └─▶ FillFieldsFromDc ─▶ RefreshRow ─▶ RefreshDependentFields
#include "validation/uFillStruct.h"

#include <algorithm>
#include <vector>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uDoDebug.h"
#include "structstore/uKvProvider.h"
#include "validation/uValidate_dataset.h"

namespace kv {

using validate::Command;
using validate::LocateText;
using validate::RecordCount;

namespace {

std::string ChildText(pugi::xml_node node, const char* name) { return node.child(name).text().get(); }

// The lines of an element: one per text or character-data child.
std::string NodeLines(pugi::xml_node node) {
    TStringList lines;
    for (pugi::xml_node child : node.children())
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) lines.Add(child.value());
    return lines.Text();
}

// The commas on both sides make the match exact: in ",3,14" the value 14 is found and 4 is not.
// The list must begin with a comma, as AddedRowNo does, or its first number would be missed.
bool InCommaText(const std::string& list, int value) {
    return (list + ",").find("," + IntToStr(value) + ",") != std::string::npos;
}

}  // namespace

TGeneralFunctions& TFillStruct::gf() const { return *kvp->dbm->gf; }

void TFillStruct::Trace(const std::string& line) const { gf().DoDebug().Msg(line); }

// Must be called from inside a catch block: the bare throw passes on the exception being handled
// with its original type, and without one the program would terminate.
void TFillStruct::LogAndRaise(const std::string& where, const std::exception& e) const {
    gf().DoDebug().Log(gf().Kvp_logstr + "\\uFillStruct\\" + where + " - " + e.what());
    throw;
}

void TFillStruct::Fill() {
    if (!ActionNode) return;
    Trace("Filling data using fill task");
    // No frame has this number, so the first result-set task that reaches a grid starts with an
    // empty AddedRowNo.
    curFrmNo = -1;
    FillQry = kvp->dbm->GetXDS();
    // Releases the query when Fill ends, also when a task raises, so no open dataset outlives the
    // run.
    struct FreeQuery {
        std::unique_ptr<TXDS>& q;
        ~FreeQuery() { q.reset(); }
    } freeQuery{FillQry};
    for (pugi::xml_node task : ActionNode.children())
        if (task.type() == pugi::node_element) RunTask(task);
}

void TFillStruct::RunTask(pugi::xml_node task) {
    SQL.Clear();
    // The tasks share one query, so the rows of the previous task are closed before this one sets
    // its own.
    FillQry->close();
    // A task without the attribute keeps the setting of the task before it.
    if (pugi::xml_attribute v = task.attribute("validate")) bValidate = std::string(v.value()) == "t";
    FillOn = LowerCase(Trim(task.attribute("fillon").value()));
    // "new" tasks run only for a new transaction and "modify" tasks only for an existing one; any
    // other value, or none, runs in both cases.
    if ((FillOn == "new" && !NewTrans) || (FillOn == "modify" && NewTrans)) return;
    int sourceFrame = 0;
    if (pugi::xml_node sql = task.child("sql")) {
        SQL.SetText(NodeLines(sql));
        const std::string text = SQL.Text();
        if (Trim(text).empty()) return;
        FillQry->Setbuffered(true);
        validate::SetCommandText(*FillQry, text);
        // Both placeholder forms that are replaced in the text itself are looked for. DynamicSQL
        // is emptied otherwise, so that a text from an earlier task does not stay in force.
        const bool dynamic = text.find('{') != std::string::npos || text.find("(:") != std::string::npos;
        validate->DynamicSQL = dynamic ? text : "";
        // The query is opened for the active row, or for row 1 when no row is active.
        validate->QueryOpen(FillQry.get(), Def().ActiveRow > 0 ? Def().ActiveRow : 1);
        FillFrom = "sql";
    } else {
        pugi::xml_node source = task.child("sourceframe");
        if (!source) throw Exception("Either sql or sourceframe node is needed.");
        const std::string frameName = Trim(source.text().get());
        if (frameName.empty()) return;
        // The frame number is taken from the third character on, two digits at most: "dc3" gives 3
        // and "dc12" gives 12.
        sourceFrame = StrToInt(frameName.substr(2, 2));
        pugi::xml_node map = task.child("map");
        if (!map) throw Exception("Map node is needed.");
        const std::string pairs = Trim(map.text().get());
        if (pairs.empty()) throw Exception("Invalid mapping details.");
        ParseMap(pairs);
        FillFrom = "dc";
    }
    // A frame-to-frame fill finds its target rows by key alone. A query may do without one; its
    // grid is then emptied and filled anew.
    if (!task.child("key") && FillFrom == "dc") throw Exception("key node is required for filling from sourceframe.");
    KeyFld = Trim(ChildText(task, "key"));
    ReadTaskRules(task);
    if (FillFrom == "sql")
        FillFieldsFromResultSet();
    else
        FillFieldsFromDc(sourceFrame);
}

// Reads the rules with their defaults: new rows are added, missing rows are left alone and changes
// apply to all fields. Absent elements need no test, since pugixml gives empty text for a child of
// a null node.
void TFillStruct::ReadTaskRules(pugi::xml_node task) {
    OnNew = task.child("new") ? LowerCase(Trim(ChildText(task, "new"))) : "add";
    pugi::xml_node del = task.child("del");
    OnDelete = del.child("action") ? LowerCase(Trim(ChildText(del, "action"))) : "ignore";
    DelCond = ChildText(del, "cond");
    pugi::xml_node change = task.child("change");
    // The lists are enclosed in commas so that MayApplyChange can search for ",qty," without also
    // hitting "qty2". Names must be written without spaces after the commas, because the entries
    // are not trimmed.
    OnApplyChange = change.child("apply") ? "," + std::string(ChildText(change, "apply")) + "," : ",*,";
    OnIgnoreChange = change.child("ignore") ? "," + std::string(ChildText(change, "ignore")) + "," : "";
}

// Each item is a "target=source" pair, which FillFieldsFromDc takes apart through Names and
// ValueFromIndex. An empty item ends the list, so "a=b,,c=d" keeps only the first pair.
void TFillStruct::ParseMap(const std::string& text) {
    Map.Clear();
    for (int i = 1;; ++i) {
        const std::string item = gf().GetNthString(text, i, ',');
        if (item.empty()) break;
        Map.Add(item);
    }
}

// Returns the one grid frame the names belong to, or 0 when none of them is a grid field. An
// unknown name, or fields of two different grids, raises, because a source row can only fill one
// grid row.
int TFillStruct::GridFrameOf(const TStringList& names, const std::string& differentFrames) const {
    int frame = 0;
    for (int i = 0; i < names.Count(); ++i) {
        const pFld f = Def().GetField(names[i]);
        if (!f) throw Exception("Invalid Fieldname " + names[i]);
        if (!f->AsGrid) continue;
        if (frame != 0 && frame != f->FrameNo) throw Exception(differentFrames);
        frame = f->FrameNo;
    }
    return frame;
}

// DcList names each touched frame once, however many rows of it are filled.
void TFillStruct::AddDc(int FrameNo) {
    const std::string name = "dc" + IntToStr(FrameNo);
    if (DcList.IndexOf(name) < 0) DcList.Add(name);
}

// Prepares the grid before any row is written: the columns are checked, old rows are removed
// according to the key, and only then are the records filled in. This order lets an empty result
// still clear the grid or delete the rows it no longer holds.
void TFillStruct::FillFieldsFromResultSet() {
    try {
        Trace("Filling fields value from result set " + IntToStr(RecordCount(*FillQry)));
        TStringList columns;
        std::vector<std::string> header;
        for (int i = 0; i < FillQry->Q().FieldCount(); ++i) columns.Add(FillQry->Q().Field(i).name);
        const int F = GridFrameOf(columns, "Fields from different grid dcs are used in sql.");
        std::vector<std::string> all;
        for (int i = 0; i < columns.Count(); ++i) {
            all.push_back(columns[i]);
            // GridFrameOf has already raised for a column without a field, so the pointer is not
            // null here.
            if (!Def().GetField(columns[i])->AsGrid) header.push_back(columns[i]);
        }
        Trace("Field names validated");
        if (F == 0) return;
        // The added rows are remembered across consecutive tasks on the same grid, so a later task
        // still treats them as new. Another grid has its own row numbers and starts over.
        if (F != curFrmNo) AddedRowNo.clear();
        AddDc(F);
        if (!KeyFld.empty())
            DeleteUnmarkedRows(F);
        else
            ClearRows(F);
        DeleteMissingRows(F);
        if (!NewTrans) DropInsDelEntry(F);
        if (RecordCount(*FillQry) == 0) return;
        FillResultRows(F, header, all);
    } catch (const std::exception& e) {
        LogAndRaise("FillFieldsFromResultSet", e);
    }
}

void TFillStruct::FillResultRows(int F, const std::vector<std::string>& headerColumns,
                                 const std::vector<std::string>& columns) {
    TXDS& q = *FillQry;
    int base = 0, skipped = 0, i = 1;
    for (q.first(); !q.eof(); q.next(), ++i) {
        // Set here as well as in FindKeyRow, which is not called when the task has no key.
        clientData = true;
        int R = KeyFld.empty() ? -1 : FindKeyRow(KeyFld, q.fieldbyname(KeyFld)->AsString(), F);
        // The change rules protect only rows that were in an existing transaction before: rows
        // added in this run, or any row of a new transaction, take all values.
        bool change = !NewTrans && !(F == curFrmNo && InCommaText(AddedRowNo, R));
        if (R == -1) {
            if (!MayAddRow()) continue;
            const int rows = StoreData->GetRowCount(F);
            if (!NewTrans || rows > 0) {
                // Rows new to the grid take the place of their record in the result.
                if (i == 1 && base == 0) base = rows;
                // With 2 rows in the grid and no key, record 1 goes to row 3 and record 2 to row
                // 4. A `base` is taken only at the first record, since the count grows with each
                // insertion.
                R = base + i - skipped;
                StoreData->InsertRow(F, R);
                AddedRowNo += "," + IntToStr(R);
            } else {
                // The first row of an empty grid in a new transaction is not inserted; it comes
                // into being when its values are submitted.
                R = rows + 1;
            }
            change = false;
        } else if (NewTrans && !clientData) {
            ++skipped;
        }
        // Fields outside the grid have one value for the whole transaction, so only the first
        // record supplies them, always at row 1.
        if (i == 1)
            for (const std::string& name : headerColumns) {
                const pFld f = Def().GetField(name);
                if (!gf().IsService) AddDc(f->FrameNo);
                if (!NewTrans && !MayApplyChange(name)) continue;
                MarkAssigned(name, 1);
                AssignValue(f, q.fieldbyname(name)->AsString(), 1);
            }
        validate->RegRow(F, R);
        TFrm& frame = *Def().frames.at(F - 1);
        if (frame.AsGrid) frame.HasDataRows = true;
        for (const auto& f : Def().flds) {
            if (f->FrameNo != F) continue;
            const bool inResult = std::find_if(columns.begin(), columns.end(), [&](const std::string& c) {
                                      return SameText(c, f->FieldName);
                                  }) != columns.end();
            // Fields that the query does not return are refreshed rather than left alone, in
            // definition order, so they can build on the values assigned before them.
            if (!inResult) {
                validate->RefreshField(f.get(), R, false);
            } else if (!change || MayApplyChange(f->FieldName)) {
                MarkAssigned(f->FieldName, R);
                AssignValue(f.get(), q.fieldbyname(f->FieldName)->AsString(), R);
            }
        }
        curFrmNo = F;
    }
}

// Looks for each source row's key in the target grid. If it is missing and rows may be added, a
// row is appended and the mapped values are copied; a row that exists already is only refreshed.
// Two source rows with the same key therefore give one target row.
void TFillStruct::FillFieldsFromDc(int FrameNo) {
    try {
        Trace("Filling fields from dc");
        TStringList targets;
        for (int i = 0; i < Map.Count(); ++i) targets.Add(Trim(Map.Names(i)));
        const int T = GridFrameOf(targets, "Fields from different grid dcs are used.");
        if (T == 0) return;
        AddDc(T);
        // KeyFld names the target field; the map gives the source field its value is read from.
        const std::string sourceKey = Trim(Map.Values(KeyFld));
        // Counted once before the loop, so rows appended meanwhile do not extend it.
        const int sourceRows = StoreData->GetRowCount(FrameNo);
        for (int r = 1; r <= sourceRows; ++r) {
            int R = FindKeyRow(KeyFld, StoreData->GetFieldValue(sourceKey, r), T);
            if (R == -1 && MayAddRow()) {
                StoreData->AddGridRow(T);
                R = StoreData->GetRowCount(T);
                for (int m = 0; m < Map.Count(); ++m) {
                    const std::string target = Trim(Map.Names(m));
                    MarkAssigned(target, R);
                    AssignValue(Def().GetField(target), StoreData->GetFieldValue(Trim(Map.ValueFromIndex(m)), r), R);
                }
            }
            if (R != -1) RefreshRow(T, R);
        }
    } catch (const std::exception& e) {
        LogAndRaise("FillFieldsFromDc", e);
    }
}

// Searches all field records for the key, ignoring case and outer spaces, and returns the row of
// the first match or -1. It also sets clientData, which turns false when the matching record has
// ClientNotify set; FillResultRows reads it right after the call.
int TFillStruct::FindKeyRow(const std::string& Key, const std::string& KeyValue, int FrameNo) {
    clientData = true;
    const std::string key = LowerCase(Trim(Key)), value = LowerCase(Trim(KeyValue));
    for (const auto& rec : StoreData->FieldList) {
        if (rec->FrameNo != FrameNo || rec->RowNo == -1) continue;
        if (LowerCase(Trim(rec->FieldName)) != key || LowerCase(Trim(rec->Value)) != value) continue;
        if (rec->ClientNotify) clientData = false;
        return rec->RowNo;
    }
    return -1;
}

// "none" forbids new rows and "first time" allows them only in a new transaction; any other value,
// including the default "add", allows them.
bool TFillStruct::MayAddRow() const { return OnNew != "none" && (OnNew != "first time" || NewTrans); }

// Only "delrow" deletes. A condition is evaluated with the parser's current variables, so the
// caller registers the row first.
bool TFillStruct::MayDeleteRow() {
    if (OnDelete != "delrow") return false;
    if (DelCond.empty()) return true;
    validate->Parser->Evaluate(DelCond);
    return UpperCase(validate->Parser->Value) == "T";
}

// With "*" in the apply list a field is changed unless the ignore list names it: under an ignore
// list of ",rate,", qty is changed and rate is not. Without "*" only the fields in the apply list
// are.
bool TFillStruct::MayApplyChange(const std::string& FieldName) const {
    const std::string named = "," + FieldName + ",";
    if (OnApplyChange.find('*') != std::string::npos)
        return OnIgnoreChange.find('*') != std::string::npos || OnIgnoreChange.find(named) == std::string::npos;
    return OnApplyChange.find(named) != std::string::npos;
}

// The value goes to the store and to the parser together, so that expressions evaluated next see
// it. A field with a SourceKey is then refreshed, which needs the value to be in place.
void TFillStruct::AssignValue(pFld f, const std::string& value, int RowNo) {
    StoreData->SubmitValue(f->FieldName, RowNo, value, "", 0, 0, 0);
    Trace("Mapped " + f->FieldName + " Row = " + IntToStr(RowNo) + " value = " + value);
    validate->Parser->RegisterVar(f->FieldName, validate::TypeLetter(f->DataType), value);
    if (f->SourceKey) validate->RefreshField(f, RowNo, false);
}

// Records field and row as one text, such as "item3"; ParentsAssigned builds its search text in
// the same way, so the two must stay alike.
void TFillStruct::MarkAssigned(const std::string& FieldName, int RowNo) {
    const std::string entry = Trim(FieldName) + IntToStr(RowNo);
    if (AssignedList.IndexOf(entry) < 0) AssignedList.Add(entry);
}

// True when this run has assigned each parent, and at once for a field that has none. For row 3, a
// grid parent item is sought as "item3" and a parent cust outside the grids as "cust1", because
// such fields are marked at row 1.
bool TFillStruct::ParentsAssigned(const std::string& FieldName, int RowNo) const {
    const std::string parents = Def().GetParents(FieldName);
    for (int i = 1;; ++i) {
        const std::string parent = Trim(gf().GetNthString(parents, i, ','));
        if (parent.empty()) return true;
        const pFld p = Def().GetField(parent);
        const int row = p && !p->AsGrid ? 1 : RowNo;
        if (AssignedList.IndexOf(parent + IntToStr(row)) < 0) return false;
    }
}

void TFillStruct::ClearRows(int FrameNo) {
    const int rows = StoreData->GetRowCount(FrameNo);
    // Row 1 is deleted as often as there were rows, which works because the rows behind it move
    // up.
    for (int i = 0; i < rows; ++i) StoreData->DeleteRow(FrameNo, 1, i == 0);
}

// Removes the rows whose "validrow" field is missing, empty or "F". A frame without that field in
// the definition keeps all its rows. The loop runs from the last row up, so a deletion does not
// renumber rows still to be visited.
void TFillStruct::DeleteUnmarkedRows(int FrameNo) {
    const std::string mark = "validrow" + IntToStr(FrameNo);
    if (!Def().GetField(mark)) return;
    for (int r = StoreData->GetRowCount(FrameNo); r >= 1; --r) {
        const PFieldRec rec = StoreData->GetFieldRec(mark, r);
        const std::string value = rec ? UpperCase(Trim(rec->Value)) : "";
        if (!value.empty() && value != "F") continue;
        StoreData->DeleteRow(FrameNo, r);
        StoreData->DelRowRecWithSdRow(FrameNo, r);
    }
}

void TFillStruct::DeleteMissingRows(int FrameNo) {
    // Without a key the grid was emptied before: no row is left to compare.
    if (KeyFld.empty()) return;
    for (int r = StoreData->GetRowCount(FrameNo); r >= 1; --r) {
        std::string key = StoreData->GetFieldValue(KeyFld, r);
        if (key.empty()) key = "''";
        if (LocateText(*FillQry, KeyFld, key)) continue;
        // The row is registered before MayDeleteRow, so that the delete condition is judged for
        // this row and not for the one before.
        validate->RegRow(FrameNo, r);
        if (!MayDeleteRow()) continue;
        Trace("Deleting row. Frameno = " + IntToStr(FrameNo) + " Row = " + IntToStr(r));
        StoreData->DeleteRow(FrameNo, r);
    }
}

void TFillStruct::DropInsDelEntry(int FrameNo) {
    const int at = StoreData->ins_del_rows.IndexOfName("DC" + IntToStr(FrameNo));
    if (at >= 0) StoreData->ins_del_rows.Delete(at);
}

// A field with a stored record is refreshed only once its parents are assigned. An "accept" field
// without a record gets an empty value if it has no SQL, and is otherwise refreshed under the same
// rule. Its dependents follow in either case.
void TFillStruct::RefreshRow(int FrameNo, int RowNo) {
    for (const auto& f : Def().flds) {
        if (f->FrameNo != FrameNo) continue;
        if (StoreData->GetFieldRec(f->FieldName, RowNo)) {
            if (ParentsAssigned(f->FieldName, RowNo)) validate->RefreshField(f.get(), RowNo, false);
        } else if (f->ModeofEntry == "accept") {
            if (Trim(f->SQL.Text()).empty())
                AssignValue(f.get(), "", RowNo);
            else if (ParentsAssigned(f->FieldName, RowNo))
                validate->RefreshField(f.get(), RowNo, false);
        }
        RefreshDependentFields(f->FieldName, RowNo);
    }
}

// Handles the direct dependents of one field. One in another grid is refreshed in all rows of that
// grid, since no single row there corresponds to RowNo; one in the same frame or outside the grids
// is refreshed for RowNo only. Both require their parents to be assigned.
void TFillStruct::RefreshDependentFields(const std::string& FieldName, int RowNo) {
    const pFld f = Def().GetField(FieldName);
    if (!f || f->deps.Count() == 0) return;
    Trace("Refreshing dependent fields of " + FieldName);
    for (int i = 0; i < f->deps.Count(); ++i) {
        const pFld d = Def().GetField(f->deps[i]);
        if (!d) continue;
        if (d->AsGrid && d->FrameNo != f->FrameNo) {
            for (int row = 1; row <= StoreData->GetRowCount(d->FrameNo); ++row) {
                if (!ParentsAssigned(d->FieldName, row)) continue;
                AddDc(d->FrameNo);
                // The row belongs to another frame than the one being filled, so it is registered
                // before its field is refreshed.
                validate->RegRow(d->FrameNo, row);
                validate->RefreshField(d, row, false);
            }
        } else if (ParentsAssigned(d->FieldName, RowNo)) {
            // As in FillResultRows, a service run does not list frames that are not grids.
            if (!gf().IsService || d->AsGrid) AddDc(d->FrameNo);
            validate->RefreshField(d, RowNo, false);
        }
        Trace("");
    }
}

}  // namespace kv
