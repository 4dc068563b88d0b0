// src/upgrade/uStructInTable.h
//
// `TstructInTable`, the structure tables writer: it copies every stored tstruct
// definition into nine relational definition tables, so that the parts of a definition
// can be read with plain SQL.
//
//   saveallstruct ──"select name,updatedon from tstructs"──▶ Structwise(name) per row
//   Structwise: deletes (9 tables) ──commit──▶ TStructDef(name) ──transaction──▶
//       SaveTStruct   KvpTStructs          saveDC      KvpDc (+ SavePopDc: KvpPopDc)
//       saveflds      KvpFlds              saveMDMaps  kvpmdmaps
//       saveGenmaps   kvpgenmaps, kvpgenmapdtl
//       saveFillgrid  Kvpfillgrid, kvpfgdtl
//       field dependencies (DepFlds, ParentFlds of KvpFlds) ──commit
//   progress and error lines ──▶ "dataupd.txt" in the current folder; errors ──▶ error log
//
// A structure is rebuilt from scratch: its old rows go in a transaction of their own,
// so a structure that then fails keeps no rows at all, and the next one is written.
// A row leaves out the columns its table lacks (the first such row of a table names
// them in "dataupd.txt"): some of the columns written have no creating step.
// With ForDWB set, a structure is saved instead as definition transactions through the
// screenless form (uStructInTable_dwb.cpp):
//
//   dwb_Structwise: DeleteFromDWBTbl (11 statements, each on its own) ──▶ TStructDef ──transaction──▶
//       kd__t ─▶ kd__d per DC ─▶ NF_AG / mntss per field ─▶ kd__t again (control fields)
//       ─▶ kd_md per map ─▶ kd_ge per gen-map ─▶ kd_fg per fill grid ──commit
//
// Single-threaded: the writer commits and rolls back the store's connection.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "structstore/uKvProvider.h"
#include "transaction/uStructDef.h"
#include "upgrade/uUpgradeRecord.h"

namespace kv {

class TDbCall;
class TOmbrinEVAL;

// The field dependency analysis of one structure, made with its store-in-table flag on:
// it writes DepFlds and ParentFlds of the structure's KvpFlds rows.
class TFieldDependencies {
public:
    virtual ~TFieldDependencies() = default;
    // Empty when done, else the error text.
    virtual std::string GetDependencies() = 0;
};

// Makes the analysis over the store, the definition document and the structure's name.
using TMakeFieldDependencies = std::function<std::unique_ptr<TFieldDependencies>(
    TKvProvider& store, pugi::xml_document& definition, const std::string& name)>;

class TstructInTable {
public:
    // Creates "dataupd.txt" empty in the current folder; raises when it cannot.
    explicit TstructInTable(TKvProvider& Kvpro);
    ~TstructInTable();
    TstructInTable(const TstructInTable&) = delete;
    TstructInTable& operator=(const TstructInTable&) = delete;

    // Writes every structure listed in tstructs; the result text says whether all went well.
    std::string saveallstruct();
    // Writes one structure; a failure is logged, written to the file and left in ErrMsg.
    void Structwise(const std::string& name);
    void deleteexistdata(const std::string& name);
    // The steps of one structure: each reports its failure in ErrMsg.
    void SaveTStruct(const std::string& name);
    void saveflds(const std::string& name);
    void saveDC(const std::string& name);
    // A failing popup row is written to the file and the log only.
    void SavePopDc(const std::string& name, const TPopgrid& popup);
    void saveMDMaps(const std::string& name);
    void saveGenmaps(const std::string& name);
    void saveFillgrid(const std::string& name);

    std::string ErrMsg;
    std::string getupdtime;
    bool StoreDepIntoTable = false;
    // Each structure goes to the project's definition transactions instead of the tables.
    bool ForDWB = false;
    std::unique_ptr<pugi::xml_document> sxml;  // copy of the definition being written
    // The analysis of each structure; the one that stores its lists in kvpflds unless
    // replaced.
    TMakeFieldDependencies MakeDependencies;
    TStepRecord* record = nullptr;  // lent; each failed structure, and what was left out

    // One column of a row: name, value and the type letter it is submitted under.
    struct TColumn {
        std::string name, value, type;
    };
    using TRow = std::vector<TColumn>;

private:
    // The nine tables and the columns each has, read once per writer.
    void CheckTables();
    void InsertRow(TXDS& ds, const std::string& table, const TRow& row);
    // The lines as one text, written into column fname of the rows matching where.
    void WriteMemo(const std::string& fname, const std::string& table, const std::string& where,
                   const TStringList& lines);
    void Line(const std::string& text);
    void LogError(const std::string& method, const std::string& message) const;
    // Logs the step's error, writes "Error in - " + item + ": " + message, sets ErrMsg.
    void Failed(const std::string& method, const std::string& item, const std::string& message);
    std::string Quoted(const std::string& text) const;
    // "tstruct=" + the quoted name.
    std::string Of(const std::string& name) const;
    void RunStructureSteps(const std::string& name);
    void Commit();
    void RollBackIfOpen();
    // Logs the failure, rolls back, writes "Error in - " + name + ": " + message, records it.
    void StructureFailed(const std::string& name, const std::string& message);
    pugi::xml_node ElementNamed(const std::string& name) const;
    TRow FieldRow(const std::string& name, const TFld& f, pugi::xml_node element) const;

    // ---- Definition transactions (uStructInTable_dwb.cpp, uStructInTable_dwbfields.cpp)
    void dwb_Structwise(const std::string& name);
    void RunDefinitionSteps(const std::string& name);
    // Each failing statement is logged and written to the file; the next one still runs.
    void DeleteFromDWBTbl(const std::string& name);
    void dwb_savetstruct(const std::string& name);
    void dswb_saveDC(const std::string& name);
    void dwb_saveflds(const std::string& name);
    void dwb_ReSaveTStruct(const std::string& name);
    void dwb_saveMDMaps(const std::string& name);
    void dwb_saveGenmaps(const std::string& name);
    void dwb_saveFillgrid(const std::string& name);
    void CreateDbCall(const std::string& transid);
    void CreateSDbCall(const std::string& transid);
    std::unique_ptr<TDbCall> NewForm(const std::string& transid) const;
    void dwb_SaveFieldDef(const std::string& name, const TFld& f);
    void dwb_SaveSelectFieldDef(const std::string& name, const TFld& f);
    // The values every field transaction starts with, "NF_AG" and "mntss" alike.
    void SubmitFieldHead(TDbCall& form, const std::string& name, const TFld& f, pugi::xml_node element,
                         const std::string& customdatatype);
    // Tab stop, mask, pattern and password character; the search SQL and display details.
    void SubmitFieldDisplay(TDbCall& form, const TFld& f, pugi::xml_node element);
    void SubmitFieldLists(TDbCall& form, const TFld& f, pugi::xml_node element);
    void DoRegisterFieldsFromSdef(const std::string& sFldname, TOmbrinEVAL* vParser);
    // Saves the submitted transaction; its error text raises. The form is then ready for the next.
    void SaveDefinition(TDbCall& form);
    void ResetRefreshQueries(TDbCall& form);
    // One step: a form of `transid`, its items saved by `saveItems` (which names the item at
    // work), the forms freed; a failure is logged and left in ErrMsg as its file line, which
    // begins with `linePrefix` or, without one, "Error in - " + the item + ": ".
    void DefinitionStep(const std::string& transid, const std::string& logName,
                        const std::function<void(std::string& item)>& saveItems, const std::string& linePrefix = "");
    void KeepLoadedGridRows(TDbCall& form);
    // "caption-(name)" when `name` is a stored structure, else the name itself.
    std::string CaptionedName(const std::string& name);

    TKvProvider& kvp;
    TGeneralFunctions& gf;
    std::unique_ptr<TStructDef> sdef;
    std::unique_ptr<TXDS> x, xl;
    std::unique_ptr<TDbCall> dbcall, sdbcall;  // the forms of the definition step running
    TRecordId kvpdef_Tstuctid = 0;             // the structure's "kd__t" record
    std::string f;  // path of "dataupd.txt"
    pugi::xml_node xnode, inode;  // the definition's root, the element being written
    bool fAnyFailed = false;
    bool fTablesChecked = false;
    // Lower-cased table name ──▶ its lower-cased columns; a table missing here was not found.
    std::map<std::string, std::set<std::string>> fColumns;
    std::set<std::string> fLeftOutNamed;
};

}  // namespace kv
