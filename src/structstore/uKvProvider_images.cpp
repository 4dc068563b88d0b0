// Record images: one stored file per record (or per record and file name) in an image
// table of the caller's choosing, its bytes in "img" pieces.
//
//   start path/imgName ──checked──▶ old rows of the record deleted ──▶ row 1 ──▶ "img" pieces
//                                  ──▶ file deleted, or listed in savedimages
//   LoadImage ──"ftype" or the given name──▶ pieces joined ──▶ start path/<file>
//
// The file is checked before the record's old rows go, so a missing file never costs
// the image already stored. Record ids reach SQL as the digits of a 64-bit integer.
#include <cerrno>
#include <filesystem>

#include "platform/rtl/Exception.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Text.h"
#include "structstore/uKvProvider.h"

namespace kv {

namespace fs = std::filesystem;

namespace {

constexpr char kImageSavepoint[] = "kv_store_image";

void RequireFile(const std::string& path) {
    if (!fs::is_regular_file(path)) throw EInOutError(ENOENT, "File " + path + " not found.");
}

// The text after the last "." of a plain file name; empty without a ".".
std::string Extension(const std::string& name) {
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? "" : name.substr(dot + 1);
}

}  // namespace

std::string TKvProvider::StartPathFile(const std::string& name) const { return FileInFolder(gf().StartPath, name); }

void TKvProvider::StoreImage(const std::string& table, const std::string& condition, std::int64_t recid,
                             const std::string& column, const std::string& value, const std::string& file) {
    RequireName(table);
    RequireFile(file);
    // The record keeps its old image until the new one is stored whole.
    AsOneUnit(kImageSavepoint, [&] {
        q->close();
        q->SetSqlText("delete from " + table + " where " + condition);
        q->execsql();
        q->close();
        x->close();
        x->ClearEdit();
        x->Submit("recordid", IntToStr(recid), "n");
        x->Submit("blobno", "1", "n");
        x->Submit(column, value, "c");
        x->AddOrEdit(table, condition);
        dbm->WriteBlob("img", table, condition, file);
    });
}

bool TKvProvider::SaveImage(const std::string& sname, const std::string& imgName, std::int64_t recid) {
    try {
        const std::string file = StartPathFile(imgName);
        Trace("Image File Name :" + file);
        StoreImage(sname, "recordid=" + IntToStr(recid), recid, "ftype", Extension(imgName), file);
        if (savedimages.empty()) fs::remove(file);
        else savedimages += file + ",";
        return true;
    } catch (const std::exception& e) {
        Trace(e.what());
        return false;
    }
}

void TKvProvider::SaveImage(const std::string& foldername, const std::string& filename, const std::string& tblname,
                            std::int64_t recid) {
    RequirePlainFileName(filename);
    StoreImage(tblname, "filename=" + Quoted(filename) + " and recordid=" + IntToStr(recid), recid, "filename",
               filename, foldername + filename);
}

void TKvProvider::SaveImage(const std::string& sFolderName, const std::string& sFileName,
                            const std::string& tFolderName, const std::string& tFileName) {
    std::error_code ignored;
    fs::copy_file(sFolderName + sFileName, tFolderName + tFileName, fs::copy_options::overwrite_existing, ignored);
}

std::string TKvProvider::LoadImage(const std::string& sname, const std::string& fname, const std::string& dtype,
                                   const std::string& fldval, std::int64_t recid) {
    RequireName(sname);
    const std::string record = IntToStr(recid);
    if (dtype != "i") {
        const std::string target = StartPathFile(fldval);
        fs::create_directories(gf().StartPath);
        dbm->ReadBlob("img", sname, "recordid = " + record + " and filename=" + Quoted(fldval), target);
        return fldval;
    }
    RequirePlainFileName(fname);
    TXDS ds("LoadImage", dbm->Connection, dbm->gf);
    ds.Setbuffered(true);
    ds.CDS->SetSql("select ftype from " + sname + " where recordid=" + record);
    ds.open();
    if (ds.isempty()) return "";
    const std::string stored = fname + "." + ds.fieldbyname("ftype")->value;
    ds.close();
    const std::string target = StartPathFile(stored);
    fs::create_directories(gf().StartPath);
    dbm->ReadBlob("img", sname, "recordid=" + record, target);
    return stored;
}

void TKvProvider::CopyFiles(const std::string& sFolder, const std::string& tFolder) {
    std::error_code ignored;
    for (fs::directory_iterator entry(sFolder, ignored), end; entry != end; entry.increment(ignored)) {
        std::error_code skipped;  // a folder or an unreadable entry is passed over
        fs::copy_file(entry->path(), fs::path(tFolder) / entry->path().filename(),
                      fs::copy_options::overwrite_existing, skipped);
    }
}

}  // namespace kv
