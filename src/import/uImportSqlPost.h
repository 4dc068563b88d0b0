// src/import/uImportSqlPost.h
//
// The SQL post of the transaction engine, carried out by the import engine: the engine
// sets the post's fields and calls ReadFromSqlResult, which hands them to a new TImport
// for this one post.
//
//   TDbCall.SQLPost ──fields──▶ TImportSqlPost ──TImport.ReadFromSqlResult──▶ transactions
#pragma once
#include <string>

#include "engine/uDbCall.h"
#include "structstore/uKvProvider.h"

namespace kv {

class TImportSqlPost : public TDbCallSqlPost {
public:
    explicit TImportSqlPost(TKvProvider& kvp) : fKvp(kvp) {}
    void ReadFromSqlResult(const std::string& SQLText, const std::string& Target, const std::string& GroupField,
                           const std::string& PrimaryField, const std::string& HeaderLine) override;

private:
    TKvProvider& fKvp;
};

}  // namespace kv
