// Mail settings of a session and the application's mail properties, and stored
// files handed out by table, column and condition.
//
//   "app" of kvprops ──▶ LoadAppProps (AppXML, GlobalProps = its first element, mailprops = that
//                        element's "mail") ──▶ MailHost, MailPort (always), MailUserId, MailPassword
//                                              (only while both are empty)
//   action's "mailfrom", else kvusers.email of the user ──▶ MailFrom
//   GetAppProps ◀── props/mail ──▶ SetAppProps (row stamped, then "props" rewritten)
//   GetObject: row's "ftype" ──▶ pieces of the column ──▶ start path/<column>.<ftype>
#include <filesystem>

#include "platform/rtl/Exception.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Text.h"
#include "platform/xml/XmlNodes.h"
#include "structstore/uKvProvider.h"

namespace kv {

namespace {

const char* const kMailFields[] = {"host", "port", "userid", "password"};

// The properties as text for the trace, the mail password replaced.
std::string MaskedPropsText(const pugi::xml_document& props) {
    pugi::xml_document copy;
    copy.reset(props);
    pugi::xml_node password = FirstElement(copy.document_element()).child("mail").child("password");
    if (password && *password.text().get()) password.text().set("*****");
    return XmlText(copy.document_element());
}

}  // namespace

void TKvProvider::SetMailVars(pugi::xml_node node) {
    TGeneralFunctions& g = gf();
    const TXmlDocument app = GetStructure("kvprops", "app", "", "");
    g.LoadAppProps(*app);
    Trace("xml : " + MaskedPropsText(g.AppXML));
    if (g.mailprops) {
        g.MailHost = g.mailprops.child("host").text().get();
        g.MailPort = g.mailprops.child("port").text().get();
        if (g.MailUserId.empty() && g.MailPassword.empty()) {
            g.MailUserId = g.mailprops.child("userid").text().get();
            g.MailPassword = g.mailprops.child("password").text().get();
        }
    }
    Trace("Reading mail parameters");
    if (pugi::xml_node from = node.child("mailfrom")) {
        g.MailFrom = from.text().get();
    } else {
        x->close();
        x->SetSqlText("select email from kvusers where username = :u");
        x->AssignParam(0, g.username, "c");
        x->open();
        g.MailFrom = x->isempty() ? "" : x->fieldbyname("email")->value;
        x->close();
    }
    Trace("Mail from " + g.MailFrom);
}

TXmlDocument TKvProvider::GetAppProps() {
    Trace("Getting Application Properties");
    auto doc = std::make_unique<pugi::xml_document>();
    pugi::xml_node row = doc->append_child("root").append_child("row");
    row.append_attribute("caption") = "Mail Settings";
    const TXmlDocument app = GetStructure("kvprops", "app", "", "");
    if (pugi::xml_node mail = app->document_element().child("props").child("mail"))
        for (const char* name : kMailFields) row.append_child(name).text().set(mail.child(name).text().get());
    return doc;
}

std::string TKvProvider::SetAppProps(pugi::xml_node enode) {
    Trace("Saving Application Properties");
    const std::string condition = "name =" + Quoted("app");
    try {
        const TXmlDocument app = GetStructure("kvprops", "app", "", "");
        pugi::xml_node mail = ChildOrNew(ChildOrNew(app->document_element(), "props"), "mail");
        for (const char* name : kMailFields) ChildOrNew(mail, name).text().set(enode.child(name).text().get());

        x->close();
        x->ClearEdit();
        x->Submit("name", "app", "c");
        x->Submit("updatedon", gf().ConvertToDBDateTime(Kind(), dbm->GetServerDateTime()), "c");
        x->Submit("updusername", gf().username, "c");
        x->AddOrEdit("kvprops", condition);
        x->close();

        TStringStream text(XmlText(app->document_element()), TTextEncoding::Utf8);
        dbm->WriteMemo("props", "kvprops", condition, text, false);
        return "done";
    } catch (const Exception& e) {
        x->close();
        throw Exception(e.Message());
    }
}

std::string TKvProvider::GetObject(const std::string& sname, const std::string& fname, const std::string& where) {
    try {
        RequireName(sname);
        RequireName(fname);
        x->close();
        x->SetSqlText("select ftype from " + sname + " where " + where);
        x->open();
        if (x->isempty()) {
            x->close();
            return "";
        }
        const std::string ftype = x->fieldbyname("ftype")->value;
        x->close();
        RequireFileExtension(ftype);
        std::error_code ignored;  // a folder that cannot be made fails the read below, with its reason
        std::filesystem::create_directories(gf().StartPath, ignored);
        const std::string file = StartPathFile(fname + "." + ftype);
        dbm->ReadBlob(fname, sname, where, file);
        return "openfile," + file;
    } catch (const Exception& e) {
        x->close();
        return e.Message();
    }
}

}  // namespace kv
