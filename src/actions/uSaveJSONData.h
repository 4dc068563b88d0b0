// src/actions/uSaveJSONData.h
//
// `TSaveJSONData`, the save of one transaction handed over as JSON by a script.
//
//   {"savedata": {transid, recordid, recdata, delrows, changedrows, globalvars, …}}
//     ──read as UTF-8, members in order──▶ the transaction XML a client submits (traced)
//     ──▶ TDbCall of transid: deleted rows, values (with record ids and old values),
//         changed rows, global variables ──▶ validation
//     ──▶ save (images with it) in a database transaction of its own, or inside the
//         caller's behind a savepoint ──▶ workflow save when the workflow asks for it
//
//   result: "" │ {"error":{"msg":"…","save": "failure"}} before the engine exists
//              │ {"error":{"status":"Failed","msg":"…"}}*$*{"result":[{"save": "failure"}]} after
//
// Messages go into the results with JSON's string escaping. A failure after the save
// began is taken back and written to the structure's error log; a caller's open
// transaction stays the caller's. Nothing raises out of SaveJsOnData.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "engine/uDbCall.h"
#include "platform/json/JsonRead.h"
#include "structstore/uKvProvider.h"

namespace kv {

// The text of the value the keys lead to through nested objects, the keys taken up to
// the first empty one; "" when the first key is empty, a key is missing, a value on the
// way is no object, or the last value is an object or an array. A walk through five keys
// is trimmed.
std::string GetJsonPathValue(const json::Tree& object, const std::vector<std::string>& keys);

// The message of an answer of SaveJsOnData: "" for a save that succeeded, else the "msg"
// of its error (the whole answer when it holds none).
std::string SaveErrorMessage(const std::string& answer);

class TSaveJSONData {
public:
    explicit TSaveJSONData(TKvProvider* Kvpro);
    ~TSaveJSONData();
    TSaveJSONData(const TSaveJSONData&) = delete;
    TSaveJSONData& operator=(const TSaveJSONData&) = delete;

    std::string SaveJsOnData(const std::string& jsonStr);

    TKvProvider* kvp;
    json::Tree JsonObject;
    std::unique_ptr<TDbCall> dbcall;
    std::shared_ptr<pugi::xml_document> XMLDoc;
    bool FastDataFlag = false;

private:
    TGeneralFunctions& gf() const;
    void Trace(const std::string& line) const;
    void JSONToTransactionXML();
    void CreateDbCall(const std::string& transid);
    void SubmitDeletedRows();
    void SetDeletedRows(pugi::xml_node delrows);
    void SubmitValues();
    void RegisterGlobalVars();
    void SubmitChangedRows();
    void SetChangedRows(pugi::xml_node changedrows);
    void SaveWorkflowTrans();
    std::string MakeErrorText(const std::string& message) const;
};

}  // namespace kv
