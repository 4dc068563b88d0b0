// Image files of a transaction: a frame's field "dc<frame>_image" lists file names,
// and each named file of the image folder is kept as a row of the field's own image
// table (schema, structure name and field name), one row per record and file name.
//
//   SaveFieldImages ──GetImageFileNames──▶ plain names ──ImgPath + name──▶ TKvProvider.SaveImage
//   DeleteImages ──names in old values that no current value keeps, names of deleted rows──▶ DELETE
//
// Nothing is done here when the images live in a folder of their own (KvpImagePath, or
// the structure's image path field).
#include <algorithm>
#include <filesystem>

#include "platform/rtl/Exception.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Text.h"
#include "structstore/uKvProvider.h"
#include "transaction/uStoreData.h"

namespace kv {

namespace {

// The trimmed, non-empty items of a comma list.
std::vector<std::string> CommaItems(const std::string& list) {
    std::vector<std::string> items;
    for (std::size_t begin = 0; begin <= list.size();) {
        const std::size_t end = std::min(list.find(',', begin), list.size());
        const std::string item = Trim(list.substr(begin, end - begin));
        if (!item.empty()) items.push_back(item);
        begin = end + 1;
    }
    return items;
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
    for (const std::string& n : names)
        if (n == name) return true;
    return false;
}

}  // namespace

bool TStoreData::ImagesInTables() const { return KvpImagePath.empty() && !structdef.HasImgPath; }

// A value of marked segments, each "text,number(name)@", carries the file names after
// its last "@"; a segment's number must be a number, or the store fails.
std::string TStoreData::GetImageFileNames(const std::string& value) {
    const auto last = value.rfind('@');
    if (last == std::string::npos) return Trim(value);
    for (std::size_t begin = 0; begin < last;) {
        const std::size_t end = value.find('@', begin);
        const std::string segment = value.substr(begin, end - begin);
        const auto comma = segment.find(',');
        const auto open = segment.find('(', comma == std::string::npos ? 0 : comma);
        const std::size_t from = comma == std::string::npos ? 0 : comma + 1;
        const std::size_t to = open == std::string::npos ? segment.size() : open;
        StrToInt(Trim(segment.substr(from, to - from)));
        begin = end + 1;
    }
    return Trim(value.substr(last + 1));
}

void TStoreData::SaveFieldImages(int index) {
    const TFieldRec& e = *FieldList[static_cast<std::size_t>(index)];
    if (ImgPath.empty() || Trim(e.Value).empty() || !ImagesInTables()) return;
    const std::string table = CompanyName() + fTransType + e.FieldName;
    for (const std::string& name : CommaItems(GetImageFileNames(e.Value))) {
        // A name with a folder part would reach a file outside the image folder.
        if (!PlainFileNameError(name).empty() || !std::filesystem::is_regular_file(ImgPath + name))
            throw EDatabaseError("Error in saving images. File " + ImgPath + name + " not found. " +
                                 "Please attach the file once again and save.");
        Provider().SaveImage(ImgPath, name, table, LastSavedRecordId);
    }
}

void TStoreData::DeleteImageRow(const std::string& field, const std::string& name) {
    TXDS& q = Dataset(work, "work");
    q.close();
    q.SetSqlText("delete from " + CompanyName() + fTransType + field + " where recordid = " +
                 IdText(LastSavedRecordId) + " and filename = :name");
    q.AssignParam(0, name, "c");
    q.execsql();
    q.close();
}

void TStoreData::DeleteImages() {
    if (!ImagesInTables()) return;
    for (int i = 0; i < structdef.ImgFldList.Count(); ++i) {
        if (structdef.ImgFldList.ValueFromIndex(i) != "c") continue;
        const std::string field = structdef.ImgFldList.Names(i);
        const pFld definition = structdef.GetField(field);
        if (!definition) continue;
        std::vector<std::string> kept, before;
        for (int row = 1; row <= GetRowCount(definition->FrameNo); ++row) {
            const PFieldRec e = GetFieldRec(field, row);
            if (!e) continue;
            for (const std::string& name : CommaItems(e->OldValue)) before.push_back(name);
            for (const std::string& name : CommaItems(e->Value)) kept.push_back(name);
        }
        for (const std::string& name : before)
            if (!Contains(kept, name)) DeleteImageRow(field, name);
    }
    for (const auto& entry : FieldList) {
        const TFieldRec& e = *entry;
        if (e.RowNo != -1 || e.OldRow == 0 || LowerCase(e.FieldName) != "dc" + IntToStr(e.FrameNo) + "_image")
            continue;
        for (const std::string& name : CommaItems(e.OldValue)) DeleteImageRow(e.FieldName, name);
    }
}

}  // namespace kv
