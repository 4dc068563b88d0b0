// src/import/uKestoFillStruct.h
//
// `TKestoFillStruct`, the fill tasks of the fast import path: a gen-map target's
// expression hands it a fill definition, and each task of it copies rows into one grid
// frame of the target held in its structure definition.
//
//   task "sql" ──QueryOpen (the validation's quoting of values)──▶ result rows
//        ──FillFieldsFromResultSet──▶ rows matched by key / added / deleted ──▶ fields prepared
//   task "sourceframe" + "map" ──FillFieldsFromDc──▶ rows of another frame copied
//        ──▶ each target row completed: fields and their dependents prepared
//
// Used by one worker thread; nothing is locked.
#pragma once
#include <memory>
#include <string>

#include <pugixml.hpp>

#include "platform/rtl/StringList.h"
#include "session/uXDS.h"
#include "transaction/uStoreData.h"
#include "validation/uValidate.h"

namespace kv {

class TKvProvider;

class TKestoFillStruct {
public:
    TKestoFillStruct(TKvProvider& kvp, TValidate& validate, TStoreData& StoreData, bool NewTrans,
                     pugi::xml_node ActionNode);
    ~TKestoFillStruct();
    TKestoFillStruct(const TKestoFillStruct&) = delete;
    TKestoFillStruct& operator=(const TKestoFillStruct&) = delete;

    // Runs every task of the fill definition in order.
    void Fill();
    // The frames touched, as "dc" + number, comma-separated.
    std::string DCNames() const { return DcList.CommaText(); }

    TStringList SQL, Map;
    std::unique_ptr<TXDS> FillQry;
    std::string KeyFld, OnNew, OnDelete, DelCond, OnApplyChange, OnIgnoreChange, FillOn;
    int curFrmNo = -1;
    std::string FillFrom, AddedRowNo;
    TStringList AssignedList;
    bool clientData = false;
    TKvProvider& kvp;
    TValidate& validate;
    TStoreData& StoreData;
    pugi::xml_node ActionNode;
    bool NewTrans = false;
    TStringList DcList;
    bool bValidate = true;

private:
    TStructDef& sdef() const { return *validate.sdef; }
    TGeneralFunctions& gf() const;
    void Trace(const std::string& line) const;
    void ReadTask(pugi::xml_node task);
    void FillFieldsFromResultSet();
    void FillFieldsFromDc(int source);
    void SetFillValue(pFld f, const std::string& value, int row);
    void MarkAssigned(pFld f, int row);
    void AssignFromResult(pFld f, int row);
    int FindKeyRow(const std::string& value);
    bool AddRowAllowed() const;
    bool DeleteAllowed();
    bool ApplyChange(const std::string& field) const;
    bool ParentsAssigned(pFld f, int row) const;
    void CompleteRow(int frame, int row);
    void AddDc(int frame);
    TXDS& Result() const { return *validate.XQuery; }
};

}  // namespace kv
