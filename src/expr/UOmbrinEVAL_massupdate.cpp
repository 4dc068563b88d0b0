// The mass definition update of the change-management console: one property of many
// fields of many structures changed by search and replace, with the read-only and visible
// flags, in the stored definitions and in KvpFlds.
//
//   console values (data store, row 1) ──▶ element code and KvpFlds column
//   Kvp_AppMgr rows by tstruct ──▶ a new tstruct: its definition loaded and stamped,
//                                   its database work opened
//        each row ──▶ the field's element and flags changed ──▶ its KvpFlds row edited
//   a tstruct ends ──▶ store-dependency handler bound: definition stored, work kept
//                      (or taken back with an "Error : " line)
//                  ──▶ no handler: nothing is stored, so its KvpFlds edits are taken back
//   summary ──▶ StartPath + "Results.txt" ──▶ OnShowReport
//
// A structure's database work is a transaction of its own, or, when the connection is
// already inside one, a savepoint in it: a caller's transaction is never ended here (on
// MariaDB a second START TRANSACTION would commit it).
#include <memory>
#include <optional>
#include <utility>

#include "expr/UOmbrinEVAL.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Stream.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Text.h"
#include "platform/rtl/TextFile.h"
#include "platform/xml/XmlNodes.h"
#include "session/uDBManager.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"
#include "session/uXDS.h"
#include "structstore/uKvProvider.h"

namespace kv {

namespace {

// What the console's "changewhat" changes: the element of a field's definition and the
// column of KvpFlds.
struct TProperty {
    const char* changewhat;
    const char* code;
    const char* column;
};
const TProperty kProperties[] = {
    {"caption", "a2", "caption"},
    {"expression", "a13", "expression"},
    {"validation", "a14", "valexpr"},
    {"sql", "a22", "fldSQl"},
    {"source field in genmap", "a8", "srcfld"},
    {"source field in mdmap", "a5", "srcfld"},
    {"source field in fillgrid", "a7", "srcfld"},
};
constexpr char kSqlCode[] = "a22";
constexpr int kSqlLineLength = 100;
constexpr char kScopeSavepoint[] = "kv_mass_update";

struct TConsole {
    std::string searchstr, replacestr, readonly, visible;  // the flags lower-cased
    std::string code, column;                             // empty for a changewhat outside the table
};

std::string ConsoleValue(TFormStore& store, const std::string& name) {
    const int at = store.GetFieldIndex(name, 1);
    return at < 0 ? "" : store.Record(at).Value;
}

TConsole ReadConsole(TFormStore& store) {
    TConsole c{ConsoleValue(store, "searchstr"), ConsoleValue(store, "replacestr"),
               LowerCase(ConsoleValue(store, "readonly")), LowerCase(ConsoleValue(store, "visible")), "", ""};
    const std::string changewhat = LowerCase(ConsoleValue(store, "changewhat"));
    for (const TProperty& p : kProperties)
        if (changewhat == p.changewhat) {
            c.code = p.code;
            c.column = p.column;
            break;
        }
    return c;
}

// The database work of one structure: its own transaction, or a savepoint inside the
// connection's open one. Whatever is neither kept nor undone is undone when it goes.
class TStructureWork {
public:
    TStructureWork(TDBManager& dbm, const std::string& connection)
        : fDbm(dbm), fConnection(connection), fNested(dbm.InTransaction()) {
        if (fNested) Link().Savepoint(kScopeSavepoint);
        else fDbm.StartTransaction(fConnection);
    }
    ~TStructureWork() {
        try {
            End(false);
        } catch (const std::exception&) {
            // already on the way out of a failure, which is the one to report
        }
    }
    TStructureWork(const TStructureWork&) = delete;
    TStructureWork& operator=(const TStructureWork&) = delete;

    void End(bool keep) {
        if (std::exchange(fEnded, true)) return;
        if (!fNested) {
            keep ? fDbm.Commit(fConnection) : fDbm.RollBack(fConnection);
            return;
        }
        if (!keep) Link().RollbackToSavepoint(kScopeSavepoint);
        Link().Execute(std::string("RELEASE SAVEPOINT ") + kScopeSavepoint);
    }

private:
    db::Connection& Link() const { return *fDbm.Connection->Link(); }
    TDBManager& fDbm;
    const std::string fConnection;
    const bool fNested;
    bool fEnded = false;
};

// The SQL of a field: the values of the element's children as lines, or its own value.
std::string SqlText(pugi::xml_node sql) {
    TStringList lines;
    bool hasLines = false;
    for (pugi::xml_node line : sql.children())
        if (line.type() == pugi::node_element) {
            lines.Add(line.text().get());
            hasLines = true;
        }
    return Trim(hasLines ? lines.Text() : sql.text().get());
}

// The SQL as "l" children of at most kSqlLineLength characters each.
void SetSqlText(pugi::xml_node sql, const std::string& text) {
    while (sql.first_child()) sql.remove_child(sql.first_child());
    for (std::string rest = text; !rest.empty();) {
        const std::string piece = LeftChars(rest, kSqlLineLength);
        sql.append_child("l").text().set(piece.c_str());
        rest.erase(0, piece.size());
    }
}

class TMassUpdate {
public:
    explicit TMassUpdate(TOmbrinEVAL& ev)
        : fEv(ev), gf(ev.Session()), fDbm(*ev.Database()), fKvp(*ev.Structures()),
          fSummary(gf.StartPath + "Results.txt") {}

    void Run() {
        WriteFileAtomically(fSummary, "");
        fWork = fDbm.GetXDS();
        std::unique_ptr<TXDS> apps = fDbm.GetXDS();
        apps->Setbuffered(true);
        fConsole = ReadConsole(*fEv.StoreData());
        Line("Change Management Console Update Summary");
        Line("************************************");
        apps->CDS->SetSql("select * from Kvp_AppMgr order by tstruct");
        apps->open();
        std::string previous;
        for (; !apps->eof(); apps->next()) {
            const std::string tstruct = apps->fieldbyname("tstruct")->AsString();
            const std::string fname = LowerCase(apps->fieldbyname("fname")->AsString());
            if (!previous.empty() && previous != tstruct) Finish(previous);
            if (previous != tstruct) Begin(tstruct);
            if (fXml) ChangeField(tstruct, fname);
            previous = tstruct;
        }
        Finish(previous);
        apps->close();
        if (fEv.OnShowReport) fEv.OnShowReport();
    }

private:
    void Line(const std::string& text) const { AppendTextLine(fSummary, text); }

    void Begin(const std::string& tstruct) {
        fXml = fKvp.GetStructure("tstructs", tstruct, "", "");
        pugi::xml_node root = fXml->document_element();
        AttributeOrNew(root, "mupd").set_value("y");
        AttributeOrNew(root, "mupddt").set_value(DateTimeToStr(gf.Clock(), gf.ShortDateFormat).c_str());
        fScope.emplace(fDbm, gf.connectionname);
    }

    // Without a store-dependency handler nothing is stored, so the structure's KvpFlds
    // edits are taken back with it.
    void Finish(const std::string& tstruct) {
        Line("Updating Tstruct : " + tstruct);
        if (fScope && fEv.OnCallStoreDependency) {
            std::string error = fEv.OnCallStoreDependency(*fXml, tstruct);
            if (error.empty()) {
                try {
                    fKvp.SetStructure("tstructs", tstruct, "", *fXml, false);
                } catch (const std::exception& e) {
                    error = e.what();
                }
            }
            fScope->End(error.empty());
            Line(error.empty() ? "Tstruct : " + tstruct + " has been updated successfully." : "Error : " + error);
            Line("");
        }
        fScope.reset();
        fXml.reset();
    }

    void ChangeField(const std::string& tstruct, const std::string& fname) {
        pugi::xml_node field = fXml->document_element().child(fname.c_str());
        if (!field) return;
        std::optional<std::string> newValue;
        if (fConsole.code == kSqlCode) {
            if (pugi::xml_node sql = field.child("a7").child(kSqlCode)) {
                newValue = Replaced(SqlText(sql));
                SetSqlText(sql, *newValue);
            }
        } else if (!fConsole.code.empty()) {
            if (pugi::xml_node element = field.child(fConsole.code.c_str())) {
                newValue = Replaced(element.text().get());
                element.text().set(newValue->c_str());
            }
        }
        if (fConsole.readonly != "n/a")
            ChildOrNew(field, "a10").text().set(fConsole.readonly == "yes" ? "True" : "False");
        if (fConsole.visible != "n/a") ChildOrNew(field, "a8").text().set(fConsole.visible == "yes" ? "False" : "True");
        EditKvpFlds(tstruct, fname, newValue);
    }

    std::string Replaced(const std::string& current) const {
        if (fConsole.searchstr.empty() && !fConsole.replacestr.empty()) return fConsole.replacestr;
        return StringReplace(current, fConsole.searchstr, fConsole.replacestr, rfReplaceAll | rfIgnoreCase);
    }

    // The property column is written only when the definition had the element, so a field
    // without it keeps its column as it was.
    void EditKvpFlds(const std::string& tstruct, const std::string& fname, const std::optional<std::string>& newValue) {
        const std::string kind = fDbm.Connection->DbType;
        const std::string where =
            "tstruct = " + gf.SqlTextLiteral(kind, tstruct) + " and fname = " + gf.SqlTextLiteral(kind, fname);
        const bool sql = fConsole.code == kSqlCode;
        try {
            fWork->ClearEdit();
            fWork->Edit("KvpFlds", where);
            if (newValue && !sql) fWork->Submit(fConsole.column, *newValue, "c");
            if (fConsole.visible != "n/a") fWork->Submit("hidden", fConsole.visible == "yes" ? "F" : "T", "c");
            if (fConsole.readonly != "n/a") fWork->Submit("readonly", fConsole.readonly == "yes" ? "T" : "F", "c");
            fWork->Post();
            if (newValue && sql) {
                TStringStream memo(*newValue, TTextEncoding::Utf8);
                fWork->WriteStream("fldSQl", "kvpflds", where, memo, false);
            }
        } catch (const std::exception& e) {
            fWork->ClearEdit();
            gf.DoDebug().Msg(std::string("Error while updating KvpFlds table. ") + e.what());
        }
    }

    TOmbrinEVAL& fEv;
    TGeneralFunctions& gf;
    TDBManager& fDbm;
    TKvProvider& fKvp;
    const std::string fSummary;
    TConsole fConsole;
    std::unique_ptr<TXDS> fWork;
    TXmlDocument fXml;
    std::optional<TStructureWork> fScope;
};

}  // namespace

void TOmbrinEVAL::DoMassUpdate() {
    if (!WorkOnStoreData || !fStoreData || !db || !kvp) return;
    TMassUpdate(*this).Run();
}

}  // namespace kv
