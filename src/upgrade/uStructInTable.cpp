// src/upgrade/uStructInTable.cpp
//
// The writer's life, the walk over the stored structures, one structure's transactions,
// the row and memo writes shared by every table, and the structure and field rows.
//
//   Structwise ──commit open──▶ [deletes] commit ──▶ TStructDef ──▶ [rows … dependencies] commit
//                                                 any error ──▶ log, rollback, "Error in - " line
#include "upgrade/uStructInTable.h"

#include <filesystem>

#include "engine/uDbCall.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Stream.h"
#include "platform/rtl/Text.h"
#include "platform/rtl/TextFile.h"
#include "platform/xml/XmlNodes.h"
#include "transaction/uGetDependencies.h"
#include "transaction/uStructDef_xml.h"
#include "transaction/uStructSession.h"
#include "upgrade/uStructInTable_xml.h"

namespace kv {

using namespace structintable;

namespace {

// The tables a structure is written into, as the rows name them.
const char* const kTables[] = {"KvpTStructs", "KvpFlds",    "KvpDc",       "KvpPopDc", "kvpmdmaps",
                               "kvpgenmaps",  "kvpgenmapdtl", "Kvpfillgrid", "kvpfgdtl"};

// All the text under a node, as one string.
std::string InnerText(pugi::xml_node node) {
    // Recurses in document order: a text or CDATA node adds its value, any other node adds what
    // lies under it. A comment has no children and adds nothing, and a null node gives an empty
    // string.
    std::string out;
    for (pugi::xml_node n = node.first_child(); n; n = n.next_sibling())
        out += n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata ? std::string(n.value()) : InnerText(n);
    return out;
}

// "a|b|…" for each child of a41: its number parts in their order.
std::string AutoGenDetails(pugi::xml_node a41) {
    // Six codes give six values and five bars, empty values included, so a value keeps its place.
    // A part with a42 "INV", a43 "1" and the other four empty gives "INV||1|||".
    std::string out;
    bool first = true;
    for (pugi::xml_node part : a41.children()) {
        if (part.type() != pugi::node_element) continue;
        std::string details;
        for (const char* code : {"a42", "a53", "a43", "a44", "a45", "a54"})
            details += (std::string(code) == "a42" ? "" : "|") + ChildText(part, code);
        // The mark stands between parts only. Without element children the result is an empty
        // string.
        out += (first ? "" : "~#@~") + details;
        first = false;
    }
    return out;
}

}  // namespace

// ---- Life

namespace {

// The analysis of a structure as the writer runs it: the lists go into its kvpflds rows.
class TStoredFieldDependencies : public TFieldDependencies {
public:
    TStoredFieldDependencies(TKvProvider& store, pugi::xml_document& definition, const std::string& name)
        : analysis(StructSessionOf(store), name, definition) {
        // Set in the constructor, before GetDependencies can be called, so that the run already
        // knows it has to store its lists.
        analysis.StoreInTable = true;
    }
    std::string GetDependencies() override {
        // Failure is read from ErrStr after the run. Structwise turns a text that is not empty
        // into an exception, which rolls the structure's rows back.
        analysis.GetDependencies();
        return analysis.ErrStr;
    }

private:
    TGetDependencies analysis;
};

}  // namespace

// The path is made absolute here, so a later change of the current folder does not move the file.
TstructInTable::TstructInTable(TKvProvider& Kvpro)
    : kvp(Kvpro),
      gf(*Kvpro.dbm->gf),
      x(Kvpro.dbm->GetXDS()),
      xl(Kvpro.dbm->GetXDS()),
      f((std::filesystem::current_path() / "dataupd.txt").string()) {
    // Empties what an earlier run left in the file; from here on Line only appends.
    WriteFileAtomically(f, "");
    // Structwise calls whatever is set here once per structure, after the definition is loaded, so
    // a replacement has to be in place before that call.
    MakeDependencies = [](TKvProvider& store, pugi::xml_document& definition, const std::string& name) {
        return std::make_unique<TStoredFieldDependencies>(store, definition, name);
    };
}

// Defaulted here and not in the header: TDbCall is only forward-declared there, and unique_ptr
// needs the complete type to destroy dbcall and sdbcall.
TstructInTable::~TstructInTable() = default;

// An error line may quote a decrypted text: it is masked as the logs are.
void TstructInTable::Line(const std::string& text) { AppendTextLine(f, gf.DoDebug().Masked(text)); }

void TstructInTable::LogError(const std::string& method, const std::string& message) const {
    gf.DoDebug().Log(gf.Kvp_logstr + "\\uStructInTable\\" + method + " - " + message);
}

void TstructInTable::Failed(const std::string& method, const std::string& item, const std::string& message) {
    // ErrMsg keeps the bare message, without the item, because RunStructureSteps puts the step's
    // prefix before it and StructureFailed the structure's name. The file therefore gets one line
    // for the item and one for the structure.
    LogError(method, message);
    Line("Error in - " + item + ": " + message);
    ErrMsg = message;
}

std::string TstructInTable::Quoted(const std::string& text) const {
    // The literal comes with its quotes, in the form the connection's DbType asks for; callers add
    // none around it.
    return gf.SqlTextLiteral(kvp.dbm->Connection->DbType, text);
}

std::string TstructInTable::Of(const std::string& name) const { return "tstruct=" + Quoted(name); }

pugi::xml_node TstructInTable::ElementNamed(const std::string& name) const {
    pugi::xml_node element = xnode.child(name.c_str());
    // pugixml answers a missing child with a null node that reads as empty text. Without this
    // check a row of blanks would be written instead of an error.
    if (!element) throw Exception("The element " + name + " is not in the definition");
    return element;
}

// ---- Tables, rows and memos

void TstructInTable::CheckTables() {
    if (fTablesChecked) return;
    // Set before the probes, so a missing table is reported once and not probed again for every
    // structure. A table created later is not noticed by this writer.
    fTablesChecked = true;
    std::string missing;
    for (const char* table : kTables) {
        auto probe = kvp.dbm->GetXDS();
        try {
            // The condition matches no row: the query is opened only for its column names, and its
            // failure marks the table as missing.
            probe->SetSqlText(std::string("select * from ") + table + " where 1=2");
            probe->open();
            // Reached only after open succeeded, so a table that could not be read has no entry at
            // all. InsertRow relies on that difference.
            std::set<std::string>& columns = fColumns[LowerCase(table)];
            for (int i = 0; i < probe->Q().FieldCount(); ++i) columns.insert(LowerCase(probe->Q().Field(i).name));
            probe->close();
        } catch (const Exception&) {
            missing += (missing.empty() ? "" : ", ") + std::string(table);
        }
    }
    if (missing.empty()) return;
    Line("Tables not found: " + missing);
    if (record) record->notes.push_back("definition tables not found: " + missing);
}

void TstructInTable::InsertRow(TXDS& ds, const std::string& table, const TRow& row) {
    // The keys are lower case, so "KvpFlds" and "kvpflds" find the same entry.
    const auto found = fColumns.find(LowerCase(table));
    std::string leftOut;
    ds.ClearEdit();
    ds.Append(table);
    for (const TColumn& c : row) {
        // A table that was not found takes every column, so that its insert fails by itself.
        if (found != fColumns.end() && !found->second.count(LowerCase(c.name))) {
            leftOut += (leftOut.empty() ? "" : ", ") + c.name;
            continue;
        }
        ds.Submit(c.name, c.value, c.type);
    }
    // The insert reports true only when the table was not yet in the set. Later rows of that table
    // are shortened without another line, even when they leave out other columns.
    if (!leftOut.empty() && fLeftOutNamed.insert(LowerCase(table)).second) {
        Line("Columns not found in " + table + ", left out: " + leftOut);
        if (record) record->notes.push_back("columns not found in " + table + ", left out: " + leftOut);
    }
    ds.Post();
}

void TstructInTable::WriteMemo(const std::string& fname, const std::string& table, const std::string& where,
                               const TStringList& lines) {
    // The memo goes into a row that is already there, so the callers insert the row first and then
    // pass a condition that finds it.
    TStringStream text(LinesText(lines), TTextEncoding::Utf8);
    x->WriteStream(fname, table, where, text, false);
}

// ---- The run

std::string TstructInTable::saveallstruct() {
    ErrMsg.clear();
    // Structwise clears ErrMsg for each structure, so at the end it cannot tell whether an earlier
    // one failed; this flag can.
    fAnyFailed = false;
    if (!ForDWB) CheckTables();
    // The list is read in full and closed before the first Structwise, which commits and rolls
    // back on the store's connection.
    std::vector<std::pair<std::string, std::string>> listed;  // name, updatedon
    {
        auto list = kvp.dbm->GetXDS();
        list->SetSqlText("select name,updatedon from tstructs");
        list->open();
        // The dataset has one field accessor, refilled by each lookup: one value at a time.
        for (; !list->eof(); list->next()) {
            const std::string name = list->fieldbyname("name")->AsString();
            listed.emplace_back(name, list->fieldbyname("updatedon")->AsString());
        }
        list->close();
    }
    for (const auto& [name, updatedon] : listed) {
        // SaveTStruct writes this into UpdatedOn. A caller that runs Structwise directly has to
        // set it first, or the row takes whatever value was left here.
        getupdtime = updatedon;
        Structwise(name);
    }
    return fAnyFailed ? "Error in data generation. Please refer 'dataupd.txt' file." : "Data generated successfully";
}

void TstructInTable::Commit() { kvp.dbm->Commit(gf.connectionname); }

void TstructInTable::RollBackIfOpen() {
    // A structure can also fail between its two transactions, while its definition loads; there is
    // nothing to roll back then.
    if (!kvp.dbm->InTransaction()) return;
    try {
        kvp.dbm->RollBack(gf.connectionname);
    } catch (const Exception& e) {
        // A failed rollback is only logged, so that StructureFailed can still report the first
        // error and the run can go on.
        LogError("Structwise", "rollback failed: " + e.Message());
    }
}

void TstructInTable::Structwise(const std::string& name) {
    if (ForDWB) {
        dwb_Structwise(name);
        return;
    }
    std::unique_ptr<TFieldDependencies> dependencies;
    try {
        // xnode and inode are handles into the document that sdef owns. They are invalid from here
        // until they are set again from the new definition.
        sdef.reset();
        // Work the caller left open is committed, not undone, so that a rollback below touches
        // this structure only.
        if (kvp.dbm->InTransaction()) Commit();
        CheckTables();
        kvp.dbm->StartTransaction(gf.connectionname);
        Line("Updating tstruct " + name);
        deleteexistdata(name);
        Commit();

        sdef = std::make_unique<TStructDef>(StructSessionOf(kvp), name, "", "");
        sxml = std::make_unique<pugi::xml_document>();
        // Written out and parsed again, so the analysis gets a document of its own, apart from the
        // one xnode points into.
        sxml->load_string(XmlText(sdef->XML().document_element()).c_str());
        xnode = sdef->XML().document_element();
        dependencies = MakeDependencies(kvp, *sxml, name);

        kvp.dbm->StartTransaction(gf.connectionname);
        // The steps report through ErrMsg. A text left by the previous structure would make the
        // first step look failed.
        ErrMsg.clear();
        RunStructureSteps(name);
        // Runs after saveflds, whose KvpFlds rows it completes, and before the commit, so that an
        // error here also takes those rows back.
        const std::string error = dependencies->GetDependencies();
        if (!error.empty()) throw Exception("GetDependencies - " + error);
        Commit();
    } catch (const std::exception& e) {
        StructureFailed(name, e.what());
    }
    sdef.reset();
}

void TstructInTable::RunStructureSteps(const std::string& name) {
    using TStep = void (TstructInTable::*)(const std::string&);
    const std::pair<TStep, const char*> steps[] = {
        {&TstructInTable::SaveTStruct, "save tstruct - "}, {&TstructInTable::saveflds, "save fields - "},
        {&TstructInTable::saveDC, "save dc - "},           {&TstructInTable::saveMDMaps, "save mdmaps - "},
        {&TstructInTable::saveGenmaps, "save genmaps - "}, {&TstructInTable::saveFillgrid, "save fillgrids - "}};
    for (const auto& [step, prefix] : steps) {
        (this->*step)(name);
        // A step catches its own exceptions, so ErrMsg is the only sign of failure. Raising here
        // skips the remaining steps and leads to the rollback in Structwise.
        if (!ErrMsg.empty()) throw Exception(prefix + ErrMsg);
    }
}

void TstructInTable::StructureFailed(const std::string& name, const std::string& message) {
    LogError("Structwise", message);
    RollBackIfOpen();
    // Replaces the step's text with the full one: for structure "INV" and a field step that failed
    // with "x" it becomes "Error in - INV: save fields - x".
    ErrMsg = "Error in - " + name + ": " + message;
    Line(ErrMsg);
    fAnyFailed = true;
    if (!record) return;
    TStatementOutcome failed;
    failed.sql = "Structwise(" + name + ")";
    failed.message = message;
    record->statements.push_back(failed);
}

void TstructInTable::deleteexistdata(const std::string& name) {
    // Opens and commits no transaction itself; Structwise does both around it. An exception from
    // one statement goes to the caller and the rest do not run.
    for (const char* table : {"kvptstructs", "kvpflds", "kvpdc", "kvppopdc", "kvpmdmaps", "kvpgenmaps",
                              "kvpgenmapdtl", "kvpfillgrid", "kvpfgdtl"})
        kvp.ExecSQL(std::string("delete from ") + table + " where tstruct = " + Quoted(name), "", "", false);
}

// ---- KvpTStructs

void TstructInTable::SaveTStruct(const std::string& name) {
    try {
        inode = FirstElement(xnode);
        Line(" Updating TStruct :" + name);
        // Without an a6 the node is null and its attributes read as empty, so the three tracking
        // flags below come out false. Only tchng is compared without regard to case; aflds and
        // ausers must be exactly "t".
        const pugi::xml_node a6 = inode.child("a6");
        const TRow row{
            {"tstruct", name, "c"},
            {"caption", ChildText(inode, "a2"), "c"},
            {"SaveCtrlFld", ChildText(inode, "a4"), "c"},
            {"DelCtrlFld", ChildText(inode, "a5"), "c"},
            {"Attach", Flag(IsTrue(inode, "a18")), "c"},
            {"SearchCond", Trim(InnerText(inode.child("a19").child("l"))), "c"},
            {"ListView", Flag(IsTrue(inode, "a20")), "c"},
            {"SchemaName", Trim(ChildText(inode, "a24")), "c"},
            {"WorkFlow", Flag(IsTrue(inode, "a25")), "c"},
            {"Traceability", Flag(IsTrue(inode, "a27")), "c"},
            {"TrackChanges", Flag(LowerCase(a6.attribute("tchng").value()) == "y"), "c"},
            {"AllFlds", Flag(std::string(a6.attribute("aflds").value()) == "t"), "c"},
            {"TrackFlds", ChildTexts(a6.child("a22"), ","), "c"},
            {"AllUsers", Flag(std::string(a6.attribute("ausers").value()) == "t"), "c"},
            {"TrackUsers", ChildTexts(a6.child("a21"), ","), "c"},
            {"UpdatedOn", getupdtime, "c"},
        };
        InsertRow(*x, "KvpTStructs", row);
        const TStringList purpose = PurposeOf(inode);
        // Written after the insert, since the memo needs the row. A blank purpose leaves the
        // column as the insert made it.
        if (!IsBlank(purpose)) WriteMemo("purpose", "KvpTstructs", Of(name), purpose);
    } catch (const std::exception& e) {
        LogError("savetstruct", e.what());
        Line("Error in tstruct - " + name + ": " + e.what());
        ErrMsg = e.what();
    }
}

// ---- KvpFlds

void TstructInTable::saveflds(const std::string& name) {
    std::string current;
    try {
        for (const auto& field : sdef->flds) {
            // Set before the element is looked up, so that a field missing from the definition is
            // named in the error line.
            current = field->FieldName;
            inode = ElementNamed(current);
            Line(" Updating Field :" + current);
            InsertRow(*x, "KvpFlds", FieldRow(name, *field, inode));
            const TStringList sql = ElementLines(inode.child("a7").child("a22"));
            if (sql.Count() > 0)
                WriteMemo("fldSQl", "kvpflds", Of(name) + "and FName=" + Quoted(current), sql);
        }
    } catch (const std::exception& e) {
        Failed("saveflds", current, e.what());
    }
}

TstructInTable::TRow TstructInTable::FieldRow(const std::string& name, const TFld& f, pugi::xml_node e) const {
    // The parameter f, the field, hides the member f, the file's path. Most values come from the
    // loaded field; those read from e are taken from the stored element.
    const TFieldSource source(f.ModeofEntry, e);
    const pugi::xml_node a7 = source.a7, a26 = a7.child("a26");
    const std::string& mode = f.ModeofEntry;
    const bool select = source.select, listField = source.listField;

    // Stays "0" unless the field is a selection that is neither a source key nor a list field and
    // has an scol attribute with text.
    std::string scol = "0";
    if (select && !f.SourceKey && !listField && !std::string(a26.attribute("scol").value()).empty())
        scol = IntToStr(gf.strtointz(a26.attribute("scol").value()));
    const TStringList purpose = PurposeOf(e);

    // The definition keeps a pattern only when it is one of the named checks; the table
    // keeps the others.
    TRow row{
        {"tstruct", name, "c"},
        {"Itype", "Fields", "c"},
        {"Fname", f.FieldName, "c"},
        {"caption", f.Caption, "c"},
        {"datatype", f.DataType, "c"},
        {"datawidth", f.DataType == "t" ? "99999" : IntToStr(f.Width), "n"},
        {"modeofentry", LowerCase(ChildText(e, "a6")), "c"},
        {"expression", f.cexp, "c"},
        {"valexpr", f.cvalexp, "c"},
        {"srcTf", f.Sourcetable, "c"},
        {"srcFld", f.SourceField, "c"},
        {"flddecimal", IntToStr(f.Dec), "n"},
        {"dcname", "dc" + IntToStr(f.FrameNo), "c"},
        {"frmno", IntToStr(f.FrameNo), "n"},
        {"AsGrid", Flag(f.AsGrid), "c"},
        {"Hidden", Flag(f.hidden), "c"},
        {"readonly", Flag(f.readonly), "c"},
        {"savevalue", Flag(f.SaveValue), "c"},
        {"ordno", IntToStr(f.orderno), "n"},
        {"customdatatype", f.CustType, "c"},
        {"stype", source.SelectionKind(), "c"},
        {"AllowEmpty", Flag(f.Empty), "c"},
        {"AllowDuplicate", Flag(!f.NoDuplicate), "c"},
        {"TabStop", Flag(f.Tabstop), "c"},
        {"SetCarry", Flag(f.SetCarry), "c"},
        {"ApplyComma", Flag(f.ApplyComma), "c"},
        {"OnlyPositive", Flag(f.OnlyPositive), "c"},
        {"ClientValidate", Flag(f.ClientValidation), "c"},
        {"Mask", f.Mask, "c"},
        {"Pattern", f.Pattern.empty() ? ChildText(e, "a49") : "", "c"},
        {"Hint", f.Hint, "c"},
        {"PWordChar", f.pwchar ? std::string(1, f.pwchar) : "", "c"},
        {"SrcKey", Flag(f.SourceKey), "c"},
        {"SgWidth", f.sgwidth, "c"},
        {"SgHeight", IntToStr(f.sgheight), "n"},
        {"CField", f.CField, "c"},
        {"SrcTrans", f.SourceTransid, "c"},
        {"SCol", scol, "c"},
        {"AutoSelect", Flag(source.AutoSelect()), "c"},
        {"LinkField", f.LinkField, "c"},
        {"Suggestive", Flag(f.Suggestive), "c"},
        {"CType", f.ComponentType, "c"},
        {"DispType", f.Kind, "c"},
        {"Sep", e.child("a31").attribute("ctype") ? f.Separator : "", "c"},
        {"Font", f.FontStr, "c"},
        {"Color", f.ColorStr, "c"},
        {"tlhw", f.tlhw, "c"},
        {"lbltlhw", f.lbltlhw, "c"},
        {"RefreshOnSave", Flag(source.RefreshOnSave()), "c"},
        {"TableName", f.Tablename, "c"},
        {"ListValues", listField ? ChildTexts(a7.child("a25"), "|") : "", "c"},
    };
    // The columns from here on are added only when the definition has something for them;
    // otherwise the insert does not name them.
    if (HasElementChildren(e.child("a64"))) row.push_back({"SearchSQL", LinesText(f.SearchSQL), "c"});
    if (HasElementChildren(e.child("a65"))) row.push_back({"DispDet", LinesText(ElementLines(e.child("a65"))), "c"});
    if (mode == "autogenerate") row.push_back({"AutoGenDet", AutoGenDetails(a7.child("a41")), "c"});
    if (!IsBlank(purpose)) row.push_back({"purpose", LinesText(purpose), "c"});
    return row;
}

}  // namespace kv
