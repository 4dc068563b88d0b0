// The engine's grid fills: the rows of a grid frame (the target) filled from the rows
// of an SQL result or of another frame (the source) through a map of target fields to
// source columns or fields, optionally one row per value of a group field with the
// numbers summed; then the filled frame and the fields of other frames that depend on
// it computed again. Also the validation of a transaction or a frame for callers that
// post data themselves.
//
//   DoFillgrid(name) ──start row (replace, or append after a valid lone row)──▶ FillGridRows
//   DoExecuteFillGrid(frame) ──fills marked to run on save──▶ FillValues
//   FillGridRows / FillGrid / DoMultiSelectFillGrid ──per target row──▶ FillTargetRow:
//        mapped field ◀── column, source field or posted element (+ id) ── SubmitValue
//        unmapped field, source key without id ──▶ TValidate.RefreshField
//        field at which a pop grid pops ──▶ DoPopup
//   source frame with a group field ──FillGroups──▶ one target row per group, in first-seen order
//   DoFillGridRefresh / RefreshFrameDependents ──▶ every row again, then dependents elsewhere, once each
//
// The id of a mapped source key comes from the fill's own result row: the column named
// the mapped column + "__id", read as a number (0 when absent or not numeric); an id of
// 0 makes the field compute itself again.
#include <algorithm>

#include "engine/uDbCall.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uDoDebug.h"

namespace kv {

namespace {

bool SameName(const std::string& a, const std::string& b) { return LowerCase(a) == LowerCase(b); }

}  // namespace

// "42" gives 42, while blank or non-numeric text gives 0. Whole numbers are tried first because a
// double can't hold every 64-bit id exactly. Text with a fraction is read in the session's number
// format and cut towards zero, so 42.9 becomes 42.
TRecordId TDbCall::NumericId(const std::string& text) const {
    std::int64_t whole = 0;
    if (TryStrToInt64(Trim(text), whole)) return whole;
    double id = 0;
    return TryStrToFloat(Trim(text), id, gf().FormatSettings) ? static_cast<TRecordId>(id) : 0;
}

// Frame numbers start at 1. Number 0 turns into a huge index after the cast, so at() throws
// instead of reading outside the vector.
TFrm& TDbCall::FrameOf(int FrameNo) const { return *Struct->frames.at(static_cast<size_t>(FrameNo - 1)); }

// StartIndex counts from 0 in the list of all fields: a start of 5 with 3 fields gives the indexes
// 5, 6 and 7. The pointers are borrowed from Struct, which keeps the ownership.
std::vector<pFld> TDbCall::FrameFields(const TFrm& frame) const {
    std::vector<pFld> fields;
    for (int i = frame.StartIndex; i < frame.StartIndex + frame.FieldCount; ++i)
        fields.push_back(Struct->flds.at(static_cast<size_t>(i)).get());
    return fields;
}

// The SQL is given both to the dataset and to Validate before the query is opened. The caller owns
// the dataset it gets back.
std::unique_ptr<TXDS> TDbCall::OpenFill(const std::string& SQLText) {
    std::unique_ptr<TXDS> ds = Dbm->GetXDS();
    ds->Setbuffered(true);
    ds->CDS->SetSql(SQLText);
    Validate->DynamicSQL = SQLText;
    Validate->QueryOpen(ds.get(), 1);
    return ds;
}

// The readers hold a reference to the dataset and read its current row at the moment they are
// called. One source therefore serves a whole loop over next(), but it must not outlive the
// dataset.
TDbCall::TRowSource TDbCall::DatasetRow(TXDS& ds) const {
    return {[&ds](const std::string& column) { return ds.fieldbyname(column)->value; },
            [this, &ds](const std::string& column) -> TRecordId {
                // The id column is optional: for the mapped column "cust" it is "cust__id", and a
                // query without it yields 0.
                const TXField* id = ds.findfield(column + "__id");
                return id ? NumericId(id->value) : 0;
            }};
}

// ---- Handlers

void TDbCall::DoFillgrid(const std::string& aname) {
    Trace("Executing fillgrid for frame name " + aname);
    TFg* fg = nullptr;
    // The name may match either name or fname, in any letter case, and the first match in list
    // order wins.
    for (const auto& g : Struct->fgs)
        if (SameName(g->name, aname) || SameName(g->fname, aname)) {
            fg = g.get();
            break;
        }
    if (!fg) {
        // A definition created here is only marked for showing, and its frame is added to the
        // visible ones; no rows are filled in this call.
        if (TFg* made = Struct->CreateFgsInActions(aname)) {
            made->AutoShow = true;
            VisibleDCs += "," + QuotedStr("dc" + IntToStr(made->TargetFrame));
        }
        return;
    }
    fillgrid_targetdc = "dc" + IntToStr(fg->TargetFrame);
    Trace("Executing fillgrid - Target DC Name " + fillgrid_targetdc);
    int start = 1;
    // With 3 the new rows go after the existing ones: 4 rows give a start of 5, and an empty
    // target gives 1. Any other value replaces the rows.
    if (fg->AddRows == 3) {
        const int n = StoreData->RowCount(fg->TargetFrame);
        start = n + 1;
        // A single row may be just an empty starting row. If LoneRowValid refuses it, the grid is
        // reset and filled from row 1; if it is kept, filling starts at row 2.
        if (n == 1 && !LoneRowValid(*fg)) {
            Trace("Deleting invalid rows from Target DC");
            InitGrid(fg->TargetFrame);
            start = 1;
        }
        // FillGridRows tests activerow to decide whether to note the record count, so it is set
        // before the fill.
        activerow = start;
    } else {
        Trace("Deleting existing rows from Target DC");
        // Deleting from the last row up keeps the numbers of the rows still to be deleted
        // unchanged.
        for (int rows = StoreData->GetRowCount(fg->TargetFrame); rows > 0; --rows)
            StoreData->DeleteRow(fg->TargetFrame, rows);
    }
    FillGridRows(*fg, fg->SQL, start, fg->TargetFrame, fg->SourceFrame, fg->Groupfield, fg->Map.CommaText());
    act_fgname = IntToStr(fg->TargetFrame) + "," + fg->fname;
}

// The lone row of the target is kept only when every mapped field of the definition
// that may not be empty holds a value (a number other than 0).
bool TDbCall::LoneRowValid(const TFg& fg) {
    for (int i = 0; i < fg.Map.Count(); ++i) {
        const pFld f = Struct->GetField(fg.Map.ValueFromIndex(i));
        if (!f || f->Empty) continue;
        const std::string value = StoreData->GetFieldValue(f->FieldName, 1);
        // For a numeric field, text such as "0.00" counts as empty, just like no text at all.
        if (value.empty() || (f->DataType == "n" && gf().strtofloatz(value) == 0)) return false;
    }
    return true;
}

// All fills of the frame are visited in definition order, so several of them can run in one call,
// each working on what the one before it left.
void TDbCall::DoExecuteFillGrid(int frmno) {
    for (const auto& fg : Struct->fgs) {
        if (fg->TargetFrame != frmno) continue;
        Trace("Executing fillgrid for frameno " + IntToStr(frmno));
        if (fg->ExecuteOnSave) FillValues(fg->SQL, fg->Map.CommaText(), fg->Groupfield, fg->SourceFrame);
    }
}

void TDbCall::InitGrid(int FrameNo) {
    Trace("Executing Initgrid");
    // A frame number out of range or a frame that is not a grid is ignored without an error, so
    // callers need not check first.
    if (FrameNo < 1 || FrameNo > static_cast<int>(Struct->frames.size()) || !FrameOf(FrameNo).AsGrid) return;
    // With quickload, depCall is off while the rows are deleted and is switched on again at the
    // end.
    if (Struct->quickload) StoreData->depCall = false;
    const int rows = std::max(1, StoreData->GetRowCount(FrameNo));
    // Row 1 is deleted each time, which relies on the later rows moving up. Three rows give three
    // calls, the first alone with true as its last argument. An empty grid still gets one call,
    // because the count is raised to at least 1.
    for (int i = 0; i < rows; ++i) StoreData->DeleteRow(FrameNo, 1, i == 0);
    // An entry belongs to the frame when its first three characters, trimmed, equal the frame
    // number: "12 " is not taken for frame 2. The loop runs backwards so that a deletion does not
    // make it skip an entry.
    if (gf().IsService) {
        TStringList& ids = StoreData->RecordIdList;
        for (int i = ids.Count() - 1; i >= 0; --i)
            if (Trim(Copy(ids[i], 1, 3)) == IntToStr(FrameNo)) ids.Delete(i);
    }
    if (Struct->quickload) StoreData->depCall = true;
}

// ---- Fill workers

// Reads the map of a fill; without SQL the rows come from another frame, and the fill is done.
bool TDbCall::FilledFromFrame(const std::string& SQLText, const std::string& MapString, int SourceFrame,
                              const std::string& Groupfield, TStringList& map) {
    // The map is read in both cases, since the caller needs it when the result is false. In
    // "qty=ord_qty" the name qty is the target field and ord_qty the source. A result of true
    // tells the caller to stop, as FillFromFrame has done the work.
    fnames.Clear();
    Trace("Sql text : " + SQLText);
    Trace("Map String : " + MapString);
    map.SetCommaText(MapString);
    if (!Trim(SQLText).empty()) return false;
    FillFromFrame(SourceFrame, Groupfield, map);
    return true;
}

void TDbCall::FillValues(const std::string& SQLText, const std::string& MapString, const std::string& groupfld,
                         int sframe) {
    TStringList map;
    if (FilledFromFrame(SQLText, MapString, sframe, groupfld, map)) return;
    // Every target is looked up before the query is opened, so a wrong map fails before any value
    // has been submitted. The lookup for the refresh at the end also relies on this check.
    for (int i = 0; i < map.Count(); ++i)
        if (!Struct->GetField(map.Names(i)))
            throw Exception("The fill of " + fTransid + " maps to " + map.Names(i) + ", which is no field of it");
    std::unique_ptr<TXDS> ds = OpenFill(SQLText);
    // Each result row submits the whole map in map order. No row number is passed here, unlike in
    // FillTargetRow.
    for (; !ds->eof(); ds->next())
        for (int i = 0; i < map.Count(); ++i)
            SubmitValue(map.Names(i), ds->fieldbyname(map.ValueFromIndex(i))->value, "", 0, 0, 0);
    ds->close();
    // The frame of the first mapped field is the one refreshed, even if the map names fields of
    // several frames. An empty map has no first field and skips the refresh.
    if (map.Count() > 0) DoFillGridRefresh(Struct->GetField(map.Names(0))->FrameNo);
}

void TDbCall::FillGridRows(TFg& fg, const std::string& SQLText, int StartRow, int TargetFrame, int SourceFrame,
                           const std::string& Groupfield, const std::string& MapString) {
    TStringList map;
    // StartRow and TargetFrame matter only to a fill from SQL; a fill from a frame ends here
    // without using them.
    if (FilledFromFrame(SQLText, MapString, SourceFrame, Groupfield, map)) return;
    std::unique_ptr<TXDS> ds = OpenFill(SQLText);
    // The count is taken only while activerow is not negative; otherwise fg_record_count keeps its
    // former value.
    if (activerow >= 0) fg_record_count = ds->Q().RecordCount();
    const TFrm& target = FrameOf(TargetFrame);
    const TRowSource source = DatasetRow(*ds);
    // A start of -1 means row 1. From a start of 5, three result rows go into rows 5, 6 and 7.
    for (int row = StartRow == -1 ? 1 : StartRow; !ds->eof(); ds->next(), ++row)
        FillTargetRow(target, row, map, source, Struct->QuickDataFlag, false, false);
    ds->close();
    // This waits until all rows are in, so that dependents in other frames are computed from the
    // complete grid and not once per row.
    RefreshFrameDependents(target);
}

void TDbCall::FillFromFrame(int SourceFrame, const std::string& Groupfield, const TStringList& map) {
    Trace("Group Field : " + Groupfield);
    const int rows = StoreData->GetRowCount(SourceFrame);
    // Source values are read through the parser here, while FillGridGroups hands FillGroups a
    // reader that goes to the store.
    const auto read = [this](const std::string& field, int row) { return Parser->GetValue(field, row); };
    if (!Groupfield.empty()) {
        FillGroups(rows, Groupfield, map, read, SourceFrame);
        return;
    }
    for (int row = 1; row <= rows; ++row) {
        for (int i = 0; i < map.Count(); ++i) SubmitValue(map.Names(i), read(map.ValueFromIndex(i), row), "", 0, 0, 0);
        DoFillGridRefresh(SourceFrame);
    }
}

// For rows with the groups A, B, A and the quantities 2, 5, 4, the first pass finds the groups A
// and B. The second then submits A with 6 and B with 5. The reader decides where the values come
// from, and a refreshFrame of 0 means no refresh after each group.
void TDbCall::FillGroups(int rows, const std::string& groupfld, const TStringList& map,
                         const std::function<std::string(const std::string&, int)>& read, int refreshFrame) {
    // Quoting changes no comparison: the groups are kept as they are and quoted for the trace.
    std::vector<std::string> groups, rowGroups;
    std::string list;
    for (int row = 1; row <= rows; ++row) {
        // The group of each row is noted before the first value is submitted, so submitting can't
        // change which rows belong together. Row n is at index n - 1.
        rowGroups.push_back(read(groupfld, row));
        if (std::find(groups.begin(), groups.end(), rowGroups.back()) != groups.end()) continue;
        groups.push_back(rowGroups.back());
        list += QuotedStr(rowGroups.back()) + ",";
    }
    Trace("Group Filed Value : " + list);
    for (const std::string& group : groups) {
        for (int i = 0; i < map.Count(); ++i) {
            const std::string target = map.Names(i), source = map.ValueFromIndex(i);
            std::string value;
            // The group field itself takes the group's value even when it is numeric, so it is
            // never summed. A source that is neither the group field nor a numeric field submits
            // an empty value.
            if (SameName(source, groupfld)) {
                value = group;
            } else if (const pFld f = Struct->GetField(source); f && f->DataType == "n") {
                double sum = 0;
                for (int row = 1; row <= rows; ++row)
                    if (rowGroups[static_cast<size_t>(row - 1)] == group) sum += gf().strtofloatz(read(source, row));
                if (sum != 0.0001) value = FloatToStr(sum, gf().FormatSettings);
            }
            Trace("fName : " + target + " fValue : " + value);
            SubmitValue(target, value, "", 0, 0, 0);
        }
        if (refreshFrame > 0) DoFillGridRefresh(refreshFrame);
    }
}

void TDbCall::FillGrid(TFg& fg) {
    Trace("Filling grid " + fg.name);
    // With quickload, depCall stays off for the whole fill and is switched on again at the end.
    if (Struct->quickload) StoreData->depCall = false;
    TStringList& map = fg.Map;
    if (!Trim(fg.SQL).empty()) {
        std::unique_ptr<TXDS> ds = OpenFill(fg.SQL);
        const TFrm& target = FrameOf(fg.TargetFrame);
        const TRowSource source = DatasetRow(*ds);
        int row = 0;
        // Rows are counted from 1 and nothing is deleted first, so this writes over the rows
        // already in the target.
        for (; !ds->eof(); ds->next()) FillTargetRow(target, ++row, map, source, Struct->quickload, true, false);
        ds->close();
        // Without result rows nothing was filled, and the dependents are left alone. The fill from
        // a frame below collects them whatever the row count.
        if (row > 0) RefreshGridDependents(target);
    } else if (fg.TargetFrame != 0 && fg.SourceFrame != 0) {
        const int rows = StoreData->GetRowCount(fg.SourceFrame);
        if (!fg.Groupfield.empty()) {
            FillGridGroups(fg, rows);
        } else {
            int row = 0;
            // The reader captures row by reference, so the loop below must advance this very
            // variable; one declared in the loop itself would leave the reader at row 0. The id is
            // 0 throughout, which makes FillTargetRow compute mapped source keys again.
            const TRowSource source{[&](const std::string& field) { return StoreData->GetFieldValue(field, row); },
                                    [](const std::string&) -> TRecordId { return 0; }};
            for (row = 1; row <= rows; ++row)
                FillTargetRow(FrameOf(fg.TargetFrame), row, map, source, false, true, false);
        }
        RefreshGridDependents(FrameOf(fg.TargetFrame));
    }
    if (Struct->quickload) StoreData->depCall = true;
}

// The 0 at the end turns off the refresh after each group, because FillGrid collects the
// dependents once when all groups are done.
void TDbCall::FillGridGroups(TFg& fg, int RowCount) {
    FillGroups(RowCount, fg.Groupfield, fg.Map,
               [this](const std::string& field, int row) { return StoreData->GetFieldValue(field, row); }, 0);
}

void TDbCall::DoMultiSelectFillGrid(TFg& fg, pugi::xml_node xnode) {
    Trace("Multi Select Fill grid");
    // With 2 rows present and 3 elements picked, an appending fill writes rows 3, 4 and 5; a fill
    // that does not append starts at row 1.
    const int before = fg.AddRows == 3 ? StoreData->GetRowCount(fg.TargetFrame) : 0;
    Trace("Row count before Multi Select Fill grid : " + IntToStr(before));
    const TFrm& target = FrameOf(fg.TargetFrame);
    int row = before;
    for (pugi::xml_node picked : xnode.children()) {
        if (picked.type() != pugi::node_element) continue;
        // The readers refer to the element of this pass, so a new source is made for each one.
        const TRowSource source{[&](const std::string& name) { return GetXmlRowValue(picked, name); },
                                [&](const std::string& name) {
                                    // The id element must match the mapped name exactly, in
                                    // contrast to the value, which is found in any letter case. A
                                    // missing element reads as empty text and so as id 0.
                                    return NumericId(picked.child((name + "__id").c_str()).text().get());
                                }};
        // This is the one fill that also recomputes mapped autoselect fields after their value is
        // stored.
        FillTargetRow(target, ++row, fg.Map, source, Struct->quickload, true, true);
    }
    if (row > before) RefreshGridDependents(target);
}

// XML names are case-sensitive, so the lower-case and upper-case spellings are tried first and
// then every child in any case. "Qty" is found for "qty" only by the last loop, and if "qty" and
// "QTY" both exist, "qty" wins. No match gives an empty string.
std::string TDbCall::GetXmlRowValue(pugi::xml_node node, const std::string& name) {
    if (pugi::xml_node lower = node.child(LowerCase(name).c_str())) return lower.text().get();
    if (pugi::xml_node upper = node.child(UpperCase(name).c_str())) return upper.text().get();
    for (pugi::xml_node child : node.children())
        if (child.type() == pugi::node_element && SameName(child.name(), name)) return child.text().get();
    return "";
}

// Fields are handled in frame order, and each mapped value is registered with the parser at once,
// so a field computed later in the row can use it. The row itself is registered first.
void TDbCall::FillTargetRow(const TFrm& target, int row, const TStringList& map, const TRowSource& source,
                            bool depcall, bool imageRule, bool recomputeAutoselect) {
    Validate->RegRow(target.FrameNo, row);
    for (const pFld f : FrameFields(target)) {
        const int at = map.IndexOfName(f->FieldName);
        if (at < 0) {
            Validate->RefreshField(f, row, depcall);
        } else {
            const std::string mapped = map.ValueFromIndex(at);
            const std::string value = source.Value(mapped);
            // Only a source key carries an id; any other field is stored with id 0, which does not
            // trigger a recomputation.
            const TRecordId id = f->SourceKey ? source.Id(mapped) : 0;
            StoreData->SubmitValue(f->FieldName, row, value, "", id, 0, 0);
            Parser->RegisterVar(f->FieldName, TypeLetter(*f), value);
            // The value is stored and registered before the recomputation, so RefreshField starts
            // from the filled value and not from the row's old one.
            if ((f->SourceKey && id == 0) || (recomputeAutoselect && f->Autoselect))
                Validate->RefreshField(f, row, depcall);
            // In frame 3 this is the field "dc3_image". Once set, the flag is not reset here.
            if (imageRule && !dc_image_fillgrid && SameName(f->FieldName, "dc" + IntToStr(f->FrameNo) + "_image"))
                dc_image_fillgrid = true;
        }
        // The pop grid comes after the field has its value, and the row passed on is the parent's.
        const int pop = PopAtThisField(*f);
        if (pop != -1) DoPopup(pop, row);
    }
}

// Field positions count from 1 in every frame: only the parent frame's field at the pop
// grid's position is the one it pops at.
int TDbCall::PopAtThisField(const TFld& fd) const {
    // The first pop grid in list order that matches position and parent frame is taken; -1 means
    // none pops here.
    for (const auto& p : Struct->popgrids)
        if (p->PopAt == fd.orderno && p->ParentFrameNo == fd.FrameNo) return p->FrameNo;
    return -1;
}

// ---- Dependents of a filled frame

void TDbCall::RefreshGridDependents(const TFrm& fm) {
    // This only builds the ordered list in GridDependentFields; no field is computed here. With
    // commas around every name, a search for ",qty," can't hit "qty2".
    if (GridDependentFields.empty()) GridDependentFields = ",";
    const auto Pad4 = [this](int n) { return gf().LeftPad(IntToStr(n), 4, '0'); };
    std::vector<std::pair<std::string, std::string>> keyed;
    for (const pFld source : FrameFields(fm))
        for (const std::string& name : source->Dependents.Items()) {
            const pFld f = Struct->GetField(name);
            if (!f || f->FrameNo == source->FrameNo || Pos("," + name + ",", GridDependentFields) > 0) continue;
            GridDependentFields += name + ",";
            const TFrm& frame = FrameOf(f->FrameNo);
            // Numbers are padded to four digits because the keys sort as text, where "10" would
            // come before "2". A field at position 7 of ordinary frame 4 gets "000400070000". A
            // field at position 3 of a pop grid that pops at position 5, reached from frame 2,
            // gets "000200050003", so it sorts by the place where its grid pops.
            const std::string key =
                frame.PopIndex < 0
                    ? Pad4(f->FrameNo) + Pad4(f->orderno) + "0000"
                    : Pad4(source->FrameNo) + Pad4(Struct->popgrids.at(static_cast<size_t>(frame.PopIndex))->PopAt) +
                          Pad4(f->orderno);
            // The name is appended to the key to give equal positions a fixed order.
            keyed.emplace_back(key + name, name);
        }
    if (!GridDependentFields.empty() && GridDependentFields[0] == ',') GridDependentFields.erase(0, 1);
    if (keyed.empty()) return;
    std::stable_sort(keyed.begin(), keyed.end());
    GridDependentFields.clear();
    for (const auto& k : keyed) GridDependentFields += (GridDependentFields.empty() ? "" : ",") + k.second;
}

// Like RefreshGridDependents, this only collects names, here for one field and in the order of its
// dependents.
void TDbCall::RefreshGridRowDependents(const TFrm&, const TFld& fd) {
    if (GridDependentFields.empty()) GridDependentFields = ",";
    for (int i = 0; i < fd.Dependents.Count(); ++i) {
        const std::string name = fd.Dependents[i];
        // DependentTypes holds one letter per dependent at the same position; a string that is too
        // short gives an empty letter, and the dependent is still considered. Those marked "d" or
        // "g" are left out.
        const std::string letter = i < static_cast<int>(fd.DependentTypes.size()) ? fd.DependentTypes.substr(i, 1) : "";
        Trace("Refreshing " + name + " Type " + letter);
        if (letter == "d" || letter == "g") continue;
        const pFld f = Struct->GetField(name);
        if (f && f->FrameNo != fd.FrameNo && Pos("," + name + ",", GridDependentFields) == 0)
            GridDependentFields += name + ",";
    }
    // Starting from an empty list, ",qty,rate," becomes "qty,rate", and a lone comma becomes an
    // empty string.
    GridDependentFields.erase(0, 1);
    if (!GridDependentFields.empty()) GridDependentFields.pop_back();
}

void TDbCall::DoFillGridRefresh(int fno) {
    Trace("DoFillGridRefresh");
    // While RefreshInLoadDc is set, neither the rows nor the dependents in other frames are
    // computed.
    if (RefreshInLoadDc) return;
    Trace("Refreshing frame " + IntToStr(fno));
    const TFrm& frame = FrameOf(fno);
    // The row count is read again on each pass, so rows that a refresh adds or removes are taken
    // into account.
    for (int row = 1; row <= StoreData->GetRowCount(fno); ++row) {
        Trace("Refreshing row " + IntToStr(row));
        Validate->RegRow(fno, row);
        for (const pFld f : FrameFields(frame)) {
            Trace("Field " + f->FieldName);
            Validate->RefreshField(f, row, false);
        }
    }
    RefreshDependentsElsewhere(frame, &TFld::deps, false, nullptr);
    Trace("DoFillGridRefresh Completed");
}

// The filled frame's own rows are not computed again, in contrast to DoFillGridRefresh. Both write
// the same start and end texts to the trace, so only the frame and row entries tell them apart.
void TDbCall::RefreshFrameDependents(const TFrm& fm) {
    Trace("DoFillGridRefresh");
    RefreshDependentsElsewhere(fm, &TFld::Dependents, true, &fm);
    Trace("DoFillGridRefresh Completed");
}

// Every field of other frames named in `list` of a field of `frame`, once: a field
// outside a grid in row 1, a grid field in each row of its frame with its parent row
// registered (that of `popFrame` when given, else of the field's own frame).
void TDbCall::RefreshDependentsElsewhere(const TFrm& frame, TStringList TFld::*list, bool singleDepcall,
                                         const TFrm* popFrame) {
    // The member serves here as the list of names already handled and is emptied at both ends, so
    // a list built by RefreshGridDependents does not survive this call.
    GridDependentFields.clear();
    for (const pFld source : FrameFields(frame))
        for (const std::string& name : ((*source).*list).Items()) {
            const pFld f = Struct->GetField(name);
            if (!f || f->FrameNo == frame.FrameNo) continue;
            if (Pos("," + LowerCase(name) + ",", GridDependentFields) > 0) continue;
            // The first name gives ",qty," and the next ",qty,rate,", so every name stands between
            // commas for the search above. Lower case makes two spellings of one field count once.
            GridDependentFields += (GridDependentFields.empty() ? "," : "") + LowerCase(name) + ",";
            if (!f->AsGrid) {
                Validate->RefreshField(f, 1, singleDepcall);
                continue;
            }
            const TFrm& own = FrameOf(f->FrameNo);
            const TFrm& pops = popFrame ? *popFrame : own;
            for (int row = 1; row <= StoreData->RowCount(f->FrameNo); ++row) {
                // The parent row must be known before the field is computed. For a pop grid
                // Validate works it out from the row and the grid's index; otherwise the row
                // counts as its own parent.
                if (pops.Popup)
                    Validate->GetParentActiveRow(row, pops.PopIndex);
                else
                    Parser->RegisterVar("activeprow", 'n', IntToStr(row));
                Validate->RegRow(f->FrameNo, row);
                // Grid fields are computed with true regardless of singleDepcall, which applies to
                // fields outside grids only.
                Validate->RefreshField(f, row, true);
            }
        }
    GridDependentFields.clear();
}

// ---- Validation for callers that post data themselves

std::string TDbCall::ValidateData() {
    // Both are emptied first, so the tests below see only the errors of this run.
    TransDetails.clear();
    ErrorStr.clear();
    TrimExtraRows();
    DataValidate("s", true);
    // A missing image is thrown as an exception and not put into ErrorStr, so it reaches the
    // caller directly and does not pass through DropInvalidTransaction.
    if (ErrorStr.empty()) CheckImageFields();
    if (!ErrorStr.empty()) return DropInvalidTransaction();
    if (!FromSync) StoreData->UpdateNonGridRecordId();
    return "";
}

// The result is empty on every path, so it says nothing about whether the rows were valid. A frame
// that is not a grid is not examined at all.
std::string TDbCall::ValidateFrame(int fno) {
    const TFrm& frame = FrameOf(fno);
    if (!frame.AsGrid) return "";
    for (int row = 1; row <= StoreData->GetRowCount(fno); ++row) {
        Validate->RegRow(fno, row);
        Validate->ActualRowNo = row;
        for (const pFld f : FrameFields(frame)) {
            // Each field is entered and then left with its stored value, so the checks tied to
            // both steps run in field order, row by row.
            Validate->EnterField(f->FieldName, row);
            Validate->ExitField(f->FieldName, row, StoreData->GetFieldValue(f->FieldName, row), StoreData->LastIdValue);
            auto& list = StoreData->FieldList;
            // The position is looked up after ExitField, so it reflects any change made by that
            // call; a negative one means there is no entry for this field and row.
            const int at = StoreData->GetFieldIndex(f->FieldName, row);
            if (at >= 0 && list[static_cast<size_t>(at)]->DataType == "n" &&
                gf().strtofloatz(list[static_cast<size_t>(at)]->Value) == 0) {
                // A numeric entry that reads as 0, such as "0.00", is taken out of the store's
                // list. The erase moves all later entries up by one, and AfterSort follows at
                // once, before the next field looks up its position.
                list.erase(list.begin() + at);
                StoreData->AfterSort();
            }
        }
    }
    return "";
}

}  // namespace kv
