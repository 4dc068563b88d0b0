// Record attachments: one row per file in the table `<tstruct>attach`, keyed by
// "recordid$file", with the file's bytes in "template" pieces.
//
//   start path/file ──▶ row of recid "recordid$file" (added or edited) ──▶ "template" pieces
//   row of recordid and file name (any case) ──pieces──▶ start path/file
//   listings ──recordid bound as text──▶ <root><a0/>…</root>, <Attachments><a/>…, "a,b"
//
// Every file name from a caller is a plain name inside the start path; the attachment
// table's name passes the name rule; record ids go into SQL as quoted or bound texts.
#include <filesystem>

#include "platform/rtl/Exception.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Text.h"
#include "structstore/uKvProvider.h"

namespace kv {

namespace fs = std::filesystem;

namespace {

const char* const kAttachSuffix = "attach";

}  // namespace

// Splits a caller's comma-separated list into names, asking for pieces from number 1 upward. The
// first empty piece ends the list, so a name standing after an empty piece is not reached, and an
// empty list gives no names.
std::vector<std::string> TKvProvider::FileList(const std::string& list) const {
    std::vector<std::string> names;
    for (int k = 1;; ++k) {
        std::string name = gf().GetNthString(list, k, ',');
        if (name.empty()) break;
        names.push_back(std::move(name));
    }
    return names;
}

// Stores each listed file in turn and answers "done", or a text that tells what stopped it. A
// database failure also fills ErrorStr; a missing file does not, so the returned text is the only
// sign of it.
std::string TKvProvider::SetAttachments(const std::string& sname, const std::string& recordid,
                                        const std::string& filename) {
    ErrorStr.clear();
    const std::string table = sname + kAttachSuffix;
    try {
        RequireName(table);
        std::vector<std::string> names = FileList(filename), paths;
        for (const std::string& name : names) paths.push_back(StartPathFile(name));  // all checked before any is stored
        for (std::size_t k = 0; k < names.size(); ++k) {
            x->close();
            // Existence is tested file by file, unlike the name check above, so files stored in
            // earlier rounds stay stored when a later one is missing.
            if (!fs::is_regular_file(paths[k])) return "<error> File :" + paths[k] + " does not exists.</error>";
            // Record 1001 with file a.pdf gets the key "1001$a.pdf". The file name in the key lets
            // one record hold many attachments.
            const std::string key = Trim(recordid + "$" + names[k]);
            // The same condition serves AddOrEdit and WriteBlob. It must pick out this one file's
            // row, so that attaching a name again replaces its content and the bytes land on the
            // row just submitted.
            const std::string filter = "recid =" + Quoted(key);
            x->ClearEdit();
            x->Submit("recordid", recordid, "c");
            x->Submit("recid", key, "c");
            x->Submit("filename", names[k], "c");
            x->AddOrEdit(table, filter);
            dbm->WriteBlob("template", table, filter, Trim(paths[k]));
        }
        return "done";
    } catch (const Exception& e) {
        ErrorStr = e.Message();
        x->close();
        return ErrorStr;
    }
}

// Writes one stored file into the start path and returns its plain name. The first parameter is
// not used.
std::string TKvProvider::ViewAttachments(const std::string&, const std::string& sname, const std::string& recordid,
                                         const std::string& filename) {
    ErrorStr.clear();
    Trace("View attachments start");
    Trace("file = " + filename + " sname = " + sname + " recordid = " + recordid);
    try {
        // An image table keeps its files in its own column.
        const bool images = sname.find("_image") != std::string::npos;
        // "inv" reads from "invattach", while "inv_image" is read as it stands; the column passed
        // to ReadBlob below follows the same choice.
        const std::string table = images ? sname : sname + kAttachSuffix;
        RequireName(table);
        const std::string target = StartPathFile(filename);
        fs::create_directories(gf().StartPath);
        dbm->ReadBlob(images ? "img" : "template", table,
                      "Recordid=" + Quoted(recordid) + " and " + AnyCase("filename", filename), target);
        Trace("File stored at " + target);
        return filename;
    } catch (const std::exception& e) {
        // Filesystem errors from creating the folder arrive here too, since the handler takes
        // std::exception. The message is returned where the file name would be, so a caller tells
        // the two apart by ErrorStr.
        ErrorStr = e.what();
        Trace("Error in view attachments : " + ErrorStr);
        return ErrorStr;
    }
}

// Unlike ViewAttachments, this takes the full table name, returns the full path of the written
// file and lets failures pass to the caller.
std::string TKvProvider::ViewAttachment(const std::string& sname, const std::string& recordid,
                                        const std::string& filename) {
    RequireName(sname);
    const std::string target = StartPathFile(filename);
    fs::create_directories(gf().StartPath);
    dbm->ReadBlob("template", sname, "recid=" + Quoted(recordid + "-" + LowerCase(filename)), target);
    return target;
}

// Deletes the listed files' rows one statement at a time. A failure leaves the earlier deletes
// done, and a name that matches no row still counts as success.
std::string TKvProvider::RemoveAttachments(const std::string& sname, const std::string& recordid,
                                           const std::string& filename) {
    const std::string table = sname + kAttachSuffix;
    try {
        RequireName(table);
        for (const std::string& name : FileList(filename)) {
            x->close();
            x->SetSqlText("delete from " + table + " where Recordid=" + Quoted(recordid) + " and " +
                          AnyCase("filename", name));
            x->execsql();
        }
        x->close();
        return "done";
    } catch (const Exception& e) {
        x->close();
        return e.Message();
    }
}

// The given SQL must end right after "recordid=", because the parameter's name is appended to it.
// The column must be the name the select gives its result, such as the alias "fn".
std::vector<std::string> TKvProvider::RecordFileNames(const std::string& sql, const std::string& column,
                                                      const std::string& recordid) {
    std::vector<std::string> names;
    x->close();
    x->SetSqlText(sql + ":recordid");
    x->AssignParam(0, recordid, "c");
    x->open();
    for (; !x->eof(); x->next()) names.push_back(x->fieldbyname(column)->value);
    x->close();
    return names;
}

TXmlDocument TKvProvider::GetAttachments(const std::string& sname, const std::string& wrecid) {
    if (!IsDigits(wrecid)) throw Exception("Invalid record id \"" + wrecid + "\".");
    // A structure without an attachment table yields a null document, whereas a table with no
    // files for the record yields an empty root.
    if (!TableFound(sname + "Attach")) return nullptr;
    auto doc = std::make_unique<pugi::xml_document>();
    pugi::xml_node root = doc->append_child("root");
    const auto names = RecordFileNames(
        "select filename from " + LowerCase(sname) + "Attach where blobno=1 and recordid=", "filename", wrecid);
    for (std::size_t k = 0; k < names.size(); ++k)
        root.append_child(("a" + std::to_string(k)).c_str()).text().set(names[k].c_str());
    return doc;
}

// Shared by the two listings below. A table name that breaks the rule raises here and passes
// through them to their caller; "distinct" lists a name once however many rows carry it.
std::vector<std::string> TKvProvider::AttachmentNames(const std::string& transid, std::int64_t recid) {
    Trace("# 1#Executing GetAttachments");
    const std::string table = transid + kAttachSuffix;
    RequireName(table);
    return RecordFileNames("select distinct filename as fn from " + table + " where recordid = ", "fn",
                           IntToStr(recid));
}

void TKvProvider::GetAttachments(const std::string& transid, pugi::xml_node enode, std::int64_t recid) {
    const auto names = AttachmentNames(transid, recid);
    // A record without files leaves the caller's node untouched, with no empty Attachments
    // element.
    if (names.empty()) return;
    pugi::xml_node list = enode.append_child("Attachments");
    for (const std::string& name : names) list.append_child("a").text().set(name.c_str());
}

std::string TKvProvider::GetAttachmentAsStr(const std::string& transid, std::int64_t recid) {
    // Record id 0 is answered without touching the database.
    if (recid == 0) return "";
    std::string joined;
    // The comma goes before every name but the first, so no trailing comma has to be cut off.
    for (const std::string& name : AttachmentNames(transid, recid)) joined += (joined.empty() ? "" : ",") + name;
    return joined;
}

}  // namespace kv
