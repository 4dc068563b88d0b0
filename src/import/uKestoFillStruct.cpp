// The tasks of one fill definition, each into one grid frame of the target held in its
// structure definition. A task reads its settings, then fills from its SQL result or
// from another frame; every row it writes is prepared again with its dependents.
//
//   <task validate fillon> ─ <sql> | <sourceframe> + <map>, <key>, <new>,
//                            <del><action/><cond/></del>, <change><apply/><ignore/></change>
//   FillFieldsFromResultSet: key? invalid rows out : all rows out ──▶ rows missing from the
//        result out (when allowed) ──▶ each record: its row found, inserted or skipped
//   FillFieldsFromDc: each source row without a target row ──▶ new row, mapped values
#include "import/uKestoFillStruct.h"

#include <algorithm>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uDoDebug.h"
#include "structstore/uKvProvider.h"

namespace kv {

namespace {

// A missing child yields an empty string, as pugixml reads a null node as empty text. Callers that
// must tell "absent" from "blank" therefore test `child(...)` themselves.
std::string ChildText(pugi::xml_node node, const char* name) { return Trim(node.child(name).text().get()); }

// Matches a whole name regardless of case. The caller must wrap the list in commas: "Rate" is
// looked for as ",rate,", so it is found in ",qty,rate," but not in ",qty,rate2,".
bool Listed(const std::string& list, const std::string& field) {
    return Pos("," + LowerCase(field) + ",", LowerCase(list)) > 0;
}

}  // namespace

// Only references to the provider, the validation and the store are kept, so all three must
// outlive this object.
TKestoFillStruct::TKestoFillStruct(TKvProvider& kvp, TValidate& validate, TStoreData& StoreData, bool NewTrans,
                                   pugi::xml_node ActionNode)
    : kvp(kvp), validate(validate), StoreData(StoreData), ActionNode(ActionNode), NewTrans(NewTrans) {}

// Closes a query that an exception left open. After a normal run `Fill` has already released it,
// hence the null test.
TKestoFillStruct::~TKestoFillStruct() {
    if (FillQry) FillQry->close();
}

TGeneralFunctions& TKestoFillStruct::gf() const { return *kvp.dbm->gf; }

void TKestoFillStruct::Trace(const std::string& line) const { gf().DoDebug().Msg(line); }

// Runs the tasks in document order on one query object that is closed before each task. Marks in
// `AssignedList` and frames in `DcList` carry over from task to task, so a later task sees what an
// earlier one assigned. A malformed task raises and ends the run, leaving earlier tasks' changes
// in the definition.
void TKestoFillStruct::Fill() {
    if (!ActionNode) return;
    Trace("Filling data using fill task");
    curFrmNo = -1;
    FillQry = kvp.dbm->GetXDS();
    for (pugi::xml_node task : ActionNode.children()) {
        if (task.type() != pugi::node_element) continue;
        SQL.Clear();
        FillQry->close();
        if (task.attribute("validate")) bValidate = std::string(task.attribute("validate").value()) == "t";
        FillOn = LowerCase(Trim(task.attribute("fillon").value()));
        // "new" runs only for a new transaction and "modify" only for a stored one; a missing or
        // different value runs for both.
        if ((FillOn == "new" && !NewTrans) || (FillOn == "modify" && NewTrans)) continue;
        int sourceFrame = 0;
        if (pugi::xml_node sql = task.child("sql")) {
            for (pugi::xml_node line : sql.children())
                if (line.type() == pugi::node_element) SQL.Add(line.text().get());
            if (Trim(SQL.Text()).empty()) continue;
            const std::string text = SQL.Text();
            FillQry->Setbuffered(true);
            FillQry->CDS->SetSql(text);
            if (Pos("{", text) > 0 || Pos("(:", text) > 0) validate.DynamicSQL = text;
            // Without an active row the query is opened for row 1. The fill then reads through
            // `Result()`, which is the validation's `XQuery` and not `FillQry`.
            validate.QueryOpen(FillQry.get(), sdef().ActiveRow > 0 ? sdef().ActiveRow : 1);
            FillFrom = "sql";
        } else if (pugi::xml_node source = task.child("sourceframe")) {
            const std::string frame = Trim(source.text().get());
            if (frame.empty()) continue;
            // The frame number is the one or two characters after a two-character prefix: "dc3"
            // gives 3, "dc12" gives 12. Text that is no number gives 0, for which
            // `FillFieldsFromDc` copies no row.
            sourceFrame = StrToIntDef(frame.substr(2, 2), 0);
            if (!task.child("map")) throw Exception("Map node is needed.");
            const std::string map = ChildText(task, "map");
            if (map.empty()) throw Exception("Invalid mapping details.");
            Map.Clear();
            // Items are "target=source" pairs. The first empty item ends the list, so pairs after
            // a doubled comma are not read.
            for (int i = 1;; ++i) {
                const std::string item = gf().GetNthString(map, i, ',');
                if (item.empty()) break;
                Map.Add(Trim(item));
            }
            FillFrom = "dc";
        } else {
            throw Exception("Either sql or sourceframe node is needed.");
        }
        // Copying from a frame finds target rows by key only, so the key element is required
        // there; a SQL task without one replaces all rows instead.
        if (!task.child("key") && FillFrom == "dc")
            throw Exception("key node is required for filling from sourceframe.");
        ReadTask(task);
        if (FillFrom == "sql")
            FillFieldsFromResultSet();
        else
            FillFieldsFromDc(sourceFrame);
    }
    FillQry.reset();
}

// Resets every setting for the task so that none leaks from the one before. Defaults: rows may be
// added, none are deleted, and changes apply to every field.
void TKestoFillStruct::ReadTask(pugi::xml_node task) {
    KeyFld = ChildText(task, "key");
    OnNew = task.child("new") ? LowerCase(ChildText(task, "new")) : "add";
    const pugi::xml_node del = task.child("del");
    OnDelete = del.child("action") ? LowerCase(ChildText(del, "action")) : "ignore";
    DelCond = ChildText(del, "cond");
    const pugi::xml_node change = task.child("change");
    OnApplyChange = ",*,";
    OnIgnoreChange.clear();
    if (!change) return;
    if (change.child("apply"))
        OnApplyChange = "," + ChildText(change, "apply") + ",";
    else if (change.child("ignore"))
        OnApplyChange.clear();
    if (change.child("ignore")) OnIgnoreChange = "," + ChildText(change, "ignore") + ",";
}

// A field named in the apply list passes even if it is also ignored; "*" lets through the rest
// except the ignored ones. With apply "*" and ignore "qty", "rate" passes and "qty" does not.
bool TKestoFillStruct::ApplyChange(const std::string& field) const {
    if (Listed(OnApplyChange, field)) return true;
    return Pos("*", OnApplyChange) > 0 && !Listed(OnIgnoreChange, field);
}

// "none" forbids new rows, "first time" allows them only in a new transaction, and any other value
// allows them.
bool TKestoFillStruct::AddRowAllowed() const { return OnNew != "none" && (OnNew != "first time" || NewTrans); }

// The condition is evaluated on the parser's current variables, so the caller must register the
// row first. A condition that fails to evaluate keeps the row.
bool TKestoFillStruct::DeleteAllowed() {
    if (OnDelete != "delrow") return false;
    if (DelCond.empty()) return true;
    return validate.Parser->Evaluate(DelCond) && UpperCase(validate.Parser->Value) == "T";
}

// The mark is the field name followed by the row, with row 1 for a field outside a grid.
// `ParentsAssigned` builds the same key, so the two must change together.
void TKestoFillStruct::MarkAssigned(pFld f, int row) {
    const std::string key = f->FieldName + IntToStr(f->AsGrid ? row : 1);
    if (AssignedList.IndexOf(key) < 0) AssignedList.Add(key);
}

// The value is stored and registered before the field is prepared, so preparation comes after both
// the definition and the parser have it.
void TKestoFillStruct::SetFillValue(pFld f, const std::string& value, int row) {
    sdef().SetFieldValue(f, row, value, "", 0, 0, 0);
    Trace("Mapped " + f->FieldName + " Row = " + IntToStr(row) + " value = " + value);
    validate.RegisterFieldVar(f, value);
    if (f->SourceKey) validate.KestoPrepareField(f, row);
}

void TKestoFillStruct::AssignFromResult(pFld f, int row) {
    MarkAssigned(f, row);
    SetFillValue(f, Result().fieldbyname(f->FieldName)->value, row);
}

// Gives the first row, counted from 1, whose key equals the value apart from case and outer
// blanks, or -1. A key outside a grid has no rows to compare: it counts as row 1 once a value was
// submitted, whatever that value is.
int TKestoFillStruct::FindKeyRow(const std::string& value) {
    clientData = true;
    const pFld key = sdef().GetField(KeyFld);
    if (!key) return -1;
    if (!key->AsGrid) return key->ValueSubmitted ? 1 : -1;
    const std::string wanted = LowerCase(Trim(value));
    for (int r = 1; r <= sdef().GetRowCount(key->FrameNo); ++r)
        if (LowerCase(Trim(sdef().GetFieldValue(key, r))) == wanted) return r;
    return -1;
}

void TKestoFillStruct::AddDc(int frame) {
    const std::string name = "dc" + IntToStr(frame);
    if (DcList.IndexOf(name) < 0) DcList.Add(name);
}

// All column names are checked before any row changes, so an unknown field or a second grid frame
// raises with the frame still untouched.
void TKestoFillStruct::FillFieldsFromResultSet() {
    TStructDef& sd = sdef();
    try {
        TXDS& q = Result();
        const int columns = q.Q().FieldCount();
        Trace("Filling fields value from result set " + IntToStr(q.Q().RecordCount()));
        int f = -1;
        std::vector<pFld> header;
        std::vector<std::string> names;
        for (int i = 0; i < columns; ++i) {
            const std::string name = q.Q().Field(i).name;
            const pFld field = sd.GetField(name);
            if (!field) throw Exception("Invalid Fieldname " + name);
            names.push_back(LowerCase(name));
            if (!field->AsGrid)
                header.push_back(field);
            else if (f < 0)
                f = field->FrameNo;
            else if (f != field->FrameNo)
                throw Exception("Fields from different grid dcs are used in sql.");
        }
        Trace("Field names validated");
        // Without a grid column there is no frame to fill, and the header columns are not filled
        // either.
        if (f < 0) return;
        // Consecutive tasks on the same frame keep the list, so rows added by the first still
        // count as new for the second.
        if (f != curFrmNo) AddedRowNo.clear();
        AddDc(f);
        const pFld key = KeyFld.empty() ? nullptr : sd.GetField(KeyFld);
        const bool keyed = !KeyFld.empty();
        if (keyed) {
            // Rows are deleted from the last upwards, so a deletion does not renumber the rows
            // still to be visited.
            if (const pFld valid = sd.GetField("validrow" + IntToStr(f)))
                for (int r = sd.GetRowCount(f); r >= 1; --r) {
                    const std::string v = UpperCase(sd.GetFieldValue(valid, r));
                    if (v == "F" || v.empty()) sd.DeleteRow(f, r);
                }
        } else {
            for (int r = sd.GetRowCount(f); r >= 1; --r) sd.DeleteRow(f, r);
        }
        // If the result lacks the key column nothing can match: each remaining row becomes a
        // candidate for deletion and each record asks for a new row.
        const bool keyColumn = key && std::find(names.begin(), names.end(), LowerCase(KeyFld)) != names.end();
        for (int r = sd.GetRowCount(f); r >= 1; --r) {
            std::string value = key ? sd.GetFieldValue(key, r) : "";
            // A blank key is compared as two quote characters, so it does not match a blank key in
            // the result.
            if (value.empty()) value = "''";
            bool found = false;
            for (q.first(); keyColumn && !found && !q.eof(); q.next())
                found = SameText(Trim(q.fieldbyname(KeyFld)->value), Trim(value));
            if (found) continue;
            // Registering the row first lets the delete condition see this row's values.
            validate.KestoRegRow(f, r);
            if (!DeleteAllowed()) continue;
            Trace("Deleting row. Frameno = " + IntToStr(f) + " Row = " + IntToStr(r));
            sd.DeleteRow(f, r);
        }
        if (!NewTrans) {
            const int at = StoreData.ins_del_rows.IndexOfName("DC" + IntToStr(f));
            if (at >= 0) StoreData.ins_del_rows.Delete(at);
        }
        int c = 0;
        int i = 0;
        for (q.first(); !q.eof(); q.next(), ++i) {
            int row = keyColumn ? FindKeyRow(q.fieldbyname(KeyFld)->value) : -1;
            // A row added earlier to this frame does not count as existing, so the change lists do
            // not hold its fields back. The commas around the number keep row 3 from matching row
            // 13. A row not yet numbered is covered by `newRow`.
            const bool existing = !NewTrans && !(f == curFrmNo && Pos("," + IntToStr(row) + ",", AddedRowNo + ",") > 0);
            bool newRow = false;
            if (row < 0) {
                if (!AddRowAllowed()) continue;
                const int count = sd.GetRowCount(f);
                // New rows follow the record order. With two rows left and two new records, `c` is
                // 2 and they go to rows 3 and 4. If the first record matched a row, `c` stays 0
                // and a new second record goes in at row 2.
                if (i == 0) c = count;
                if (count > 0 || !NewTrans) {
                    // Past the last row a row is appended: rows stay numbered without gaps.
                    row = std::min(c + i + 1, count + 1);
                    sd.InsertRow(f, row);
                    AddedRowNo += "," + IntToStr(row);
                } else {
                    // The empty frame of a new transaction takes row 1 without an insert. It needs
                    // no entry in `AddedRowNo`, which is consulted only for a stored transaction.
                    row = count + 1;
                }
                newRow = true;
            }
            // Header fields take their values from the first record only; the change lists
            // restrict them only in a stored transaction.
            if (i == 0)
                for (pFld h : header) {
                    if (!NewTrans && !ApplyChange(h->FieldName)) continue;
                    AssignFromResult(h, 1);
                    if (!gf().IsService) AddDc(h->FrameNo);
                }
            validate.KestoRegRow(f, row);
            // Frame numbers start at 1, the vector at 0. A negative `StartIndex` means no fields,
            // and the loop below does not run.
            const TFrm& frame = *sd.frames.at(f - 1);
            for (int k = frame.StartIndex; frame.StartIndex >= 0 && k < frame.StartIndex + frame.FieldCount; ++k) {
                const pFld field = sd.flds[k].get();
                // Fields go in frame order. One the result lacks is prepared; one it has but the
                // change lists exclude is left as it is, neither assigned nor prepared.
                if (std::find(names.begin(), names.end(), LowerCase(field->FieldName)) == names.end())
                    validate.KestoPrepareField(field, row);
                else if (newRow || !existing || ApplyChange(field->FieldName))
                    AssignFromResult(field, row);
            }
            curFrmNo = f;
        }
    } catch (const Exception& e) {
        gf().DoDebug().Log(gf().Kvp_logstr + "\\uFillStruct\\FillFieldsFromResultSet - " + e.Message());
        throw;
    }
}

// Map names are target fields and map values source fields. A target row that already has the key
// keeps its mapped values and is only completed; mapped values go into newly added rows.
void TKestoFillStruct::FillFieldsFromDc(int source) {
    TStructDef& sd = sdef();
    try {
        Trace("Filling fields from dc");
        int f = -1;
        for (int i = 0; i < Map.Count(); ++i) {
            const std::string name = Trim(Map.Names(i));
            const pFld field = sd.GetField(name);
            if (!field) throw Exception("Invalid Fieldname " + name);
            if (!field->AsGrid) continue;
            if (f < 0)
                f = field->FrameNo;
            else if (f != field->FrameNo)
                throw Exception("Fields from different grid dcs are used.");
        }
        if (f < 0) return;
        AddDc(f);
        // The source field mapped to the key: with key "code" and the pair "code=item", each
        // source row is looked up by its "item".
        const std::string keySource = Trim(Map.Values(KeyFld));
        for (int r = 1; source > 0 && r <= sd.GetRowCount(source); ++r) {
            int t = FindKeyRow(sd.GetFieldValue(keySource, r));
            if (t < 0 && AddRowAllowed()) {
                sd.AddGridRow(f);
                // The row is appended, so the new count is its number.
                t = sd.GetRowCount(f);
                for (int i = 0; i < Map.Count(); ++i) {
                    const pFld target = sd.GetField(Trim(Map.Names(i)));
                    MarkAssigned(target, t);
                    SetFillValue(target, sd.GetFieldValue(Trim(Map.ValueFromIndex(i)), r), t);
                }
            }
            // A source row that may not add its row has nothing to complete.
            if (t >= 0) CompleteRow(f, t);
        }
    } catch (const Exception& e) {
        gf().DoDebug().Log(gf().Kvp_logstr + "\\uFillStruct\\FillFieldsFromDc - " + e.Message());
        throw;
    }
}

// Only values assigned by a fill count, not those a row already held. For row 3 a grid parent
// needs its mark for row 3, a header parent its mark for row 1. A field without parents passes.
bool TKestoFillStruct::ParentsAssigned(pFld f, int row) const {
    const std::string parents = sdef().GetParents(f->FieldName);
    for (int i = 1;; ++i) {
        const std::string name = Trim(gf().GetNthString(parents, i, ','));
        if (name.empty()) return true;
        const pFld parent = sdef().GetField(name);
        const std::string key = name + IntToStr(parent && !parent->AsGrid ? 1 : row);
        if (AssignedList.IndexOf(key) < 0) return false;
    }
}

// Relies on the marks set while the row was filled: a field or dependent whose parents were not
// all assigned is not prepared. Dependents are handled even when the field itself was left alone.
void TKestoFillStruct::CompleteRow(int frame, int row) {
    TStructDef& sd = sdef();
    const TFrm& fr = *sd.frames.at(frame - 1);
    validate.KestoRegRow(frame, row);
    for (int k = fr.StartIndex; fr.StartIndex >= 0 && k < fr.StartIndex + fr.FieldCount; ++k) {
        const pFld field = sd.flds[k].get();
        if (sd.IsFieldValExists(field, row)) {
            if (ParentsAssigned(field, row)) validate.KestoPrepareField(field, row);
        } else if (field->ModeofEntry == "accept") {
            // An "accept" field without a value or SQL gets an empty value stored; with SQL it is
            // prepared once its parents are assigned.
            if (Trim(field->SQL.Text()).empty())
                sd.SetFieldValue(field, row, "", "", 0, 0, 0);
            else if (ParentsAssigned(field, row))
                validate.KestoPrepareField(field, row);
        }
        if (field->deps.Count() == 0) continue;
        Trace("Refreshing dependent fields of " + field->FieldName);
        for (int d = 0; d < field->deps.Count(); ++d) {
            const pFld dep = sd.GetField(field->deps[d]);
            if (!dep) continue;
            // A dependent in another grid frame may rely on this row from any of its own rows, so
            // each is tried, and registered before it is prepared.
            if (dep->AsGrid && dep->FrameNo != frame) {
                for (int r = 1; r <= sd.GetRowCount(dep->FrameNo); ++r) {
                    if (!ParentsAssigned(dep, r)) continue;
                    validate.KestoRegRow(dep->FrameNo, r);
                    validate.KestoPrepareField(dep, r);
                }
            } else if (ParentsAssigned(dep, row)) {
                validate.KestoPrepareField(dep, row);
            }
            // In a service a dependent outside the grids does not add its frame to the touched
            // ones.
            if (!gf().IsService || dep->AsGrid) AddDc(dep->FrameNo);
            Trace(" ");
        }
    }
}

}  // namespace kv
