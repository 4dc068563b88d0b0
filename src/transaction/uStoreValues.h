// src/transaction/uStoreValues.h
//
// Lets the form-level evaluator read and write the values of a data store: the
// evaluator lives in a lower library and sees a store only through its TFormStore
// interface.
//
//   TOmbrinEVAL ──TFormStore──▶ TStoreValues ──▶ TStoreData entries (and its structure's fields)
#pragma once
#include "expr/UOmbrinEVAL.h"
#include "transaction/uStoreData.h"

namespace kv {

class TStoreValues : public TFormStore {
public:
    explicit TStoreValues(TStoreData& sd) : fSD(sd) {}

    int RecordCount() override { return static_cast<int>(fSD.FieldList.size()); }
    TFormRecord Record(int index) override;
    int GetFieldIndex(const std::string& name, int row) override { return fSD.GetFieldIndex(name, row); }
    std::string GetOldValue(const std::string& name, int row) override { return fSD.GetOldValue(name, row); }
    void SubmitValue(const std::string& name, int row, const std::string& value) override;
    void SetRecordValue(int index, const std::string& value) override;
    bool GetField(const std::string& name, TFormField& field) override;
    std::int64_t PublicSourceId() override { return fSD.PublicSourceId; }
    int GetRowCount(int FrameNo) override { return fSD.GetRowCount(FrameNo); }
    std::int64_t GetParentDocId(int FrameNo, int RowNo) override { return fSD.GetParentDocId(FrameNo, RowNo); }
    void FetchSelection(const std::string& name) override;

private:
    TStoreData& fSD;
};

}  // namespace kv
