// src/structstore/uKvProvider_lists.cpp
//
// Lists of the definitions a user may see, and small lookups about a structure's texts
// and print sources.
//
//   GetAllStructures(table) ──name,caption of row 1, granted to a role──▶ <root><name>caption</name>…</root>
//                  ("kvpages" ──▶ GetAllPages)
//   GetModuleWiseTStruct(module) ──granted pages up to the next module──▶ their tstructs
//                                ──workflow on, granted──▶ <root><name>caption(name)</name>…</root>
//   GetAllWorkFlowTStructs ──workflow on, granted──▶ <root><name>caption</name>…</root>
//   FindPrintSourceFormat ──pdfprops──▶ "pdf" / ""
//                         ──vavizoradorod (+ velmarreports where the project has it)──▶ "kvfast" / ""
//   GetFontCDS ──kvlanguage──▶ the caller's buffered dataset
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "structstore/uKvProvider.h"

namespace kv {

namespace {

// The catalog query that answers a row when the connected schema holds a table or view
// named :relation (lower-case); empty for kinds whose catalog cannot be read.
std::string RelationQuery(const std::string& kind) {
    if (kind == "postgre") return "select 1 as found where to_regclass(:relation) is not null";
    if (kind == "mysql" || kind == "mariadb")
        return "select 1 as found from information_schema.tables where table_schema = database() and "
               "lower(table_name) = :relation";
    if (kind == "ms sql") return "select 1 as found from information_schema.tables where lower(table_name) = :relation";
    if (kind == "oracle")
        return "select 1 as found from user_objects where lower(object_name) = :relation and "
               "object_type in ('TABLE', 'VIEW', 'SYNONYM')";
    return "";
}

// The granted names of kind `letter`, as an SQL list: a subquery on the role access table.
std::string GrantedTo(const std::string& letter, const std::string& roles) {
    return "(SELECT SNAME FROM KVUSERACCESS WHERE STYPE = '" + letter + "' AND RNAME IN (" + roles + "))";
}

}  // namespace

TXmlDocument TKvProvider::GetAllStructures(const std::string& sname) {
    if (sname == "kvpages") return GetAllPages();
    RequireName(sname);
    const std::string letter = KindLetter(sname);
    const std::string order = " order by " + gf().SQLLower + "(caption)";
    const std::string head = "select name,caption from " + sname + " where blobno=1";
    if (gf().HasDefaultRole()) return NamedList(head + order, false);
    // A print form's "sname" holds the letter of its structure's kind before the name.
    const std::string column = LowerCase(sname) == "prints" ? Substr() + "(sname,2,6)" : "name";
    return NamedList(head + " and " + column + " in " + GrantedTo(letter, RoleList()) + order, false);
}

TXmlDocument TKvProvider::GetModuleWiseTStruct(const std::string& head) {
    const std::string L = gf().SQLLower;
    std::string sql = "select name,parent,levelno from kvpages where ordno > (select ordno from kvpages where name = " +
                      Quoted(head) + ") and blobno=1";
    if (!gf().HasDefaultRole()) sql += PageGrant();
    const std::vector<std::string> pages = AccessList(PageRows(sql + " order by ordno ,levelno "), head, true);

    std::vector<std::string> listed;
    for (const TPageRow& row : PageRows("select name from kvpages where blobno=1 and name in ( " + QuotedList(pages) +
                                        " ) order by ordno ,levelno "))
        AddOnce(listed, row.name);

    // A form page's type is the letter "t" before the form's name.
    std::vector<std::string> forms;
    for (const TPageRow& row : PageRows("select pagetype from kvpages where " + Substr() +
                                        "(pagetype,1,1) = 't'  and name in (" + QuotedList(listed) + ")"))
        AddOnce(forms, row.pagetype.substr(1));
    if (forms.empty()) {
        auto doc = std::make_unique<pugi::xml_document>();
        doc->append_child("root");
        return doc;
    }

    const std::string order = "order by " + L + "(caption)";
    if (gf().HasDefaultRole())
        return NamedList("select name,caption from tstructs where blobno=1 and " + L +
                             "(workflow) = 't' and name in ( " + QuotedList(forms) + ") " + order,
                         true);
    return NamedList("select name,caption from tstructs where blobno=1 and " + L + "(workflow)='t' and name in " +
                         GrantedTo("t", RoleList()) + " and name in (" + QuotedList(forms) + ")" + order,
                     true);
}

TXmlDocument TKvProvider::GetPage(const std::string& /*name*/, const std::string& /*caption*/,
                                  const std::string& /*purpose*/) {
    return nullptr;
}

void TKvProvider::GetFontCDS(const std::string& sname, TXDS& fcds) {
    if (!fcds.buffered() || !fcds.CDS)
        throw Exception("GetFontCDS needs a buffered dataset, and \"" + fcds.Name() + "\" is not one");
    fcds.close();
    fcds.CDS->SetSql("select compname,compcaption,comphint,fontname,fontsize from kvlanguage where " +
                     AnyCase("sname", sname) + " and " + AnyCase("dispname", gf().Applanguage));
    fcds.open();
}

std::string TKvProvider::FindPrintSourceFormat(const std::string& strans, const std::string& formname, bool OnlyPDF) {
    const std::string L = gf().SQLLower;
    std::string sql;
    if (OnlyPDF) {
        sql = "select distinct caption from pdfprops where " + L + "(transid) =" + L + "(:transid) and " + L +
              "(caption)=" + L + "(:caption) order by caption";
    } else {
        const std::string names = GetQuotedFileNames(LowerCase(formname));
        // No form asked for: nothing can be found.
        if (names.empty()) return "";
        // Report templates live in vavizoradorod; a project that also keeps them under their
        // older name, as a table or view of its own, is read there as well.
        const std::string where = " where " + L + "(caption) in (" + names + ")";
        sql = "select caption from vavizoradorod" + where;
        if (HasRelation("velmarreports")) sql += " union select caption from velmarreports" + where;
        sql += " order by caption";
    }
    std::unique_ptr<TXDS> ds = dbm->GetXDS();
    ds->Setbuffered(true);
    ds->CDS->SetSql(sql);
    if (OnlyPDF) {
        ds->CDS->SetParam(ds->CDS->ParamIndex("transid"), db::Value::Text(strans));
        ds->CDS->SetParam(ds->CDS->ParamIndex("caption"), db::Value::Text(formname));
    }
    ds->open();
    const bool found = !ds->eof();
    ds->close();
    if (!found) return "";
    return OnlyPDF ? "pdf" : "kvfast";
}

bool TKvProvider::HasRelation(const std::string& name) {
    const std::string sql = RelationQuery(Kind());
    if (sql.empty()) return false;
    std::unique_ptr<TXDS> ds = BoundStatement(sql, {{"relation", db::Value::Text(LowerCase(name))}});
    ds->open();
    const bool found = !ds->isempty();
    ds->close();
    return found;
}

TXmlDocument TKvProvider::GetAllWorkFlowTStructs() {
    const std::string L = gf().SQLLower;
    const std::string order = " order by " + L + "(caption)";
    if (gf().HasDefaultRole())
        return NamedList("select name,caption,workflow from tstructs where blobno=1 and " + L + "(workflow) = 't'" +
                             order,
                         false);
    return NamedList("select name,caption from tstructs where blobno=1 and " + L + "(workflow)='t' and name in " +
                         GrantedTo("t", RoleList()) + order,
                     false);
}

}  // namespace kv
