// Automatic document numbers of the data store. The structure's counters are rows of
// the sequence table; their field lists are read once per store (from the cache files
// of an interactive session, else from the table), and each number is drawn under the
// row lock of its counter inside the caller's transaction. The fast import's workers,
// which queue on that lock once an order, read and advance a counter that takes its
// prefix from no field in one statement on PostgreSQL, so each holds the lock for the
// shortest time.
//
//   LoadAutoGenFields ──▶ AutogenFields · Prefixes · PrefixFields · Autogentransid
//   GetLastNo(field) ──user's prefix, active row or prefix field──▶ locked read
//        ──▶ number ──▶ lastno + 1            (deferred: memory number, AutoGenData)
//        └─ ":name,…" prefix field ──▶ GetPrefixFieldValue (counter per prefix value)
//   StoreTrans ──▶ a number per new record ──▶ CheckUniqueNumbers before each post
//
// The cache files follow the rule of the list-of-values cache: an interactive session
// reads and writes them under "Structures/<application>", a service neither.
#include <filesystem>

#include "expr/uAutoGenCounter.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "platform/rtl/TextFile.h"
#include "transaction/uStoreData.h"

namespace kv {

namespace {

// Passes of the duplicate check before the store gives up.
constexpr int kUniquePasses = 10;

const char kDefaultSequenceTable[] = "Sequence";

int CounterDigits(const TCounterRow& row) { return row.NoOfDigits.empty() ? 0 : StrToInt(row.NoOfDigits); }

}  // namespace

TAutoGenCounter TStoreData::Counter() const { return TAutoGenCounter(gf, connection); }

// The fast import takes its numbers at once, whatever the session defers: its rows
// are written by statements that no save of the engine follows.
bool TStoreData::DeferredNumbers() const { return gf.PostAutoGen && !ForKestoImport; }

// The table name may come from the form, so it must be a name before it enters SQL.
std::string TStoreData::SequenceTable() {
    const std::string given = Trim(GetFieldValue("Kvp_SeqTable", 1));
    if (given.empty()) return UpperCase(CompanyName()) + kDefaultSequenceTable;
    const std::string error = gf.isValidName(given);
    if (!error.empty()) throw EDatabaseError("Invalid sequence table " + given + ": " + error);
    return UpperCase(CompanyName()) + given;
}

std::string TStoreData::SequenceCondition(const std::string& transid, const std::string& field) const {
    const TAutoGenCounter counter = Counter();
    return counter.Lower("TRANSTYPE") + " = " + counter.LowerLiteral(transid) + " and " + counter.Lower("FIELDNAME") +
           " = " + counter.LowerLiteral(field);
}

// ---- Field lists and their cache files

std::string TStoreData::AutoGenCacheFile(const std::string& extension) const {
    return (std::filesystem::path(gf.StartPath) / "Structures" / gf.AppName / (fTransType + extension)).string();
}

void TStoreData::LoadAutoGenFields() {
    if (AutogenFields.Count() > 0 || !structdef.HasAutoGenFields) return;
    const bool cached = !gf.IsService && std::filesystem::exists(AutoGenCacheFile(".pfx"));
    if (cached)
        LoadAutoGenCache();
    else
        LoadAutoGenTable();
    Autogentransid.Clear();
    AutoGenVals.Clear();
    for (int i = 0; i < Prefixes.Count(); ++i) {
        Autogentransid.Add(LowerCase(fTransType));
        AutoGenVals.Add("");
    }
    if (!cached && !gf.IsService) SaveAutoGenCache();
}

void TStoreData::LoadAutoGenCache() {
    Prefixes.LoadFromFile(AutoGenCacheFile(".pfx"));
    AutogenFields.LoadFromFile(AutoGenCacheFile(".agf"));
    PrefixFields.Clear();
    if (std::filesystem::exists(AutoGenCacheFile(".pff"))) PrefixFields.LoadFromFile(AutoGenCacheFile(".pff"));
}

void TStoreData::LoadAutoGenTable() {
    TXDS& q = Dataset(QSeq, "QSeq");
    q.close();
    q.Setbuffered(true);
    q.CDS->SetSql("Select * FROM " + SequenceTable() + " WHERE " + Counter().Lower("TRANSTYPE") + " = " +
                  Counter().LowerLiteral(fTransType) + " order by activesequence desc ");
    q.open();
    Prefixes.Clear();
    PrefixFields.Clear();
    AutogenFields.Clear();
    for (; !q.eof(); q.next()) {
        const auto column = [&q](const char* name) {
            TXField* f = q.findfield(name);
            return f ? LowerCase(f->value) : std::string();
        };
        Prefixes.Add(column("prefix"));
        PrefixFields.Add(column("prefixfield"));
        AutogenFields.Add(column("fieldname"));
    }
    q.close();
}

// One entry a line, so that an empty entry (a counter without prefix) is a line too.
void TStoreData::SaveAutoGenCache() const {
    std::filesystem::create_directories(std::filesystem::path(AutoGenCacheFile(".pfx")).parent_path());
    WriteFileAtomically(AutoGenCacheFile(".pfx"), Prefixes.Text());
    WriteFileAtomically(AutoGenCacheFile(".pff"), PrefixFields.Text());
    WriteFileAtomically(AutoGenCacheFile(".agf"), AutogenFields.Text());
}

// ---- Drawing a number

std::string TStoreData::GetLastNo(const std::string& FieldName, bool OnlyGet) {
    LoadAutoGenFields();
    const std::string field = LowerCase(FieldName);
    const int a = AutogenFields.IndexOf(field);
    if (a < 0) return "";
    const std::string transid = Autogentransid[a], prefixField = PrefixFields[a];
    const TAutoGenCounter counter = Counter();
    std::string where = SequenceCondition(transid, field);
    bool active = false;
    if (!prefixField.empty()) {
        where += " and " + counter.Lower("prefixfield") + " = " + counter.LowerLiteral(prefixField);
    } else if (const std::string own = GetUserActivePrefix(transid, field); !own.empty()) {
        where += " and " + counter.Lower("prefix") + " = " + counter.LowerLiteral(own);
    } else {
        where += " and ACTIVESEQUENCE = 'T'";
        active = true;
    }
    const bool deferred = DeferredNumbers();
    const std::string table = SequenceTable();
    TXDS& q = Dataset(QSeq, "QSeq");
    TCounterRow row;
    // The import's workers draw a number an order, queued on the one row's lock.
    if (ForKestoImport && !OnlyGet && !deferred && counter.DrawInOne(q, table, where, row)) {
        q.close();
        const std::string result = TAutoGenCounter::Number(row.Prefix, row.LastNo, CounterDigits(row));
        AfterNumber(field, result);
        return result;
    }
    if (!counter.Read(q, counter.Select(table, where, !OnlyGet && !deferred), row)) {
        q.close();
        return "";
    }
    const int digits = CounterDigits(row);
    std::string prefix = row.Prefix;
    if (!row.PrefixField.empty()) {
        prefix = GetFieldValue(row.PrefixField, 1);
        if (Copy(prefix, 1, 1) == ":") {
            q.close();
            return GetPrefixFieldValue(field, prefix, digits, OnlyGet, transid);
        }
    }
    std::string result = TAutoGenCounter::Number(prefix, row.LastNo, digits);
    q.close();
    if (OnlyGet) return result;
    if (deferred)
        result = QueueDeferred(field, prefix, "", active);
    else
        counter.Advance(Dataset(Qupdseq, "Qupdseq"), table, where, row.LastNo);
    AfterNumber(field, result);
    return result;
}

std::string TStoreData::GetPrefixFieldValue(const std::string& FieldName, const std::string& PrefixRule, int NoOfDigits,
                                            bool OnlyGet, const std::string& Transid) {
    const TPrefixRule rule = TAutoGenCounter::ParsePrefixRule(gf, PrefixRule);
    const std::string prefix = structdef.GetField(rule.Name) ? GetFieldValue(rule.Name, 1) : rule.Name;
    const bool deferred = DeferredNumbers();
    // A deferred number is drawn, and its counter made, when the save ends.
    const bool draws = !OnlyGet && !deferred;
    const TDynamicDraw drawn = Counter().DrawDynamic(
        Dataset(QSeq, "QSeq"), Dataset(Qupdseq, "Qupdseq"), SequenceTable(),
        rule.Transid.empty() ? Transid : rule.Transid, rule.Field.empty() ? FieldName : rule.Field, prefix, rule,
        NoOfDigits, draws, draws, [this] { return structdef.Session().NewRecordId(fTransType); },
        "\\uStoreData\\GetPrefixFieldValue");
    if (drawn.Prefix.empty()) return "";
    if (OnlyGet) return TAutoGenCounter::Number(drawn.Prefix, drawn.LastNo, drawn.Digits);
    if (deferred) return QueueDeferred(FieldName, prefix, Copy(PrefixRule, 2, static_cast<int>(PrefixRule.size())), false);
    const std::string result = TAutoGenCounter::Number(drawn.Prefix, drawn.LastNo, drawn.Digits);
    AfterNumber(FieldName, result);
    return result;
}

std::string TStoreData::QueueDeferred(const std::string& FieldName, const std::string& Prefix,
                                      const std::string& PrefixField, bool Active) {
    const std::string memNo = TAutoGenCounter::MemoryNumber(connection->ConnectNo, gf.AutoMemNo);
    auto rec = std::make_unique<TAutoGenRec>();
    rec->Transid = fTransType;
    rec->FieldName = FieldName;
    rec->Prefix = Prefix;
    rec->PrefixField = PrefixField;
    rec->Schema = CompanyName();
    rec->TableName = TableName;
    rec->RType = "auto";
    rec->MemNo = memNo;
    rec->RecordId = NewRecId;
    rec->RecordidUpdated = true;
    rec->Rowno = 1;
    rec->Active = Active;
    if (!gf.AutoGenData) gf.AutoGenData = std::make_unique<std::vector<std::unique_ptr<TAutoGenRec>>>();
    gf.AutoGenData->push_back(std::move(rec));
    ++gf.AutoMemNo;
    return memNo;
}

// The host may show or check the number; a store without a host has nobody to tell.
void TStoreData::AfterNumber(const std::string& FieldName, const std::string& Value) {
    if (!RefreshAutoGen) return;
    const std::string refused = RefreshAutoGen(Dataset(ModTable, "ModTable"), FieldName, Value);
    if (!refused.empty()) throw EDatabaseError(refused);
}

// A new record never goes without its number: what could not be drawn fails the store.
void TStoreData::DrawNumber(TFieldRec& e) {
    std::string message = "no number was given";
    try {
        e.Value = GetLastNo(e.FieldName, false);
    } catch (const Exception& error) {
        e.Value.clear();
        message = error.Message();
    }
    if (!e.Value.empty()) return;
    const pFld f = structdef.GetField(e.FieldName);
    const std::string caption = f ? StringReplace(f->DispName, "~", " ", rfReplaceAll) : e.FieldName;
    throw EDatabaseError("Automatic number could not be generated for " + caption + ": " + message);
}

// ---- Prefixes

std::string TStoreData::GetUserActivePrefix(const std::string& transid, const std::string& fieldname) {
    const TAutoGenCounter counter = Counter();
    TXDS& q = Dataset(QSeq, "QSeq");
    TCounterRow row;
    const bool found = counter.Read(q,
                                    "select prefix from " + UpperCase(CompanyName()) + "USERSEQUENCE where " +
                                        SequenceCondition(transid, fieldname) + " and " + counter.Lower("uname") +
                                        "=" + counter.LowerLiteral(UserName),
                                    row);
    q.close();
    return found ? row.Prefix : "";
}

std::string TStoreData::GetActivePrefix(const std::string& transid, const std::string& fieldname) {
    const std::string own = GetUserActivePrefix(transid, fieldname);
    const TAutoGenCounter counter = Counter();
    TXDS& q = Dataset(QSeq, "QSeq");
    TCounterRow row;
    const bool found = counter.Read(q,
                                    "Select prefixfield FROM " + SequenceTable() + " WHERE " +
                                        SequenceCondition(transid, fieldname) +
                                        (own.empty() ? " and ACTIVESEQUENCE = 'T'" : " and prefix = " + counter.Literal(own)),
                                    row);
    q.close();
    return found ? row.PrefixField : "";
}

void TStoreData::SetPrefix(const std::string& Transid, const std::string& FieldName, const std::string& Prefix) {
    if (FieldName.empty()) return;
    LoadAutoGenFields();
    const std::string field = LowerCase(FieldName);
    const int a = AutogenFields.IndexOf(field);
    if (a < 0) return;
    if (!Transid.empty()) Autogentransid[a] = LowerCase(Transid);
    const std::string transid = LowerCase(Transid.empty() ? fTransType : Transid);
    if (gf.RemoteLogin) return;  // a remote session keeps no counters of its own
    const TAutoGenCounter counter = Counter();
    const std::string table = SequenceTable(), users = UpperCase(CompanyName()) + "USERSEQUENCE";
    const std::string ofField = counter.Lower("TRANSTYPE") + " = " + counter.Literal(transid) + " and " +
                                counter.Lower("FIELDNAME") + " = " + counter.Literal(field);
    const auto setActive = [](const char* flag) {
        return [flag](TXDS& upd) { upd.Submit("activesequence", flag, "c"); };
    };
    LockedWrite(table, ofField + " and ACTIVESEQUENCE = 'T'", false, setActive("F"));
    LockedWrite(table, ofField + " and PREFIX = " + counter.Literal(Prefix), false, setActive("T"));
    LockedWrite(users, ofField + " and " + counter.Lower("uname") + " = " + counter.LowerLiteral(UserName), true,
                [&](TXDS& upd) {
                    upd.Submit("transtype", transid, "c");
                    upd.Submit("fieldname", field, "c");
                    upd.Submit("uname", UserName, "c");
                    upd.Submit("prefix", Prefix, "c");
                });
}

// Each write holds the lock of the rows it changes, in the caller's transaction or, when
// none is open, in one of its own that fails whole.
void TStoreData::LockedWrite(const std::string& table, const std::string& where, bool addOrEdit,
                             const std::function<void(TXDS&)>& submit) {
    const TAutoGenCounter counter = Counter();
    db::Connection* driver = connection->Link();
    const bool own = counter.Locking() && driver && !driver->InTransaction();
    if (own) driver->StartTransaction();
    try {
        TXDS& lock = Dataset(QLockSeq, "QLockSeq");
        TCounterRow ignored;
        if (counter.Locking()) counter.Read(lock, counter.Select(table, where, true), ignored);
        TXDS& upd = Dataset(Qupdseq, "Qupdseq");
        if (addOrEdit) {
            submit(upd);
            upd.AddOrEdit(table, where);
        } else {
            upd.Edit(table, where);
            submit(upd);
            upd.Post();
        }
        upd.ClearEdit();
        lock.close();
        if (own) driver->Commit();
    } catch (const Exception&) {
        if (own && driver->InTransaction()) driver->Rollback();
        throw;
    }
}

// ---- Values kept as given

// A field numbered by the sequence table, or defined to be numbered: one without a
// counter row must not be stored without its number either.
bool TStoreData::IsAutoGenField(const std::string& FieldName) const {
    if (AutogenFields.IndexOf(LowerCase(FieldName)) >= 0) return true;
    const pFld f = structdef.GetField(FieldName);
    return f && f->ModeofEntry == "autogenerate";
}

void TStoreData::NoAutoGen(const std::string& FieldName) {
    LoadAutoGenFields();
    if (!IsAutoGenField(FieldName)) return;
    const std::string mark = ";" + FieldName + ";";
    if (NoAutoGenStr.find(mark) == std::string::npos) NoAutoGenStr += mark;
}

void TStoreData::RemoveNoAutoGen(const std::string& FieldName) {
    const std::size_t at = NoAutoGenStr.find(";" + FieldName + ";");
    if (at != std::string::npos) NoAutoGenStr.erase(at, FieldName.size() + 1);
    NoAutoGenStr = Trim(NoAutoGenStr);
}

// ---- Duplicate check before the insert

void TStoreData::CheckUniqueNumbers(TXDS& Sender) {
    if (!NewTrans) return;
    for (int pass = 1;; ++pass) {
        bool changed = false;
        std::string seen = ",";
        for (const std::string& field : AutogenFields.Items()) {
            const int index = GetFieldIndex(field, 1);
            if (index < 0) continue;
            TFieldRec& e = *FieldList[index];
            if (!SameText(e.TableName, TableName) || seen.find("," + field + ",") != std::string::npos) continue;
            seen += field + ",";
            if (!NumberTaken(e)) continue;
            gf.DoDebug().Msg("Changed value of " + field);
            DrawNumber(e);
            Sender.Submit(field, e.Value, "c");
            gf.DoDebug().Msg("to " + e.Value);
            changed = true;
        }
        if (pass == kUniquePasses) throw EDatabaseError("Unable to get unique number. Please Save again");
        if (!changed) return;
    }
}

bool TStoreData::NumberTaken(const TFieldRec& e) {
    TXDS& q = Dataset(work, "work");
    q.close();
    q.Setbuffered(true);
    const std::string key = e.TableName + "id";
    q.CDS->SetSql("select " + e.FieldName + " from " + CompanyName() + e.TableName + " where " + e.FieldName + " = " +
                  Counter().Literal(e.Value) + " and " + key + " <> " + IdText(NewRecId));
    q.open();
    const bool taken = !q.eof();
    q.close();
    return taken;
}

}  // namespace kv
