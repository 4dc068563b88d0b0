// src/transaction/uStructValues.h
//
// Lets the form-level evaluator read and write the values a structure definition
// holds on the fast import path: the evaluator lives in a lower library and sees the
// structure only through its TFormStructure interface.
//
//   TOmbrinEVAL ──TFormStructure──▶ TStructValues ──▶ TStructDef fields and their value lists
#pragma once
#include "expr/UOmbrinEVAL.h"
#include "transaction/uStructDef.h"

namespace kv {

// The definition part of a field as the field functions see it (no rows).
void DescribeField(const TFld& f, TFormField& field);

class TStructValues : public TFormStructure {
public:
    explicit TStructValues(TStructDef& sd) : fSD(sd) {}

    bool GetField(const std::string& name, TFormField& field) override;
    std::string GetFieldValue(const std::string& name, int row) override;
    std::int64_t GetIDValue(const std::string& name, int row) override;
    void PutValue(const std::string& name, int row, const std::string& value) override;
    bool ForEachRowValue(const std::string& name, const std::function<void(const std::string&)>& take) override;

private:
    TStructDef& fSD;
};

}  // namespace kv
