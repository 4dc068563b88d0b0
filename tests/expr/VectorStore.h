// tests/expr/VectorStore.h
//
// A data store of the form-level evaluator's tests: value records kept in a vector.
#pragma once
#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "expr/UOmbrinEVAL.h"
#include "platform/rtl/Text.h"

namespace kv::test {

// Name lookups all go through GetFieldIndex, and the position it returns is the same index that
// Record and SetRecordValue take, so records must not be reordered while a caller holds an index.
class VectorStore : public TFormStore {
public:
    std::vector<TFormRecord> records;
    int RecordCount() override { return static_cast<int>(records.size()); }
    // No bounds check is made: index must lie between 0 and RecordCount() - 1.
    TFormRecord Record(int index) override { return records[static_cast<std::size_t>(index)]; }
    int GetFieldIndex(const std::string& name, int row) override {
        // Names match without regard to case and the first hit wins, so a later record of the same
        // name and row stays hidden.
        for (std::size_t i = 0; i < records.size(); ++i)
            if (SameText(records[i].FieldName, name) && records[i].RowNo == row) return static_cast<int>(i);
        return -1;
    }
    std::string GetOldValue(const std::string& name, int row) override {
        const int at = GetFieldIndex(name, row);
        return at < 0 ? "" : records[static_cast<std::size_t>(at)].OldValue;
    }
    void SubmitValue(const std::string& name, int row, const std::string& value) override {
        // Appends without looking for an existing record, which keeps the order of submission
        // visible to a test.
        records.push_back({name, "c", value, "", row});
    }
    void SetRecordValue(int index, const std::string& value) override {
        records[static_cast<std::size_t>(index)].Value = value;
    }
    // Every field lies in frame 1, outside grids.
    bool GetField(const std::string& name, TFormField& field) override {
        // Looks at row 1 alone; field is filled even when the result is false.
        const int at = GetFieldIndex(name, 1);
        field.FieldName = name;
        field.FrameNo = 1;
        field.DataType = at < 0 ? "" : records[static_cast<std::size_t>(at)].DataType;
        return at >= 0;
    }
    std::int64_t PublicSourceId() override { return 77; }
    int GetRowCount(int FrameNo) override {
        // The highest row number counts, not the number of records: rows 1 and 3 give 3.
        int rows = 0;
        if (FrameNo != 1) return rows;
        for (const TFormRecord& r : records) rows = std::max(rows, r.RowNo);
        return rows;
    }
    // The document each (frame, row) was made from.
    std::map<std::pair<int, int>, std::int64_t> parentDocs;
    std::int64_t GetParentDocId(int FrameNo, int RowNo) override {
        const auto it = parentDocs.find({FrameNo, RowNo});
        return it == parentDocs.end() ? 0 : it->second;
    }
};

}  // namespace kv::test
