// src/documents/uKvfastRun_db.cpp
//
// What a run reads from and writes to the project database.
//
//   Kvfastlink (transid, caption) ──GetOutputFormat──▶ Output_Format, Embeddedfont
//                                  (OUTPUT, EFONT, hasserverimage added when missing)
//   vavizoradorod (caption) ──ReadFastReport──▶ pieces blobno 2..n: joined as they are
//                                             one row: decompressed; a load error falls back
//   template file ──WriteFastReport──▶ compressed, whole in the row of blobno 1
//   produced file ──SaveFastReportInToDB──▶ kvfastdocs row (created on first use)
//
// Where-texts handed to the blob readers and writers quote their values with the
// session's one quoting helper; every statement of our own binds its values.
#include <filesystem>

#include "documents/uKvfastRun.h"
#include "expr/UOmbrinEVAL.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uCompress.h"
#include "session/uDBManager.h"
#include "session/uGeneralFunctions.h"
#include "structstore/uKvProvider.h"
#include "transaction/uStoreData.h"
#include "transaction/uStructDef.h"

namespace kv {

namespace fs = std::filesystem;

namespace {

// The error_code form of remove keeps this from throwing, and a file that isn't there is no error.
// That matters in the catch blocks below, where a second exception would replace the message being
// reported.
void RemoveFile(const std::string& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

// The text with a backslash at its end.
std::string WithBackslash(const std::string& folder) {
    // Adds a separator only where one is missing: "\\srv" becomes "\\srv\" and "\\srv\" stays as
    // it is. An empty text stays empty, so an unset folder doesn't turn into the root "\".
    return folder.empty() || folder.back() == '\\' ? folder : folder + "\\";
}

}  // namespace

// Lower-cased because callers compare it with fixed lower-case keys such as "ms sql"; empty when
// there is no connection, which matches none of them.
std::string TKvfastRun::DbKind() const {
    const pConnection c = Kvpro1->dbm->Connection;
    return c ? LowerCase(c->DbType) : "";
}

std::string TKvfastRun::Literal(const std::string& text) const { return gf().SqlTextLiteral(DbKind(), text); }

// Both sides are lowered, the column by the session's SQL function and the value here, so
// "Invoice" also finds a row stored as "INVOICE". The name is not trimmed.
std::string TKvfastRun::TemplateWhere(const std::string& name) const {
    return gf().SQLLower + "(caption) = " + Literal(LowerCase(name));
}

// Hands back the query unopened: the caller binds its parameters by position, then opens and
// closes it.
std::unique_ptr<TXDS> TKvfastRun::Buffered(const std::string& name, const std::string& sql) const {
    std::unique_ptr<TXDS> q = Kvpro1->dbm->GetXDS();
    q->SetCDSName(name);
    q->SetSqlText(sql);
    return q;
}

// Both results are cleared first, so an empty Structname or a report without a row leaves them
// empty instead of keeping values from an earlier call.
void TKvfastRun::GetOutputFormat() {
    Output_Format.clear();
    Embeddedfont.clear();
    if (Structname.empty()) return;
    const std::string lower = gf().SQLLower;
    std::unique_ptr<TXDS> q =
        Buffered("KvFastRun_GetOutputFormat_" + Structname + "_" + Reportname,
                 "Select TRANSID,CAPTION,OUTPUT,EFONT From Kvfastlink where " + lower + "(transid) =:transid and " +
                     lower + "(caption) =:caption");
    // Binding and opening sit together because the retry below runs after a close and has to bind
    // both values again. Index 0 is transid and index 1 caption, in the order they appear in the
    // statement.
    auto open = [&] {
        q->AssignParam(0, LowerCase(Trim(Structname)), "c");
        q->AssignParam(1, LowerCase(Trim(Reportname)), "c");
        q->open();
    };
    // The statement itself is the test for the two columns: the catalogue is asked only after it
    // fails. The second open has no handler around it, so a failure with another cause still
    // reaches the caller. Errorstr keeps the first message even when the retry succeeds.
    try {
        open();
    } catch (const std::exception& e) {
        Errorstr = e.what();
        Trace("Error in GetOutputFormat :" + Errorstr);
        q->close();
        if (!Kvpro1->FieldFound("OUTPUT", "Kvfastlink")) {
            Kvpro1->CreateField("Kvfastlink", "OUTPUT", "c", 50, 0);
            Trace("Output field created in Kvfastlink");
        }
        if (!Kvpro1->FieldFound("EFONT", "Kvfastlink")) {
            Kvpro1->CreateField("Kvfastlink", "EFONT", "c", 1, 0);
            Trace("EFONT field created in Kvfastlink");
        }
        open();
    }
    // With several matching rows the last one read wins.
    for (; !q->eof(); q->next()) {
        Output_Format = q->fieldbyname("output")->value;
        Embeddedfont = q->fieldbyname("Efont")->value;
    }
    q->close();
}

// Returns the path of the readable template and removes the compressed intermediate on success and
// on failure alike. fastpath must end with its separator, since the folder name is appended
// directly: "C:\app\" with Reportname "Inv" gives "C:/app/frxtemp/Inv.fr3".
std::string TKvfastRun::GetTemplateFile(const std::string& where) {
    const std::string folder = fastpath + "frxtemp";
    std::error_code ec;
    // The error code is dropped here, so a folder that can't be made shows up only when the
    // template is read into it.
    fs::create_directories(StringReplace(folder, "\\", "/", rfReplaceAll), ec);
    const std::string base = StringReplace(folder, "\\", "/", rfReplaceAll) + "/" + Reportname;
    const std::string templateFile = base + ".fr3", compressed = base + ".RFDB";
    try {
        ReadFastReport(where, compressed, templateFile);
    } catch (const std::exception& e) {
        Trace(std::string("Error : ") + e.what());
        RemoveFile(compressed);
        throw Exception(e.what());
    }
    RemoveFile(compressed);
    return templateFile;
}

// Here sfile is the compressed intermediate and tfile the finished template; WriteFastReport uses
// the two the other way round. Whrstr gets " and blobno>1 " appended, so a condition with a
// top-level "or" would need its own parentheses.
void TKvfastRun::ReadFastReport(const std::string& Whrstr, const std::string& sfile, const std::string& tfile) {
    const std::string owner = storedata ? storedata->TransType() : Structname;
    std::unique_ptr<TXDS> q = Buffered("KvFastRun_ReadFastReport_" + owner + "_" + Reportname,
                                       "Select caption from VavizoRadorod where " + Whrstr + " and blobno>1 ");
    try {
        q->open();
        int pieces = 0;
        for (; !q->eof(); q->next()) ++pieces;
        q->close();
        Trace("Blob count for the report :" + IntToStr(pieces) + "\n");
        TDBManager& dbm = *Kvpro1->dbm;
        // The count leaves out the row of blobno 1: a template in rows 1, 2 and 3 counts 2 and
        // goes straight to tfile, while a template in one row counts 0 and takes the decompressing
        // path.
        if (pieces > 0) {
            Trace("Reading Blob by spliting\n");
            dbm.ReadBlob("design", "vavizoradorod", Whrstr, tfile);
            return;
        }
        dbm.ReadBlob("design", "vavizoradorod", Whrstr, sfile, true);
        Trace("Reading Blob without split\n");
        TCompress(&gf().DoDebug()).DecompressFile(sfile, tfile);
        // Loading into frxReport is how the decompressed file is tested. Old errors are cleared
        // first, so the text read afterwards belongs to this load alone.
        frxReport->SilentMode = true;
        frxReport->Errors.clear();
        frxReport->LoadFromFile(tfile);
        const std::string errors = Trim(frxReport->ErrorText());
        // Only error text from the load leads to the second read; an exception goes to the handler
        // and ends the method. The second read just replaces tfile and does not load it, so the
        // caller still has to load the report from there.
        if (!errors.empty()) {
            // A template stored as it is in one row: read it again without decompressing.
            frxReport->Errors.clear();
            Trace("Error while Loading the report from DB.\n" + errors + "\n");
            RemoveFile(tfile);
            dbm.ReadBlob("design", "vavizoradorod", Whrstr, tfile);
        }
    } catch (const std::exception& e) {
        Trace(std::string("Error : ") + e.what());
        q->close();
        throw Exception(e.what());
    }
}

// sfile is the plain template and tfile a temporary compressed copy, removed on every way out.
void TKvfastRun::WriteFastReport(const std::string& Whrstr, const std::string& sfile, const std::string& tfile) {
    // A leftover from an earlier run would satisfy the existence check after compression and could
    // be stored in place of the new template.
    RemoveFile(tfile);
    try {
        TCompress(&gf().DoDebug()).CompressFile(sfile, tfile);
        if (!fs::exists(tfile)) throw Exception("The template " + sfile + " could not be compressed");
        // Whole, in the row of blobno 1: the reader takes rows past blobno 1 for a template
        // kept as it is and would not decompress pieces.
        Kvpro1->dbm->WriteBlob("design", "vavizoradorod", Whrstr, tfile, true);
    } catch (const std::exception& e) {
        RemoveFile(tfile);
        throw Exception(e.what());
    }
    RemoveFile(tfile);
}

// Answers false on any exception instead of raising it, so a failed lookup reads the same as a
// report without server images.
bool TKvfastRun::IsReportHasFileServerImage() {
    try {
        // A column created just now can't hold a flag set by anyone yet, so the query is skipped.
        if (!Kvpro1->FieldFound("hasserverimage", "Kvfastlink")) {
            Kvpro1->CreateField("Kvfastlink", "hasserverimage", "c", 5, 0);
            Trace("HasServerImage field created in Kvfastlink");
            return false;
        }
        std::unique_ptr<TXDS> q = Buffered("KvFastRun_IsReportHasFileServerImage_" + Structname + "_" + Reportname,
                                           "Select hasserverimage from Kvfastlink where Caption=:caption and transid "
                                           "=:transid");
        // Caption comes first in this statement, the reverse of GetOutputFormat, so the two
        // indexes must not be swapped to match it.
        q->AssignParam(0, LowerCase(Reportname), "c");
        q->AssignParam(1, LowerCase(Structname), "c");
        q->open();
        bool has = false;
        if (!q->eof()) {
            const std::string flag = LowerCase(q->fieldbyname("hasserverimage")->value);
            // "T" and "True" count as set in any letter case; "Y", "1" and an empty value do not.
            has = flag == "t" || flag == "true";
        }
        q->close();
        return has;
    } catch (const std::exception& e) {
        Trace(e.what());
        return false;
    }
}

std::string TKvfastRun::GetImageServer() const {
    return parser ? WithBackslash(Trim(parser->GetVarValue("KvpImageServer"))) : "";
}

// Empty when the structure has an image path of its own, so the session-wide path is not added to
// it.
std::string TKvfastRun::GetImagePath() const {
    if (!parser || (storedata && storedata->structdef.HasImgPath)) return "";
    return WithBackslash(parser->GetVarValue("KvpImagePath"));
}

// Assigns no drive letter: it builds the path, checks access and returns it. A server "\\srv\"
// with image path "img\" gives "\\srv\img\"; with the structure's own path, server is taken as
// already complete.
std::string TKvfastRun::MapNetWorkDrive(const std::string& server) {
    Trace("MapNetWorkDrive executing.");
    const bool ownPath = storedata && storedata->structdef.HasImgPath;
    const std::string path = ownPath ? server : server + GetImagePath();
    if (!gf().IsAccessiblePath(path)) throw Exception("You do not have the access for the path which is used in the report.");
    Trace("MapNetWorkDrive execution ends.");
    return path;
}

// The format argument is ignored. folder must end with its separator, because file is appended
// directly. A missing file is raised to the caller, whereas database failures further down are
// only logged and traced, so a normal return doesn't prove the document was stored.
void TKvfastRun::SaveFastReportInToDB(const std::string& transid, const std::string& recid, const std::string&,
                                      const std::string& folder, const std::string& file) {
    const std::string path = StringReplace(folder, "\\", "/", rfReplaceAll) + file;
    if (!fs::exists(path)) throw Exception("Fastreport (" + file + ") file does not exist.");
    const std::string kind = DbKind();
    if (!Kvpro1->TableFound("kvfastdocs")) {
        std::string sql;
        // The kinds differ mainly in the binary type of frreport and the date type of createdon;
        // the column names must stay the same in each, as the save below uses them.
        if (kind == "oracle")
            sql = "create table kvfastdocs(transid varchar2(5),recordid varchar2(16),frfilename varchar2(255),frreport "
                  "blob,blobno number(3),createdby varchar2(30),createdon date)";
        else if (kind == "ms sql")
            sql = "create table kvfastdocs(transid varchar(5),recordid varchar(16),frfilename varchar(255),frreport "
                  "varbinary(MAX),blobno numeric(3),createdby varchar(30),createdon datetime)";
        else if (kind == "postgre")
            sql = "create table kvfastdocs(transid varchar(5),recordid varchar(16),frfilename varchar(255),frreport "
                  "bytea,blobno numeric(3),createdby varchar(30),createdon timestamp)";
        else if (kind == "mysql" || kind == "mariadb")  // a blob holds 64 KB, a longblob the whole file
            sql = "create table kvfastdocs(transid varchar(5),recordid varchar(16),frfilename varchar(255),frreport "
                  "longblob,blobno numeric(3),createdby varchar(30),createdon datetime)";
        // A failed create doesn't stop the method. If another session made the table after the
        // check, the save below can still succeed.
        try {
            std::unique_ptr<TXDS> x = Kvpro1->dbm->GetXDS();
            x->SetSqlText(sql);
            x->execsql();
        } catch (const std::exception& e) {
            LogError("SaveFastReportInToDB", e.what());
            Trace("Firing SQL " + sql + ". Error : " + e.what());
        }
    }
    try {
        // One condition serves both the row and its blob, so the file goes into the row that was
        // just written; the row has to come first.
        const std::string where = "transid = " + Literal(transid) + "and recordid= " + Literal(recid) +
                                  "and frfilename= " + Literal(file);
        std::unique_ptr<TXDS> x = Kvpro1->dbm->GetXDS();
        x->Submit("transid", transid, "c");
        x->Submit("recordid", recid, "c");
        x->Submit("frfilename", file, "c");
        // The time comes from the database server, so clocks of different workstations don't mix
        // in createdon.
        x->Submit("createdon", DateTimeToStr(Kvpro1->dbm->GetServerDateTime(), gf().FormatSettings), "d");
        x->Submit("createdby", gf().username, "c");
        x->AddOrEdit("kvfastdocs", where);
        Kvpro1->dbm->WriteBlob("frreport", "kvfastdocs", where, path, true);
    } catch (const std::exception& e) {
        LogError("SaveFastReportInToDB", e.what());
        Trace(std::string("Updating SaveFastReportInToDB. Error : ") + e.what());
    }
}

}  // namespace kv
