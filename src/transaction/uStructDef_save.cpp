// Statements of the fast import: the values of one transaction, held in the field
// records, become one statement per table record in QueryStrList, in the order of
// TableList (header tables, then each grid row), with record ids, the platform's
// standard columns and the record-id list: an insert as its row of values, an UPDATE
// as text. DeleteExtraRows adds DELETE texts for stored grid rows that the
// transaction no longer holds.
//
//   TableList line ──▶ SaveRow (Append/Edit, ids, standard columns) ──▶ Submit values
//                  ──▶ GenerateInsertQuery ──▶ QueryStrList ──▶ the worker's post script
#include <algorithm>
#include <array>
#include <string_view>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "transaction/uStructDef.h"

namespace kv {

namespace {

// Compared with every value a save writes: a view's length settles most at once.
constexpr std::string_view kPrimaryMarker = "primaryrecordid";
constexpr std::string_view kSourceMarker = "sourcerecordid";
constexpr std::string_view kParentMarker = "parentrecordid";

// Each worker thread saves its own transactions: its own cache, no lock.
const std::string& SecondText(TDateTime time, const TFormatSettings& fs) {
    thread_local TSecondTexts texts;
    return texts.Text(time, fs);
}

// A TableList line's layout, "G,<frame>,<first field>,<last field>" ("N" for a header
// table): its pieces read as GetNthString cuts them (a missing piece is empty).
struct TTableLayout {
    bool grid;
    int frameNo, first, last;
};

TTableLayout ReadLayout(std::string_view layout) {
    std::array<std::string, 4> pieces;
    std::size_t piece = 0;
    for (const char c : layout) {
        if (c == ',') {
            if (++piece == pieces.size()) break;
        } else {
            pieces[piece] += c;
        }
    }
    return {pieces[0] == "G", StrToInt(pieces[1]), StrToInt(pieces[2]), StrToInt(pieces[3])};
}

}  // namespace

const std::string& TSecondTexts::Text(TDateTime time, const TFormatSettings& fs) {
    int y, m, d, h, n, s, ms;
    DecodeDateTime(time, y, m, d, h, n, s, ms);
    const long long second = ((((y * 13LL + m) * 32 + d) * 24 + h) * 60 + n) * 60 + s;
    // A time at midnight to the millisecond shows no time at all.
    const bool midnight = h == 0 && n == 0 && s == 0 && ms == 0;
    const bool same = fValid && second == fSecond && midnight == fMidnight && fs.DateSeparator == fDateSeparator &&
                      fs.TimeSeparator == fTimeSeparator && fs.ShortDateFormat == fDateFormat &&
                      fs.LongTimeFormat == fTimeFormat;
    if (same) return fText;
    fText = DateTimeToStr(time, fs);
    fValid = BySecond(fs.ShortDateFormat) && BySecond(fs.LongTimeFormat);
    if (fValid) {
        fSecond = second;
        fMidnight = midnight;
        fDateSeparator = fs.DateSeparator;
        fTimeSeparator = fs.TimeSeparator;
        fDateFormat = fs.ShortDateFormat;
        fTimeFormat = fs.LongTimeFormat;
    }
    return fText;
}

// Letters of numbers only, and no run of day or month letters long enough for a name.
bool TSecondTexts::BySecond(std::string_view format) {
    std::size_t run = 0;
    char last = 0;
    for (const char c : format) {
        if (std::string_view("dDmMyYhHnNsS/:-. ,").find(c) == std::string_view::npos) return false;
        run = c == last ? run + 1 : 1;
        last = c;
        if (run > 2 && std::string_view("dDmM").find(c) != std::string_view::npos) return false;
    }
    return true;
}

void TStructDef::KestoSaveRow() {
    // A transaction goes to the post script whole or not at all.
    const int before = QueryStrList.Count();
    try {
        gf.DoDebug().Msg("KestoSaveRow starts");
        RecordIdList.Clear();
        std::string previousName;
        bool previousGrid = false, recordDue = false;
        for (int line = 0; line < TableList.Count(); ++line)
            SaveTableLine(line, previousName, previousGrid, recordDue);
        if (!previousName.empty() && !previousGrid && !recordDue) GenerateInsertQuery(previousName);
        if (SubmitMDMap) SubmitMDMap();
        gf.DoDebug().Msg("KestoSaveRow ends");
    } catch (...) {
        QueryStrList.Truncate(before);
        throw;
    }
}

void TStructDef::SaveTableLine(int line, std::string& previousName, bool& previousGrid, bool& recordDue) {
    const std::string name = TableList.Names(line);
    if (gf.DoDebug().KeepsLines()) gf.DoDebug().Msg("CurTableName =" + name);
    const auto [grid, frameNo, first, last] = ReadLayout(TableList.ValueView(line));
    // A table none of whose fields is saved has no record (it is still due): SaveXDS
    // holds the table before it, which must not be written again under this name.
    if (name != previousName) {
        if (!previousName.empty() && !previousGrid && !recordDue) GenerateInsertQuery(previousName);
        if (!grid) recordDue = true;
    }
    if (!grid) {
        for (int i = first; i <= last; ++i) {
            TFld& f = *flds[i];
            if (!f.SaveValue || f.DataType == "i") continue;
            if (recordDue) {
                SaveRow(name, 1, frameNo, f.RecId);
                recordDue = false;
            }
            SubmitValue(f, 1);
        }
    } else {
        const int rows = GetRowCount(frameNo);
        const bool traced = gf.DoDebug().KeepsLines();
        if (traced) gf.DoDebug().Msg("Frame no.=" + IntToStr(frameNo) + " Rowcount=" + IntToStr(rows));
        for (int r = 1; r <= rows; ++r) {
            if (traced) gf.DoDebug().Msg("Submitting value for rowno. " + IntToStr(r));
            bool rowDue = true;
            for (int i = first; i <= last; ++i) {
                TFld& f = *flds[i];
                if (!f.SaveValue) continue;
                if (rowDue) {
                    SaveRow(name, r, frameNo, GridRowRecordId(f, r));
                    SaveXDS->SubmitInteger(name + "row", r);
                    rowDue = false;
                }
                SubmitValue(f, r);
            }
            if (!rowDue) GenerateInsertQuery(name);
        }
    }
    previousName = name;
    previousGrid = grid;
}

// The record of a grid row: its entry in RecIDList at the position of the row's
// value; a row without one, or made by InsertRow (empty entry), is new.
TRecordId TStructDef::GridRowRecordId(TFld& f, int row) const {
    return f.RecIDList.Count() < row ? 0 : GetRecordId(&f, row);
}

void TStructDef::SubmitValue(TFld& f, int row) {
    try {
        if (f.AsGrid)
            SubmitGridValue(f, row);
        else
            SubmitHeaderValue(f);
    } catch (const EConvertError& e) {
        throw EConvertError(std::string(e.what()) + " in row " + IntToStr(row));
    }
}

// The markers stand for the ids of the transaction a gen-map works from; the fast
// import knows no parent record of a derived transaction, so its parent id is 0.
bool TStructDef::SubmitMarker(const std::string& value, std::string& idText) const {
    if (value == kPrimaryMarker)
        idText = IdText(SourcePrimaryId);
    else if (value == kSourceMarker)
        idText = IdText(SourceId);
    else if (value == kParentMarker)
        idText = IdText(MapParentRecordId);
    else
        return false;
    return true;
}

void TStructDef::SubmitHeaderValue(TFld& f) {
    std::string id;
    if (!f.SourceKey && IsFieldNull(f, 1)) {
        SaveXDS->SubmitNull(f.FieldName);
    } else if (SubmitMarker(f.FieldValue, id)) {
        SaveXDS->Submit(f.FieldName, id, "n");
        if (f.SourceKey)
            f.IDValue = StrToInt64(id);
        else
            f.FieldValue = id;
    } else if (f.SourceKey) {
        SaveXDS->SubmitInteger(f.FieldName, f.IDValue);
    } else {
        SaveXDS->Submit(f.FieldName, f.FieldValue, f.DataType);
    }
}

// A row the field holds no entry for is submitted as an empty value, or id 0.
void TStructDef::SubmitGridValue(TFld& f, int row) {
    std::string value = GetFieldValue(&f, row);
    // Only an empty value may stand for a row the field has no entry for.
    const bool held = !value.empty() || IsFieldValExists(&f, row);
    std::string id;
    const bool marker = held && SubmitMarker(value, id);
    // The marker's id replaces it in the row's entry, as a later read of the row sees it.
    const auto replaceMarker = [&](TStringList& list) {
        const std::string rowName = IntToStr(row);
        list[f.FieldValList.IndexOfName(rowName)] = rowName + "=" + id;
    };
    if (f.SourceKey) {
        if (marker) {
            replaceMarker(f.IDValList);
            SaveXDS->Submit(f.FieldName, id, "n");
        } else {
            SaveXDS->SubmitInteger(f.FieldName, held ? GetIDValue(&f, row) : 0);
        }
    } else if (IsFieldNull(f, row)) {
        SaveXDS->SubmitNull(f.FieldName);
    } else if (marker) {
        replaceMarker(f.FieldValList);
        SaveXDS->Submit(f.FieldName, id, "n");
    } else {
        SaveXDS->Submit(f.FieldName, std::move(value), f.DataType);
    }
}

void TStructDef::SaveRow(const std::string& table, int row, int frameNo, TRecordId recordid) {
    gf.DoDebug().Msg("SaveRow begins");
    const bool primary = SameText(table, PrimaryTable);
    if (recordid != 0) {
        SaveXDS->Edit(companyname + table, table + "id=" + IdText(recordid));
        NewRecid = recordid;
        if (primary) NewTrans = false;
    } else {
        NewRecid = 0;
        AppendRow(table);
        if (primary) NewTrans = true;
    }
    if (primary) {
        PrimaryTableId = Recid = LastSavedRecordid = NewRecid;
        SubmitStandardColumns();
    }
    RecordIdList.Add(RecordIdLine(frameNo, row, NewRecid, table));
    gf.DoDebug().Msg("SaveRow ends");
}

void TStructDef::AppendRow(const std::string& table) {
    SaveXDS->Append(companyname + table);
    if (NewRecid == 0) NewRecid = fSession.NewRecordId(Transid);
    SaveXDS->SubmitInteger(table + "id", NewRecid);
    if (gf.DoDebug().KeepsLines()) gf.DoDebug().Msg("RecordId = " + IdText(NewRecid));
    if (!SameText(table, PrimaryTable)) SaveXDS->SubmitInteger(PrimaryTable + "id", PrimaryTableId);
}

TDateTime TStructDef::ServerTime() const {
    if (!fSession.Connection || !fSession.Connection->ServerDateTime)
        throw Exception("No server time for " + Transid + ": the session is not connected");
    const TDateTime now = fSession.Connection->ServerDateTime();
    return timezone_diff != 0 ? now + timezone_diff : now;
}

void TStructDef::SubmitStandardColumns() {
    // createdon's time and text; modifiedon is most often the same time, or within its second.
    TDateTime createdAt = 0;
    std::string createdOn;  // empty: not submitted
    if (NewTrans && IsCreatedOnDefined) {
        SaveXDS->Submit("createdby", gf.username, "c");
        createdAt = ServerTime();
        createdOn = SecondText(createdAt, gf.FormatSettings);
        SaveXDS->Submit("createdon", createdOn, "d");
    }
    if (IsUserNameDefined) SaveXDS->Submit("username", gf.username, "c");
    if (IsCancelDefined) SaveXDS->Submit("cancel", "F", "c");
    if (IsModifiedOnDefined) {
        const TDateTime modifiedAt = ServerTime();
        SModifiedOn = !createdOn.empty() && modifiedAt == createdAt ? createdOn
                                                                    : SecondText(modifiedAt, gf.FormatSettings);
        if (!createdOn.empty() && SModifiedOn == createdOn)
            SaveXDS->SubmitSame("modifiedon", "createdon");
        else
            SaveXDS->Submit("modifiedon", SModifiedOn, "d");
    }
    if (IsMapNameDefined) SaveXDS->Submit("mapname", MapName, "c");
    // Every primary table carries the column; a table without it fails in the script.
    SaveXDS->SubmitInteger("sourceid", SourceId);
    if (IsAppDescDefined && !HasWorkFlow) {
        SaveXDS->Submit("app_desc", "1", "c");
        SaveXDS->Submit("app_level", "1", "c");
    }
    if (IsSiteNoDefined) {
        const pFld site = GetField("Siteno");
        const std::string siteNo = site ? GetFieldValue(site, 1) : IntToStr(gf.SiteNo);
        SaveXDS->Submit("siteno", siteNo, "n");
        gf.DoDebug().Msg("SiteNo " + siteNo);
        SSiteNo = siteNo;
    }
}

TStandardColumns ProbeStandardColumns(TXDS& ds, const std::string& qualified, const std::string& table) {
    // The result's columns are asked directly: there is no row to read a field from.
    OpenBuffered(ds, "select * from " + qualified + " where " + table + "id=0");
    TStandardColumns c{HasColumn(ds, "CreatedOn"), HasColumn(ds, "ModifiedOn"), HasColumn(ds, "UserName"),
                       HasColumn(ds, "SiteNo"),    HasColumn(ds, "Cancel"),     HasColumn(ds, "transid"),
                       HasColumn(ds, "MapName"),   HasColumn(ds, "App_Desc")};
    ds.close();
    return c;
}

void TStructDef::ProbeStandardColumns() {
    companyname = SchemaName.empty() ? "" : SchemaName + ".";
    TXDS ds("probe" + Transid, fSession.Connection, &gf);
    const TStandardColumns c = kv::ProbeStandardColumns(ds, companyname + PrimaryTable, PrimaryTable);
    IsCreatedOnDefined = c.CreatedOn;
    IsModifiedOnDefined = c.ModifiedOn;
    IsUserNameDefined = c.UserName;
    IsSiteNoDefined = c.SiteNo;
    IsCancelDefined = c.Cancel;
    IsTransIdDefined = c.TransId;
    IsMapNameDefined = c.MapName;
    IsAppDescDefined = c.AppDesc;
}

void TStructDef::GenerateInsertQuery(const std::string& tname) {
    if (gf.DoDebug().KeepsLines()) gf.DoDebug().Msg("Generating script for tablename " + tname);
    if (SaveXDS->Inserting())
        QueryStrList.Add(SaveXDS->InsertRow(tname));
    else
        QueryStrList.Add(SaveXDS->GenerateInsertQuery(tname));
}

void TStructDef::KestoStoreChildTrans(const std::string& pMapName, TRecordId pSourceId, TRecordId pSrcPrimaryId) {
    MapName = pMapName;
    SourceId = PublicSourceId = pSourceId;
    SourcePrimaryId = pSrcPrimaryId;
    // The context belongs to this child only, also when its statements fail.
    struct Reset {
        TStructDef& sd;
        ~Reset() {
            sd.MapName.clear();
            sd.SourceId = sd.SourcePrimaryId = sd.MapParentRecordId = sd.PublicSourceId = 0;
        }
    } reset{*this};
    KestoSaveRow();
}

// Stored rows leave a grid in two ways: DeleteRow remembers their record ids, and
// a value list shorter than the old-value list leaves the stored rows beyond it.
void TStructDef::DeleteExtraRows() {
    for (const auto& frame : frames) {
        if (!frame->AsGrid) continue;
        const TFld* decider = nullptr;
        for (int i = frame->StartIndex; frame->StartIndex >= 0 && i < frame->StartIndex + frame->FieldCount; ++i)
            if (!decider && !flds[i]->Tablename.empty()) decider = flds[i].get();
        if (!decider) continue;
        const std::string table = decider->Tablename;
        std::vector<TRecordId> ids = frame->DeletedRecIds;
        for (int at = decider->FieldValList.Count(); at < decider->OldFieldValList.Count(); ++at) {
            const std::string text = decider->RecIDList.ValueFromIndex(at);
            if (!text.empty()) ids.push_back(StrToInt64(text));
        }
        for (TRecordId id : ids)
            if (id != 0)
                QueryStrList.Add("Delete from " + companyname + table + " where " + table + "id=" + IdText(id));
        frame->DeletedRecIds.clear();
        frame->Rowcount = decider->FieldValList.Count();
    }
}

}  // namespace kv
