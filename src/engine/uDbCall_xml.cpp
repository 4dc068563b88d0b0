// Whole transactions in and out as XML: posted records saved one by one, and the
// site-exchange packet of one stored record.
//
//   PostXML(file or text) ──per child of the root──▶ primary field names a record? LoadData
//        ──SubmitValue per element──▶ own database transaction: ValidateAndSave ─▶ commit / roll back
//   Createpkt(q) ──action "d" / "c"──▶ <root … deltrans|cancel="true"/>
//               ──else──▶ LoadTrans ─▶ one element per stored value, rec___ids, def___flds
//        ──WritePkt──▶ <start path><pktdate>.xml ──TCompress──▶ pktfile ([length][zlib]); XML removed
//
// PostXML commits and rolls back per record, so it refuses to run inside a database
// transaction of its caller, whose work it would otherwise commit. The XML file of a
// packet is named from the query's pktdate and must stay a plain name inside the start
// path; a packet that the compressor did not write is an error, not an empty file.
#include <filesystem>

#include "engine/uDbCall.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"
#include "platform/ui/Dialogs.h"
#include "session/uCompress.h"
#include "session/uDBManager.h"
#include "session/uDoDebug.h"

namespace kv {

namespace {

void Parse(pugi::xml_document& doc, const std::string& text) {
    const pugi::xml_parse_result parsed = doc.load_string(text.c_str());
    if (!parsed) throw Exception(std::string("The XML could not be read: ") + parsed.description());
}

bool HasElementChild(pugi::xml_node node) {
    for (pugi::xml_node child : node.children())
        if (child.type() == pugi::node_element) return true;
    return false;
}

void Attribute(pugi::xml_node node, const char* name, const std::string& value) {
    node.append_attribute(name).set_value(value.c_str());
}

}  // namespace

std::string TDbCall::PostXML(const std::string& filename, const std::string& wtransid) {
    if (Dbm->InTransaction())
        throw Exception("XML posting opens a database transaction for each record and cannot run inside an open one");
    const std::string text = Trim(filename);
    pugi::xml_document doc;
    if (text.rfind("<", 0) == 0) {
        Parse(doc, text);
    } else if (!std::filesystem::is_regular_file(text)) {
        ui::ShowMessage("XML Source file not found.....");
        return "";
    } else {
        TStringList lines;
        lines.LoadFromFile(text);
        Parse(doc, lines.Text());
    }
    Trace("Submitting data to dbcall");
    std::string result;
    bool failed = false;
    for (pugi::xml_node record : doc.document_element().children()) {
        if (record.type() != pugi::node_element) continue;
        fnames.Clear();
        Settransid(wtransid);
        if (!HasElementChild(record)) continue;
        const std::string connection = gf().connectionname;
        try {
            // A field that only contains the element's name (code in custcode) is no primary field.
            const std::string primary = "," + LowerCase(Struct->PrimaryFields) + ",";
            for (pugi::xml_node field : record.children()) {
                if (field.type() != pugi::node_element) continue;
                const std::string name = LowerCase(field.name()), value = field.text().get();
                if (Pos("," + name + ",", primary) > 0)
                    if (const TRecordId id = GetRecordId(name, value); id > 0) LoadData(id);
                SubmitValue(name, value, "", 0, 0, 0);
            }
            Trace("Starting database transaction for validating & saving");
            Dbm->StartTransaction(connection);
            ValidateAndSave();
            if (!ErrorStr.empty()) {
                Dbm->RollBack(connection);
                Trace("Error " + ErrorStr);
                result = ErrorStr;
                failed = true;
            } else {
                Dbm->Commit(connection);
                Trace("Transaction commited");
            }
        } catch (const std::exception& e) {
            if (kvprovider) gf().DoDebug().Log(gf().Kvp_logstr + "\\uDbcall\\PostXML - " + e.what());
            result = e.what();
            failed = true;
            if (Dbm->InTransaction()) Dbm->RollBack(connection);
        }
    }
    return failed ? result : "Transactions commited";
}

void TDbCall::Createpkt(TXDS& q, const std::string& pktfile) {
    for (const char* column : {"totransid", "username", "recordid", "pktid", "action", "pktdate"})
        if (!q.findfield(column))
            throw Exception(std::string("The packet query has no column ") + column + "; it needs totransid, "
                            "username, recordid, pktid, action and pktdate");
    TGeneralFunctions& g = gf();
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("root");
    const std::string site = IntToStr(g.SiteNo);
    Attribute(root, "transid", q.fieldbyname("totransid")->value);
    Attribute(root, "user", q.fieldbyname("username")->value);
    Attribute(root, "sessionid", site);
    Attribute(root, "recordid", q.fieldbyname("recordid")->value);
    Attribute(root, "siteno", site);
    Attribute(root, "pktid", q.fieldbyname("pktid")->value);
    Attribute(root, "detstruct", "f");
    Attribute(root, "dettname", "");
    Attribute(root, "mastrec", "0");
    Attribute(root, "secrec", "0");
    const std::string action = q.fieldbyname("action")->value;
    if (action == "d") {
        Attribute(root, "deltrans", "true");
    } else if (action == "c") {
        Attribute(root, "cancel", "true");
    } else {
        const TRecordId recid = g.strtoidz(q.fieldbyname("recordid")->value);
        Clear();
        Attribute(root, "deltrans", "");
        Attribute(root, "cancel", "");
        StoreData->LoadTrans(recid);
        for (const auto& rec : StoreData->FieldList) {
            if (Struct->GetFieldIndex(rec->FieldName) == -1) continue;
            std::string value = rec->Value;
            if (rec->DataType == "d" && !value.empty())
                value = g.ConvertToDBDateTime(DbKind(), StrToDateTime(value, g.FormatSettings));
            pugi::xml_node e = root.append_child(rec->FieldName.c_str());
            e.text().set(value.c_str());
            Attribute(e, "recordid", IntToStr(rec->RecordId));
            Attribute(e, "rowno", IntToStr(rec->RowNo));
            Attribute(e, "idvalue", IntToStr(rec->IdValue));
            Attribute(e, "fno", IntToStr(rec->FrameNo));
            Attribute(e, "tname", rec->TableName);
            Attribute(e, "oval", rec->OldValue);
            Attribute(e, "oidval", IntToStr(rec->OldIdValue));
            Attribute(e, "orowno", IntToStr(rec->OldRow));
        }
        pugi::xml_node ids = root.append_child("rec___ids");
        for (const std::string& line : StoreData->RecordIdList.Items()) {
            pugi::xml_node l = ids.append_child("l");
            // The id is read as the store writes it (a run of digits), so a wide id does
            // not spill into the table name.
            TRecordIdEntry entry;
            const bool read = ReadRecordIdLine(line, entry);
            Attribute(l, "fno", Trim(Copy(line, 1, 3)));
            Attribute(l, "rno", Trim(Copy(line, 4, 5)));
            Attribute(l, "recid", read ? IntToStr(entry.RecordId) : Trim(Copy(line, 9, g.MaxRecid)));
            Attribute(l, "tn", read ? Copy(entry.Table, 1, 100) : Trim(Copy(line, g.MaxRecid + 9, 100)));
        }
        pugi::xml_node l = root.append_child("def___flds").append_child("l");
        Attribute(l, "createdby", StoreData->CreatedBy);
        Attribute(l, "createdon", StoreData->CreatedOn);
        Attribute(l, "username", StoreData->SUserName);
        Attribute(l, "modifiedon", StoreData->SModifiedOn);
        Attribute(l, "siteno", StoreData->SSiteNo);
    }
    WritePkt(doc, q.fieldbyname("pktdate")->value, pktfile);
}

void TDbCall::WritePkt(const pugi::xml_document& doc, const std::string& pktdate, const std::string& pktfile) {
    if (!doc.first_child()) return;
    const std::string name = pktdate + ".xml";
    if (const std::string why = PlainFileNameError(name); !why.empty())
        throw Exception("The packet's XML file is named after its pktdate " + pktdate + ", which must be a plain name: " +
                        why);
    const std::string xmlFile = FileInFolder(gf().StartPath, name);
    std::error_code ec;
    std::filesystem::remove(pktfile, ec);
    std::string failure;
    if (!doc.save_file(xmlFile.c_str(), "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8)) {
        failure = "the XML file " + xmlFile + " could not be written";
    } else {
        TCompress(&gf().DoDebug()).CompressFile(xmlFile, pktfile);
        if (!std::filesystem::is_regular_file(pktfile, ec)) failure = "the compression failed (see the error log)";
    }
    std::filesystem::remove(xmlFile, ec);
    if (!failure.empty()) throw Exception("The packet " + pktfile + " was not written: " + failure);
}

}  // namespace kv
