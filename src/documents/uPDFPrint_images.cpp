// Pictures of image controls: an image field of the loaded transaction, a picture stored
// for the print form itself, or another transaction's image field, each written from the
// database into the document's work folder; JPEG, icon and metafile pictures become
// bitmaps of their own size.
//
// A file that a transaction's value names is taken only inside the start path or the
// image folders of the local properties ("imageroots"), after links and ".." are
// resolved: a value typed into a form must not print any file of the machine. The
// paths the layout itself names stay as the designer wrote them.
#include <filesystem>

#include "documents/uPDFPrint.h"
#include "documents/uPDFPrint_layout.h"
#include "platform/print/Bitmap.h"
#include "platform/print/Metafile.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Text.h"
#include "platform/rtl/TextFile.h"
#include "reports/uOmbrinQuery_sql.h"
#include "session/uConnect.h"
#include "session/uDBManager.h"
#include "session/uGeneralFunctions.h"
#include "session/uXDS.h"
#include "transaction/uStoreData.h"

namespace kv {

namespace fs = std::filesystem;

namespace {

bool FileExists(const std::string& path) {
    std::error_code ignored;
    return !path.empty() && fs::is_regular_file(path, ignored);
}

// The stored type of the picture of `table` for `condition`, or nothing when it has none.
std::optional<std::string> StoredType(TDBManager& dbm, const std::string& table, const std::string& condition,
                                      const std::string& id) {
    std::unique_ptr<TXDS> ds = dbm.GetXDS();
    ds->Setbuffered(true);
    reportsql::SetCommandText(*ds, "select ftype from " + table + " where " + condition);
    if (!id.empty()) ds->AssignParam(0, id, "n");
    ds->open();
    std::optional<std::string> type;
    db::Query& result = reportsql::CommandQuery(*ds);
    if (!result.IsEmpty()) {
        result.First();
        type = Trim(result.FieldValue(result.FieldIndex("ftype")).value_or(""));
        RequireFileExtension(*type);
    }
    ds->close();
    return type;
}

}  // namespace

bool TPDFPrint::FileInImageFolders(const std::string& path, const char* operation, std::string& resolved) const {
    std::vector<std::string> roots = gf().LocalRoots("imageroots");
    roots.push_back(gf().StartPath);
    const std::optional<std::string> inside = PathInsideRoots(path, roots, gf().StartPath);
    if (!inside) {
        LogError(operation, "The picture file " + path + " lies outside the image folders and is not printed");
        return false;
    }
    resolved = *inside;
    return true;
}

std::string TPDFPrint::GetFieldImage(const std::string& F) {
    std::string result, path, t;
    try {
        const std::string T = storedata->TransType() + F;
        gf().RequireSqlName(T);
        const std::string condition = "recordid=" + IntToStr(storedata->LastSavedRecordId);
        if (const std::optional<std::string> type = StoredType(*dbm, T, condition, "")) {
            t = *type;
            path = FileInFolder(fWorkFolder, F + "." + t);
            Trace(path);
            const std::string v = storedata->GetFieldValue(F, 1);
            if (!v.empty()) {
                std::string inside;
                if (FileInImageFolders(v, "GetFieldImage", inside) && FileExists(inside)) result = inside;
            } else {
                dbm->ReadBlob("img", T, condition, path);
                Trace(path);
                if (FileExists(path)) result = path;
            }
        }
        if (t != "bmp") {
            if (FileExists(path))
                ConvertToBMP(path, t, result);
            else
                result.clear();
        }
    } catch (const Exception& e) {
        LogError("GetFieldImage", e.Message());
        result.clear();
    }
    return result;
}

std::string TPDFPrint::GetImage(const std::string& N) {
    try {
        const std::string path = FileInFolder(fWorkFolder, N + ".bmp");
        const std::string kind = dbm->Connection ? LowerCase(dbm->Connection->DbType) : "";
        const std::string condition =
            gf().SQLLower + "(pdfname)=" + gf().SqlTextLiteral(kind, LowerCase(PDFXML->document_element().attribute("name").value())) +
            " and " + gf().SQLLower + "(name)=" + gf().SqlTextLiteral(kind, LowerCase(N + ".bmp"));
        dbm->ReadBlob("img", "pdfimage", condition, path);
        return path;
    } catch (const Exception& e) {
        LogError("GetImage", e.Message());
        return "";
    }
}

std::string TPDFPrint::GetSourceImage(const std::string& source) {
    std::string result;
    try {
        const std::string S = Trim(source);
        if (!S.empty() && S[0] == ':') {
            const std::string v = storedata->GetFieldValue(Trim(S.substr(1)), 1);
            if (v.find('~') != std::string::npos) {
                const std::vector<std::string> items = pdflayout::CommaItems(StringReplace(v, "~", ",", rfReplaceAll));
                if (items.size() < 3) throw Exception("The picture reference " + v + " names no structure, field and record");
                result = GetTransFieldImage(items[0], items[1], items[2]);
            } else if (!v.empty()) {
                FileInImageFolders(v, "GetSourceImage", result);
            }
        } else {
            result = S;
        }
        if (!FileExists(result)) result.clear();
    } catch (const Exception& e) {
        LogError("GetSourceImage", e.Message());
        Trace("Error- " + e.Message());
        result.clear();
    }
    return result;
}

std::string TPDFPrint::GetTransFieldImage(const std::string& S, const std::string& F, const std::string& R) {
    std::string result;
    try {
        // The three parts come from a transaction's value: names by the name rule, the
        // record id a number bound to the statement.
        gf().RequireSqlName(Trim(S));
        gf().RequireSqlName(Trim(F));
        std::int64_t id = 0;
        if (!TryStrToInt64(Trim(R), id)) throw Exception("The record id " + R + " of a picture reference is no number");
        const std::string T = Trim(S) + Trim(F);
        if (const std::optional<std::string> t = StoredType(*dbm, T, "recordid=:recordid", IntToStr(id))) {
            const std::string path = FileInFolder(fWorkFolder, Trim(F) + "." + *t);
            Trace(path);
            dbm->ReadBlob("img", T, "recordid=" + IntToStr(id), path);
            if (FileExists(path)) result = path;
            if (*t != "bmp") {
                if (FileExists(path))
                    ConvertToBMP(path, *t, result);
                else
                    result.clear();
            }
        }
    } catch (const Exception& e) {
        LogError("GetTransFieldImage", e.Message());
        result.clear();
        Trace("Error - " + e.Message());
    }
    return result;
}

void TPDFPrint::ConvertToBMP(const std::string& file, const std::string& t, std::string& result) {
    try {
        print::RgbImage image;
        if (t == "jpg" || t == "jpeg")
            image = print::DecodeJpeg(ReadWholeFile(file));
        else if (t == "ico")
            image = print::ReadIco(ReadWholeFile(file));
        else if (t == "wmf")
            image = print::RenderWmf(ReadWholeFile(file), file);
        else if (t == "emf")
            image = print::RenderEmf(ReadWholeFile(file), file);
        else
            return;
        const std::string bmp = fs::path(file).replace_extension(".bmp").string();
        WriteFileAtomically(bmp, print::WriteBmp(image));
        result = bmp;
    } catch (const Exception& e) {
        LogError("ConvertToBMP", e.Message());
        result.clear();
    }
}

}  // namespace kv
