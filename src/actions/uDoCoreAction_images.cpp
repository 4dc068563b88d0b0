// The images a mail of the saved transaction carries, and the fields a bulk mail's
// evaluator knows.
//
//   mail sender ──"i__<pattern>", "r__<pattern>"──▶ GetImagesForAttachment
//     saved? ──▶ <VelmarPath>/temp/<D> ──image-path fields? CollectImagesFromImagePaths
//                                      ──"KvpImagePath"?   CollectImagesFromImageFolder
//                                      ──otherwise         CollectImagesFromDatabase
//     ──File_List──▶ copied (never over a file) ──▶ one file's path, or the folder
//
// File names, folders and tables come from field values, so each is checked before it
// is used: a name must be a plain file name, a file must lie inside the folder it is
// looked for in, a table must pass the name rule, and record ids must be whole numbers.
// An image that fails a check is left out, as a missing one is.
#include <filesystem>

#include "actions/uDoCoreAction.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/NameRule.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uDoDebug.h"

namespace fs = std::filesystem;

namespace kv {
namespace {

// Fields write folders with "\"; this machine reads them with its own separator.
std::string MachinePath(const std::string& text) { return StringReplace(text, "\\", "/", TReplaceFlags::rfReplaceAll); }

// Empty pieces are kept, so "a,,b" gives "a", "" and "b", and an empty text gives one empty piece.
// The result therefore has at least one element, which callers rely on when they read [0] or
// front() or erase the first piece unchecked.
std::vector<std::string> Pieces(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        pieces.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return pieces;
        start = at + 1;
    }
}

// A request's pattern: the text after its three-letter head, lower-cased.
bool Matches(const std::string& name, const std::string& pattern) {
    // Only the name is lower-cased here; the caller must pass the pattern in lower case already,
    // or a capital in it would match nothing.
    const std::string n = LowerCase(name);
    // A pattern that starts with "*.*" takes any name, even one without a dot.
    if (pattern.rfind("*.*", 0) == 0) return true;
    // A trailing "*.*" makes the rest a prefix: "inv*.*" takes "INV-7.png" because the lowered
    // name starts with "inv". The size test keeps the subtraction from wrapping below zero on
    // short patterns.
    if (pattern.size() >= 3 && pattern.compare(pattern.size() - 3, 3, "*.*") == 0)
        return n.rfind(pattern.substr(0, pattern.size() - 3), 0) == 0;
    return n == pattern;
}

// The items of a referred-image list from the second on.
std::vector<std::string> ReferredItems(const std::string& list) {
    // "x@a@b" gives "a" and "b". A list without "@" is one piece, which is erased, so it has no
    // items.
    std::vector<std::string> items = Pieces(list, '@');
    items.erase(items.begin());
    return items;
}

// The names of a referred item: between its last "(" and its first ")".
std::string ItemNames(const std::string& item) {
    // For "docs,12(a.png,b.png)" this gives "a.png,b.png". A missing bracket, or a ")" before the
    // "(", gives "", which also keeps the length below from wrapping.
    const std::size_t open = item.rfind('(');
    const std::size_t close = item.find(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return "";
    return item.substr(open + 1, close - open - 1);
}

// The record id of a referred item: its second comma piece up to "(".
std::string ItemRecordId(const std::string& item) {
    // "docs,12(a.png,b.png)" splits into "docs", "12(a.png" and "b.png)"; the second piece cut at
    // "(" is "12". Without a "(" the whole second piece is taken.
    const std::vector<std::string> parts = Pieces(item, ',');
    return parts.size() < 2 ? std::string() : Trim(parts[1].substr(0, parts[1].find('(')));
}

// A whole-number record id as text; "" when the text is none.
std::string WholeId(const std::string& text) {
    // The text is parsed and written back from the number, so what callers join into SQL or a file
    // name is the number itself and not the field's text.
    std::int64_t id = 0;
    return TryStrToInt64(Trim(text), id) ? IntToStr(id) : std::string();
}

// A file already at the target stays as it is; false only when the target is not there.
bool CopyNoReplace(const std::string& source, const std::string& target) {
    // The error code overload keeps a failed copy from throwing. The answer rests on the target
    // alone, so a file that was already there counts as success even if the source is missing.
    std::error_code ec;
    fs::copy_file(source, target, fs::copy_options::skip_existing, ec);
    return fs::exists(target, ec);
}

// For record 1042, "1042.jpg" qualifies, but "1042-a.png" does not, since its stem is "1042-a",
// and neither does "1042" without an extension.
bool HasRecordIdStem(const std::string& path, const std::string& recid) {
    const fs::path p(path);
    return p.has_extension() && p.stem().string() == recid;
}

}  // namespace

// The same root serves to build the image paths and, in AddMatchingImages, to check that a file
// lies inside it, so both uses must keep going through this method.
std::string TDoCoreAction::GetImageServer() {
    const std::string value = Trim(CoreParser->GetVarValue("KvpImageServer"));
    return WithTrailingSlash(MachinePath(value));
}

std::string TDoCoreAction::GetImagePath() {
    return WithTrailingSlash(MachinePath(CoreParser->GetVarValue("KvpImagePath")));
}

// An empty result means there is nothing to attach. Otherwise it is a single file's path or a
// folder, without a closing separator. Exactly one of the three collectors runs, and image-path
// fields win over a set "KvpImagePath".
std::string TDoCoreAction::GetImagesForAttachment(const std::string& AttachedImgs, const std::string& RefferedImgs) {
    Trace("GetImagesForAttachment starts");
    std::string result;
    if (AttachedImgs.empty() && RefferedImgs.empty()) return result;
    std::string folder;
    // A record id of 0 means nothing has been saved yet. The folder name then stays empty, which
    // also keeps the removal further down from running.
    if (!StoreData || StoreData->LastSavedRecordId == 0) {
        Trace("Transaction is not saved to handle image attachment.");
    } else {
        // The variable may name the folder; otherwise it is built from the transaction type and
        // the record id, such as "inv_1042".
        folder = CoreParser->GetVarValue("Kvp_EmailFiles");
        if (folder.empty()) folder = StoreData->TransType() + "_" + IntToStr(StoreData->LastSavedRecordId);
        // The name is joined to the temp folder for creating and also for remove_all, so it has to
        // be a plain name before either happens.
        const std::string refused = PlainFileNameError(folder);
        if (!refused.empty()) {
            Trace("The mail's image folder is refused: " + refused);
            return result;
        }
        // This must come before the first TempFolder call, which builds on VelmarPath.
        if (gf().VelmarPath.empty()) gf().VelmarPath = gf().StartPath;
        std::error_code ec;
        fs::create_directories(TempFolder() + folder, ec);
        TStringList files;
        // File_List points at a local list that the collectors fill through the member. It is
        // valid only until this block ends, so both the normal path and the catch reset it;
        // otherwise it would dangle after the return.
        File_List = &files;
        try {
            if (StoreData->structdef.HasImgPath) {
                result = CollectImagesFromImagePaths(folder, AttachedImgs, RefferedImgs);
            } else if (!CoreParser->GetVarValue("KvpImagePath").empty()) {
                result = CollectImagesFromImageFolder(folder, AttachedImgs, RefferedImgs);
            } else {
                result = CollectImagesFromDatabase(folder, AttachedImgs, RefferedImgs);
            }
        } catch (...) {
            File_List = nullptr;
            throw;
        }
        File_List = nullptr;
    }
    // A folder name with an extension, such as "mail.pdf", is removed with its contents, while
    // "inv_1042" has none and stays.
    if (!folder.empty() && fs::path(folder).has_extension()) {
        std::error_code ec;
        fs::remove_all(TempFolder() + folder, ec);
    }
    // The collectors return a folder with its closing slash; one separator is taken off here.
    if (!result.empty() && (result.back() == '/' || result.back() == '\\')) result.pop_back();
    Trace("GetImagesForAttachment ends");
    return result;
}

std::string TDoCoreAction::TempFolder() const { return WithTrailingSlash(gf().VelmarPath) + "temp/"; }

// An entry "photo=c" becomes the pair ("photo", 'c'). Only the first letter of the value counts,
// and an entry without a value gets a blank, so the collectors can compare the kind without
// testing for empty text.
std::vector<std::pair<std::string, char>> TDoCoreAction::ImageFields() const {
    std::vector<std::pair<std::string, char>> fields;
    const TStringList& list = StoreData->structdef.ImgFldList;
    for (int i = 0; i < list.Count(); ++i) {
        const std::string kind = list.ValueFromIndex(i);
        fields.emplace_back(list.Names(i), kind.empty() ? ' ' : kind[0]);
    }
    return fields;
}

// Copies the collected files: one to the temp folder under `rename(its path, 1)`, several
// into the mail's folder; the one file's path or the folder.
std::string TDoCoreAction::PlaceCollected(const std::string& folder,
                                          const std::function<std::string(const std::string&, int)>& rename) {
    // The single file goes straight into the temp folder, not into the mail's folder, and a failed
    // copy gives "". An empty list falls through to the code below, copies nothing and returns the
    // folder's path.
    if (File_List->Count() == 1) {
        const std::string target = TempFolder() + rename((*File_List)[0], 1);
        return CopyNoReplace((*File_List)[0], target) ? target : std::string();
    }
    const std::string target = TempFolder() + folder + "/";
    // The copy's answer is not used, so a missing source is simply left out. If two files end up
    // with the same name, the first one copied stays. The number passed to rename starts at 1.
    for (int i = 0; i < File_List->Count(); ++i) CopyNoReplace((*File_List)[i], target + rename((*File_List)[i], i + 1));
    return target;
}

std::string TDoCoreAction::CollectImagesFromImagePaths(const std::string& folder, const std::string& AttachedImgs,
                                                       const std::string& RefferedImgs) {
    const std::string root = GetImageServer();
    // A listed field that the structure does not know ends the whole collection with an empty
    // result, including files already listed. The other two collectors do the same.
    for (const auto& [field, kind] : ImageFields()) {
        const pFld fld = StoreData->structdef.GetField(field);
        if (!fld) return "";
        for (int row = 1; row <= StoreData->GetRowCount(fld->FrameNo); ++row) {
            // The folder comes from a companion field, the field's name plus "Path", read from the
            // same row. Cutting three letters drops the head, so "i__Photo*.*" is matched as
            // "photo*.*".
            if (AttachedImgs.rfind("i__", 0) == 0)
                AddMatchingImages(root + WithTrailingSlash(MachinePath(StoreData->GetFieldValue(field + "Path", row))),
                                  StoreData->GetFieldValue(field, row), "imagepath",
                                  LowerCase(AttachedImgs.substr(3)), "");
            if (RefferedImgs.rfind("r__", 0) == 0) {
                // Referred images belong to the frame, not to the field: for a field in frame 2
                // the list is read from "dc2_referimages".
                const std::string list =
                    StoreData->GetFieldValue("dc" + IntToStr(fld->FrameNo) + "_referimages", row);
                for (const std::string& item : ReferredItems(list)) {
                    // Here an item is a whole path: "sales\12\a.png" becomes folder "sales/12" and
                    // name "a.png". The record id stays empty because the "imagepath" kind does
                    // not use it.
                    const fs::path path(MachinePath(item));
                    AddMatchingImages(root + WithTrailingSlash(path.parent_path().string()),
                                      LowerCase(path.filename().string()), "imagepath",
                                      LowerCase(RefferedImgs.substr(3)), "");
                }
            }
        }
    }
    return PlaceCollected(folder, [](const std::string& path, int) { return fs::path(path).filename().string(); });
}

// The attached names of an image field's value: the pieces after a leading "(…)" part.
std::vector<std::string> TDoCoreAction::AttachedNames(const std::string& value, char kind,
                                                      const std::string& recid) const {
    // The cut skips the last ")" and the character after it: "(2),a.png,b.png" gives
    // "a.png,b.png". If ")" ends the text, as in "(2)", the size test gives "" where substr would
    // throw.
    std::string v = value;
    const std::size_t close = v.rfind(')');
    if (close != std::string::npos) v = close + 2 <= v.size() ? v.substr(close + 2) : std::string();
    std::vector<std::string> names = Pieces(v, ',');
    // With no names, a kind other than 'i' yields the record id as its one name, so the caller's
    // loop still runs once for that row. Kind 'i' keeps the empty name.
    if (names.front().empty() && kind != 'i') names = {recid};
    return names;
}

std::string TDoCoreAction::CollectImagesFromImageFolder(const std::string& folder, const std::string& AttachedImgs,
                                                        const std::string& RefferedImgs) {
    // AddMatchingImages checks "kvppath-r" files against this same joined root, so a change here
    // has to be made there too.
    const std::string images = GetImageServer() + GetImagePath();
    const std::string recid = IntToStr(StoreData->LastSavedRecordId);
    std::vector<std::string> attachNames;
    for (const auto& [field, kind] : ImageFields()) {
        const pFld fld = StoreData->structdef.GetField(field);
        if (!fld) return "";
        for (int row = 1; row <= StoreData->GetRowCount(fld->FrameNo); ++row) {
            const std::string value = StoreData->GetFieldValue(field, row);
            if (AttachedImgs.rfind("i__", 0) == 0) {
                const std::string dir = images + StoreData->TransType() + "/" + field + "/";
                for (const std::string& name : AttachedNames(value, kind, recid)) {
                    if (!Matches(name, LowerCase(AttachedImgs.substr(3)))) continue;
                    std::string file;
                    if (kind == 'c') {
                        // Kind 'c' stores one file named after the record, such as "1042.jpg",
                        // with an extension that is not known here, so the folder is searched for
                        // the stem. A missing folder sets the error code, the loop does not run
                        // and the image is left out.
                        std::error_code ec;
                        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
                            if (it->path().stem().string() == recid && it->path().has_extension()) {
                                file = it->path().filename().string();
                                break;
                            }
                    } else if (PlainFileNameError(name).empty()) {
                        // Other kinds store "1042-a.png" for the name "a.png". Whether the file
                        // exists is not tested here; a missing one falls out when PlaceCollected
                        // copies.
                        file = recid + "-" + name;
                    }
                    if (file.empty()) continue;
                    attachNames.push_back(field + fs::path(file).extension().string());
                    File_List->Add(dir + file);
                }
            }
            if (RefferedImgs.rfind("r__", 0) == 0)
                for (const std::string& item : ReferredItems(value))
                    AddMatchingImages(images + WithTrailingSlash(MachinePath(Pieces(item, ',')[0])), ItemNames(item),
                                      "kvppath-r", LowerCase(RefferedImgs.substr(3)), ItemRecordId(item));
        }
    }
    // A lone "1042.jpg" of the field "photo" goes out as "photo.jpg", so the reader sees the field
    // and not a record number. "1042-a.png" keeps its name. The bound on i guards the read from
    // attachNames.
    return PlaceCollected(folder, [&](const std::string& path, int i) {
        const bool renamed = HasRecordIdStem(path, recid) && i <= static_cast<int>(attachNames.size());
        return renamed ? attachNames[i - 1] : fs::path(path).filename().string();
    });
}

// The images are written straight into the mail's folder by ReadImage, so there is no copying step
// and PlaceCollected is not used. The folder must exist already; GetImagesForAttachment creates
// it.
std::string TDoCoreAction::CollectImagesFromDatabase(const std::string& folder, const std::string& AttachedImgs,
                                                     const std::string& RefferedImgs) {
    const std::string target = TempFolder() + folder + "/";
    const std::string recid = IntToStr(StoreData->LastSavedRecordId);
    const std::string kind = kvp->dbm->Connection->DbType;
    for (const auto& [field, type] : ImageFields()) {
        const pFld fld = StoreData->structdef.GetField(field);
        if (!fld) return "";
        const std::string table = StoreData->CompanyName() + StoreData->TransType() + field;
        for (int row = 1; row <= StoreData->GetRowCount(fld->FrameNo); ++row) {
            const std::string value = StoreData->GetFieldValue(field, row);
            if (AttachedImgs.rfind("i__", 0) == 0) {
                // The name is taken by value because kind 'c' replaces it below with the name the
                // file is to get.
                for (std::string name : AttachedNames(value, type, recid)) {
                    if (!Matches(name, LowerCase(AttachedImgs.substr(3)))) continue;
                    std::string where = "RecordId = " + recid;
                    if (type == 'c') {
                        // Rows of this kind are found by record id alone, and the file name is
                        // made up: field "photo" with type "jpg" becomes "photo.jpg". Without a
                        // stored type there is no usable name, so the image is skipped.
                        const std::string ext = Trim(GetImageFileType(recid, table));
                        if (ext.empty()) continue;
                        name = field + "." + ext;
                    } else {
                        where += " And " + gf().SQLLower + "(FileName) = " + gf().SqlTextLiteral(kind, LowerCase(name));
                    }
                    ReadImage(table, where, target, name);
                }
            }
            // For "table-r" the folder argument carries two values, the table and the target
            // folder, joined by a comma. The table is itself a comma piece and so holds no comma,
            // which lets AddMatchingImages split at the first one.
            if (RefferedImgs.rfind("r__", 0) == 0 && value.find('@') != std::string::npos)
                for (const std::string& item : ReferredItems(value))
                    AddMatchingImages(Pieces(item, ',')[0] + "," + target, ItemNames(item), "table-r",
                                      LowerCase(RefferedImgs.substr(3)), ItemRecordId(item));
        }
    }
    // One image gives its path inside the mail's folder; several, or none, give the folder.
    return File_List->Count() == 1 ? (*File_List)[0] : target;
}

// Reads the image of the row into folder/name and lists it; a bad name or a failed read
// leaves it out.
void TDoCoreAction::ReadImage(const std::string& table, const std::string& where, const std::string& folder,
                              const std::string& name) {
    // Callers pass names from field values, and the name is about to be joined to a folder and
    // written to.
    if (!PlainFileNameError(name).empty()) return;
    try {
        kvp->dbm->ReadBlob("img", table, where, folder + name);
        // Listed only after the read went through, so a failed read does not count towards the
        // single-file result.
        File_List->Add(folder + name);
    } catch (const std::exception& e) {
        Trace("Image " + name + " of " + table + " is left out: " + e.what());
    }
}

// The kind decides what the folder argument means: a folder for "imagepath" and "kvppath-r",
// "table,target folder" for "table-r". The record id matters only for the last two.
void TDoCoreAction::AddMatchingImages(const std::string& folder, const std::string& names, const std::string& kind,
                                      const std::string& pattern, const std::string& recid) {
    for (const std::string& raw : Pieces(names, ',')) {
        const std::string name = Trim(raw);
        // An empty name ends the list instead of being skipped: "a.png,,b.png" yields only
        // "a.png".
        if (name.empty()) break;
        if (!Matches(name, pattern) || !PlainFileNameError(name).empty()) continue;
        if (kind == "imagepath" || kind == "kvppath-r") {
            // With record 1042 and the name "a.png", "kvppath-r" looks for "1042-a.png". An id
            // that is no whole number would leave just "-a.png", which is why the next test drops
            // it before the path is used.
            const std::string file = kind == "imagepath" ? folder + name : folder + WholeId(recid) + "-" + name;
            if (kind == "kvppath-r" && WholeId(recid).empty()) continue;
            // Folders come from field values: the file must lie inside the image root.
            const std::string root = kind == "imagepath" ? GetImageServer() : GetImageServer() + GetImagePath();
            // An empty root stands for the current folder. A file outside the root is dropped
            // without a trace line.
            if (PathInsideRoots(file, {root.empty() ? "." : root}, "")) File_List->Add(file);
        } else if (kind == "table-r") {
            const std::size_t comma = folder.find(',');
            const std::string table = folder.substr(0, comma);
            const std::string id = WholeId(recid);
            try {
                // A table name cannot be bound as an SQL parameter and is joined into the
                // statement, so it must pass the name rule first. A refusal is caught here and
                // costs only this image, not the mail.
                RequireName("image table", table);
            } catch (const Exception& e) {
                Trace(e.Message());
                continue;
            }
            if (id.empty()) continue;
            ReadImage(table,
                      "RecordId = " + id + " And Lower(FileName) = " +
                          gf().SqlTextLiteral(kvp->dbm->Connection->DbType, name),
                      folder.substr(comma + 1), name);
        }
    }
}

std::string TDoCoreAction::GetImageFileType(const std::string& recid, const std::string& table) {
    std::unique_ptr<TXDS> x = kvp->dbm->GetXDS();
    // The table is joined into the text without a check here, so the caller must pass a name it
    // built itself; the record id is bound as a parameter.
    x->SetSqlText("Select Ftype from " + table + " Where RecordId = :r");
    x->AssignParam(0, recid, "n");
    x->open();
    // Only the first row is read, and no row gives "", which the caller treats as no image.
    return x->eof() ? std::string() : x->fieldbyname("Ftype")->value;
}

void TDoCoreAction::RegisterStructFields(TStructDef& sdef, TOmbrinEVAL& parser) {
    for (const auto& f : sdef.flds) {
        // The type is the first letter in lower case, so "Numeric" registers as 'n', and a field
        // without a type registers as 'c'. Registration comes before the field's own expressions
        // are prepared, so they can refer to it.
        parser.RegisterVar(f->FieldName, f->DataType.empty() ? 'c' : LowerCase(f->DataType)[0], "");
        // The prepared form is written into the structure definition itself, so preparing it again
        // with another parser replaces it. Fields without an expression keep what they had.
        if (!f->cexp.empty()) f->Exprn = parser.Prepare(f->cexp);
        if (!f->cvalexp.empty()) f->ValExprn = parser.Prepare(f->cvalexp);
    }
}

}  // namespace kv
