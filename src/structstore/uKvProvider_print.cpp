// src/structstore/uKvProvider_print.cpp
//
// The outputs a tstruct can be printed through, as lists for clients and for the
// document output: print forms ("prints"), PDF forms ("pdfprops") and report
// templates ("kvfastlink"); the save of a print template; and small lookups about
// report files and table constraints.
//
//   GetPDFs / GetPrintForms / GetPrintDocs ──x──▶ <root><transid/><form source="…">caption</form>…</root>
//                                     (service) ──▶ AddReportTemplates ──▶ <Caption.ext source="fastreport"/>
//   SetPrintTemplate ──template file checked──▶ "printprops" + "prints" row + template blob
//                                               (one transaction)
//   GetFastReportFileExt ──kvfastlink.output──▶ ".doc" / ".pdf" / ".<output>"
//
// Transaction ids, form names and table names reach SQL as literals of the session's
// kind; element names are checked against the XML name rule before they are added.
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/rtl/Exception.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Text.h"
#include "structstore/uKvProvider.h"

namespace kv {

namespace fs = std::filesystem;

namespace {

// A template imported as "<number>$<name>.<extension>" is stored under <name>.
std::string ImportedTemplateName(const std::string& fileName) {
    const std::string named = fileName.substr(fileName.find('$') + 1);
    return named.substr(0, named.rfind('.'));
}

// Position of the dot that starts the extension, 0 when the last part has none.
int ExtensionDot(const std::string& name) {
    const int at = LastDelimiter(".\\:/", name);
    return at > 0 && name[at - 1] == '.' ? at : 0;
}

void RequireTemplateFile(const std::string& file) {
    std::error_code ignored;
    const std::ifstream in(file, std::ios::binary);
    if (!fs::is_regular_file(file, ignored) || !in)
        throw EInOutError(ENOENT, "The print template file \"" + file + "\" cannot be read");
}

TXmlDocument NewDocument(const std::string& stransid) {
    auto doc = std::make_unique<pugi::xml_document>();
    pugi::xml_node root = doc->append_child("root");
    root.append_child("transid").text().set(LowerCase(stransid).c_str());
    return doc;
}

std::string PdfFormsSql(const std::string& lower, const std::string& quotedId) {
    return "select distinct caption,name from pdfprops where " + lower + "(transid) = " + quotedId + " order by caption";
}

std::string PrintFormsSql(const std::string& lower, const std::string& quotedSname) {
    return "select distinct caption,name,printdoctype from prints where " + lower + "(sname) = " + quotedSname +
           " and blobno=1 order by caption";
}

}  // namespace

pugi::xml_node TKvProvider::AddNamedChild(pugi::xml_node parent, const std::string& name, const std::string& what) {
    if (!IsXmlName(name)) throw Exception(what + " \"" + name + "\" is no valid XML element name");
    return parent.append_child(name.c_str());
}

// One element per row of x named by its "name" and holding its caption; with
// `firstOfName` a later row of a name already listed is passed over.
void TKvProvider::AddFormRows(pugi::xml_node root, const std::string& source, bool firstOfName) {
    x->open();
    for (; !x->eof(); x->next()) {
        const std::string name = x->fieldbyname("name")->value;
        if (firstOfName && root.child(name.c_str())) continue;
        pugi::xml_node form = AddNamedChild(root, name, "The print form name");
        form.text().set(x->fieldbyname("caption")->value.c_str());
        if (!source.empty()) form.append_attribute("source") = source.c_str();
    }
    x->close();
}

// ---- Lists

TXmlDocument TKvProvider::GetPDFs(const std::string& stransid) {
    TXmlDocument doc = NewDocument(stransid);
    x->close();
    x->SetSqlText(PdfFormsSql(gf().SQLLower, Quoted(LowerCase(stransid))));
    AddFormRows(doc->document_element(), "pdf", true);
    if (gf().IsService) AddReportTemplates(stransid, "'pdf'", *doc);
    return doc;
}

bool TKvProvider::CheckForPDF(const std::string& stransid) {
    x->close();
    x->SetSqlText(PdfFormsSql(gf().SQLLower, Quoted(LowerCase(stransid))));
    x->open();
    const bool found = !x->eof();
    x->close();
    return found;
}

TXmlDocument TKvProvider::GetPrintForms(const std::string& sname) {
    auto doc = std::make_unique<pugi::xml_document>();
    doc->append_child("root");
    x->close();
    x->SetSqlText(PrintFormsSql(gf().SQLLower, Quoted(LowerCase(sname))));
    AddFormRows(doc->document_element(), "", false);
    return doc;
}

TXmlDocument TKvProvider::GetPrintDocs(const std::string& stransid) {
    TXmlDocument doc = NewDocument(stransid);
    x->close();
    x->SetSqlText(PrintFormsSql(gf().SQLLower, Quoted(LowerCase("t" + stransid))));
    AddFormRows(doc->document_element(), "doc", true);
    if (gf().IsService) AddReportTemplates(stransid, "'msword','html','docx','xls','xlsx'", *doc);
    return doc;
}

void TKvProvider::AddReportTemplates(const std::string& stransid, const std::string& outputs,
                                     pugi::xml_document& target) {
    const std::string L = gf().SQLLower;
    const std::string listed = L + "(output) in (" + LowerCase(outputs) + ")";
    std::string sql = "Select distinct caption,output from kvfastlink where " + L + "(transid) = " +
                      Quoted(LowerCase(stransid)) + " and ";
    if (outputs == "'pdf'") {
        // A template without an output prints as PDF. The dbExpress drivers hand an empty
        // output over as NULL, ADO keeps it as an empty text.
        const std::string empty = dbm->Connection->Driver == "ado" ? " output = '')" : " output is null)";
        sql += "(" + listed + " Or " + empty + " Order by caption ";
    } else {
        sql += listed + " Order by caption ";
    }
    std::unique_ptr<TXDS> ds = dbm->GetXDS();
    ds->Setbuffered(true);
    ds->CDS->SetSql(sql);
    ds->open();
    pugi::xml_node root = target.document_element();
    for (; !ds->eof(); ds->next()) {
        std::string extension = LowerCase(Trim(ds->fieldbyname("output")->value));
        if (extension == "msword") extension = "doc";
        if (extension.empty()) extension = "pdf";
        const std::string name = ds->fieldbyname("caption")->value + "." + extension;
        pugi::xml_node report = AddNamedChild(root, name, "The report template name");
        report.text().set(name.c_str());
        report.append_attribute("source") = "fastreport";
    }
    ds->close();
}

// ---- Print templates

void TKvProvider::SetPrintTemplate(const std::string& name, const std::string& sname, const std::string& printdoctype,
                                   pugi::xml_document& PropsXML) {
    pugi::xml_node root = PropsXML.document_element();
    const std::string named = root.attribute("filename").value();
    const std::string fileName = FileNamePart(named);
    if (bImportPrintDoc && fileName.find('$') == std::string::npos) return;
    // An import names the template by its full path; otherwise it lies in the start path's
    // "Docs" folder, where a read of the properties puts it too.
    const std::string file = bImportPrintDoc ? named : (fs::path(gf().StartPath) / "Docs" / fileName).string();
    RequireTemplateFile(file);
    if (bImportPrintDoc) root.attribute("filename").set_value(ImportedTemplateName(fileName).c_str());
    if (gf().RemoteLogin) {
        RemoteSetStructure("printprops", name, name, PropsXML);
        RemoteSetPrintTemplate(name, PropsXML, file);
        return;
    }
    // The form keeps the template it had when any step fails.
    AllOrNothing([&] { StorePrintTemplate(name, sname, printdoctype, PropsXML, file); });
}

void TKvProvider::StorePrintTemplate(const std::string& name, const std::string& sname,
                                     const std::string& printdoctype, pugi::xml_document& PropsXML,
                                     const std::string& file) {
    SetStructure("printprops", name, name, PropsXML, false);
    const std::string filter = AnyCase("name", name);
    std::unique_ptr<TXDS> ds = dbm->GetXDS();
    ds->SetSqlText("delete from prints where " + filter);
    ds->execsql();
    ds->close();
    ds->ClearEdit();
    ds->Submit("name", name, "c");
    ds->Submit("caption", name, "c");
    ds->Submit("sname", sname, "c");
    ds->Submit("printdoctype", UpperCase(printdoctype), "c");
    ds->Submit("blobno", "1", "n");
    ds->AddOrEdit("prints", filter);
    dbm->WriteBlob("template", "prints", filter, file);
}

// ---- Report files

std::string TKvProvider::GetFastReportFileExt(const std::string& stransid, const std::string& Rname) {
    std::string result;
    Trace("Getting FastReport File extension");
    if (!TableFound("kvfastlink")) {
        Trace("Kvfastlink is not avilable.");
        return result;
    }
    const std::string L = gf().SQLLower;
    std::unique_ptr<TXDS> ds = dbm->GetXDS();
    ds->Setbuffered(true);
    try {
        ds->CDS->SetSql("select output from kvfastlink where " + L + "(transid) = " + L + "(:transid) and " + L +
                        "(caption) = " + L + "(:caption)");
        ds->CDS->SetParam(ds->CDS->ParamIndex("transid"), db::Value::Text(LowerCase(stransid)));
        ds->CDS->SetParam(ds->CDS->ParamIndex("caption"),
                          db::Value::Text(LowerCase(ExtractFilenameWithoutExtension(Rname))));
        ds->open();
        const std::string output = ds->eof() ? "" : ds->fieldbyname("output")->value;
        if (LowerCase(output) == "msword")
            result = "doc";
        else if (output.empty())
            result = "pdf";
        else
            result = output;
        result = "." + result;
    } catch (const Exception& e) {
        Trace("Error while executing GetFastReportFileExt : " + e.Message());
    }
    ds->close();
    return result;
}

std::string TKvProvider::ExtractFilenameWithoutExtension(const std::string& FRfileName) {
    const int dot = ExtensionDot(FRfileName);
    return dot > 0 ? Copy(FRfileName, 1, dot - 1) : FRfileName;
}

std::string TKvProvider::RemoveFileExtension(const std::string& name) {
    return ExtensionDot(name) > 0 ? name.substr(0, name.find('.')) : name;
}

std::string TKvProvider::GetQuotedFileNames(const std::string& names) const {
    std::string list;
    for (int i = 1;; ++i) {
        const std::string entry = gf().GetNthString(names, i, ',');
        if (entry.empty()) return list;
        if (i > 1) list += ",";
        list += Quoted(RemoveFileExtension(entry));
    }
}

// ---- Constraints

std::string TKvProvider::GetConstraintName(const std::string& Tablenm) {
    std::string result;
    const std::string table = Quoted(LowerCase(Tablenm));
    std::string sql;
    if (Kind() == "ms sql")
        sql = " SELECT  constraint_name FROM INFORMATION_SCHEMA.TABLE_CONSTRAINTS WHERE " + gf().SQLLower +
              "(TABLE_NAME) = " + table;
    else if (Kind() == "oracle")
        sql = "Select constraint_name from user_constraints where " + gf().SQLLower + "(Table_name) = " + table;
    if (sql.empty()) return result;
    std::unique_ptr<TXDS> ds = dbm->GetXDS();
    ds->Setbuffered(true);
    ds->CDS->SetSql(sql);
    ds->open();
    for (; !ds->eof(); ds->next()) result = ds->fieldbyname("constraint_name")->value;
    ds->close();
    return result;
}

}  // namespace kv
