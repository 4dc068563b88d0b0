// src/validation/uFillStruct.h
//
// `TFillStruct` runs the fill tasks that a transaction type's expressions hand over
// as XML: it copies rows of an SQL result (grid rows and header values) or rows of
// another grid frame into the transaction held in a store, matched by a key field,
// then computes again the fields that depend on what it filled.
//
//   ActionNode ── one child per task ──▶ "sql": FillQry ──FillFieldsFromResultSet──┐
//                                    └─▶ "sourceframe" + "map" ──FillFieldsFromDc──┤
//        rows kept / inserted / deleted by "key", "new", "del", "change" ◀─────────┘
//        AssignValue ──▶ store (SubmitValue) + evaluator ──▶ RefreshRow / dependents
//
// One object serves one Fill call; the store and the validation object are the
// caller's, as is the thread: nothing here is locked.
#pragma once
#include <memory>
#include <string>

#include <pugixml.hpp>

#include "platform/rtl/StringList.h"
#include "session/uXDS.h"
#include "transaction/uStoreData.h"
#include "transaction/uStructDef.h"
#include "validation/uValidate.h"

namespace kv {

class TKvProvider;

class TFillStruct {
public:
    TFillStruct() = default;
    virtual ~TFillStruct() = default;
    TFillStruct(const TFillStruct&) = delete;
    TFillStruct& operator=(const TFillStruct&) = delete;

    // Runs every task of ActionNode in order; a failing task ends the fill, the tasks
    // before it stay applied.
    void Fill();
    std::string DCNames() const { return DcList.CommaText(); }

    // ---- Set by the caller
    TKvProvider* kvp = nullptr;
    TValidate* validate = nullptr;
    TStoreData* StoreData = nullptr;
    pugi::xml_node ActionNode;
    bool NewTrans = false;

    // ---- The current task and what this fill did so far
    TStringList SQL, Map;
    std::unique_ptr<TXDS> FillQry;
    std::string KeyFld, OnNew, OnDelete, OnApplyChange, OnIgnoreChange, FillOn, DelCond;
    int curFrmNo = -1;
    std::string FillFrom, AddedRowNo;
    TStringList AssignedList;
    bool clientData = false;
    TStringList DcList;
    bool bValidate = true;

private:
    void RunTask(pugi::xml_node task);
    void ReadTaskRules(pugi::xml_node task);
    void FillFieldsFromResultSet();
    void FillResultRows(int F, const std::vector<std::string>& headerColumns,
                        const std::vector<std::string>& columns);
    void FillFieldsFromDc(int FrameNo);
    int FindKeyRow(const std::string& Key, const std::string& KeyValue, int FrameNo);
    bool MayAddRow() const;
    bool MayDeleteRow();
    bool MayApplyChange(const std::string& FieldName) const;
    void AssignValue(pFld f, const std::string& value, int RowNo);
    void MarkAssigned(const std::string& FieldName, int RowNo);
    bool ParentsAssigned(const std::string& FieldName, int RowNo) const;
    void ClearRows(int FrameNo);
    void DeleteUnmarkedRows(int FrameNo);
    void DeleteMissingRows(int FrameNo);
    void DropInsDelEntry(int FrameNo);
    void ParseMap(const std::string& text);
    void RefreshRow(int FrameNo, int RowNo);
    void RefreshDependentFields(const std::string& FieldName, int RowNo);

    // The frame of the fields `names` (all grid fields of one frame), 0 when none is a
    // grid field; unknown names and a second grid frame raise.
    int GridFrameOf(const TStringList& names, const std::string& differentFrames) const;
    void AddDc(int FrameNo);
    TStructDef& Def() const { return *validate->sdef; }
    TGeneralFunctions& gf() const;
    void Trace(const std::string& line) const;
    void LogAndRaise(const std::string& where, const std::exception& e) const;
};

}  // namespace kv
