// src/structstore/uKvProvider_access.cpp
//
// What a user's roles reach. "kvuseraccess" grants a role (rname) a structure (sname)
// of a kind (stype: "t" tstructs, "i" iviews, "l" lviews, "p" pages) and keeps in its
// "props" pieces an access document that restricts the role inside the structure.
//
//   userroles ──RoleList──▶ inuserroles ('a','b'), built once per session
//   CheckStructureAccess ──granted?──▶ no document
//                        ──per role: props──▶ <root><tK>role's document</tK></root>
//                           tstructs, pages: later roles merged into the first
//                           iviews, lviews: one child per role ──MergeListAccess──▶ one list
//
// Roles and names reach SQL as literals of the session's kind; the access document is
// read with its three keys bound.
#include <algorithm>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Stream.h"
#include "platform/rtl/Text.h"
#include "structstore/uKvProvider.h"

namespace kv {

namespace {

std::string XmlText(const pugi::xml_node& node) {
    struct Writer : pugi::xml_writer {
        std::string out;
        void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
    } writer;
    node.print(writer, "", pugi::format_raw | pugi::format_no_declaration);
    return writer.out;
}

pugi::xml_node FirstElement(const pugi::xml_node& node) {
    return node.find_child([](const pugi::xml_node& n) { return n.type() == pugi::node_element; });
}

bool IsListKind(const std::string& letter) { return letter == "i" || letter == "l"; }

}  // namespace

// ---- Roles

std::vector<std::string> TKvProvider::CommaItems(const std::string& text) {
    std::vector<std::string> items;
    for (std::size_t start = 0;;) {
        const std::size_t comma = text.find(',', start);
        items.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return items;
        start = comma + 1;
    }
}

std::vector<std::string> TKvProvider::RoleNames() const {
    std::vector<std::string> roles;
    for (int i = 1;; ++i) {
        std::string role = gf().GetNthString(gf().userroles, i, ',');
        if (role.empty()) return roles;
        roles.push_back(std::move(role));
    }
}

const std::string& TKvProvider::RoleList() {
    if (gf().inuserroles.empty()) {
        // A user without roles gets the list "NULL", which no role name equals: the
        // queries stay valid and grant nothing.
        const std::vector<std::string> roles = RoleNames();
        gf().inuserroles = roles.empty() ? "NULL" : QuotedList(roles);
    }
    return gf().inuserroles;
}

std::string TKvProvider::KindLetter(const std::string& sname) {
    const std::string table = LowerCase(sname);
    if (table == "tstructs") return "t";
    if (table == "iviews") return "i";
    if (table == "lviews") return "l";
    return "p";
}

std::string TKvProvider::Substr() const { return Kind() == "ms sql" ? "substring" : "substr"; }

// Names are compared whole: a short name inside a longer one is a name of its own.
void TKvProvider::AddOnce(std::vector<std::string>& names, const std::string& name) {
    for (const std::string& known : names)
        if (known == name) return;
    names.push_back(name);
}

std::string TKvProvider::QuotedList(const std::vector<std::string>& names) const {
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "" : ",") + Quoted(name);
    return list;
}

TXmlDocument TKvProvider::NamedList(const std::string& sql, bool withName) {
    auto doc = std::make_unique<pugi::xml_document>();
    pugi::xml_node root = doc->append_child("root");
    x->close();
    x->SetSqlText(sql);
    x->open();
    for (; !x->eof(); x->next()) {
        const std::string name = x->fieldbyname("name")->value;
        const std::string caption = x->fieldbyname("caption")->value;
        AddNamedChild(root, name, "The definition name").text().set((withName ? caption + "(" + name + ")" : caption).c_str());
    }
    x->close();
    return doc;
}

// ---- Access check

TXmlDocument TKvProvider::CheckStructureAccess(const std::string& sname, const std::string& name) {
    RequireName(sname);
    const std::string& roles = RoleList();
    const std::string letter = KindLetter(sname);
    const std::string L = gf().SQLLower;
    x->close();
    x->SetSqlText("select name from " + sname + " where blobno=1 and name in (SELECT SNAME FROM KVUSERACCESS WHERE RNAME IN (" +
                  roles + ") and " + AnyCase("sname", name) + " and stype = " + Quoted(letter) + " )");
    x->open();
    const bool granted = !x->eof();
    x->close();
    if (!granted) return nullptr;

    auto result = std::make_unique<pugi::xml_document>();
    pugi::xml_node root = result->append_child("root");
    std::unique_ptr<TXDS> ds = dbm->GetXDS();
    ds->Setbuffered(true);
    const std::vector<std::string> names = RoleNames();
    for (std::size_t k = 0; k < names.size(); ++k) {
        const std::string role = LowerCase(names[k]);
        if (letter != "p") {
            ds->close();
            ds->CDS->SetSql("select Props from kvuseraccess where " + AnyCase("rname", role) + " and " +
                            AnyCase("sname", name) + " and stype = " + Quoted(letter));
            ds->open();
            const bool listed = !ds->eof();
            ds->close();
            if (!listed) continue;
        }
        TStringStream stored;
        dbm->ReadMemo("props", "kvuseraccess",
                      L + "(rname)= :rname and " + L + "(sname)= :sname and stype = :stype",
                      std::vector<std::string>{role, LowerCase(name), letter}, "ccc", stored);
        const std::string text = Trim(stored.DataString());
        Trace("Reading data from stream");
        Trace(text);
        if (text.empty() || text == "<root></root>") continue;
        pugi::xml_document access;
        const pugi::xml_node R = ParsedAccess(text, names[k], name, access);
        Trace("Result XML :" + XmlText(root));
        const bool first = !FirstElement(root);
        if (first) Trace("accxml :" + XmlText(R));
        if (first || IsListKind(letter))
            root.append_child(("t" + std::to_string(k + 1)).c_str()).append_copy(R);
        else
            MergeRestrictions(FirstElement(FirstElement(root)), R);
    }
    if (IsListKind(letter)) result = MergeListAccess(*result);
    Trace("CheckStructureAccess completed2");
    return result;
}

pugi::xml_node TKvProvider::ParsedAccess(const std::string& text, const std::string& role, const std::string& name,
                                         pugi::xml_document& doc) {
    const pugi::xml_parse_result parsed = doc.load_buffer(text.data(), text.size(), pugi::parse_default,
                                                          pugi::encoding_utf8);
    if (!parsed)
        throw Exception("The access document of the role \"" + role + "\" for \"" + name +
                        "\" is not a well-formed document: " + parsed.description());
    return doc.document_element();
}

// A restriction survives only when every contributing role has it, and becomes the
// milder "d" (disabled) when any of them disables rather than hides.
void TKvProvider::MergeRestrictions(pugi::xml_node merged, const pugi::xml_node& role) {
    if (std::string(role.attribute("r").value()) == "n") SetAttr(merged, "r", "n");
    pugi::xml_node kept = FirstElement(merged);
    const pugi::xml_node roleItems = FirstElement(role);
    if (!kept || !roleItems) return;
    for (pugi::xml_node item = kept.last_child(); item;) {
        const pugi::xml_node previous = item.previous_sibling();
        const pugi::xml_node same = roleItems.child(item.name());
        if (!same)
            kept.remove_child(item);
        else if (std::string(same.attribute("a").value()) == "d")
            SetAttr(item, "a", "d");
        item = previous;
    }
}

// The lists of the first role that has any, each later role adding the first item of each
// of its lists, with "h" (hidden) winning. A first role without lists leaves the next one
// to provide them, so no role's restrictions are lost.
TXmlDocument TKvProvider::MergeListAccess(const pugi::xml_document& access) {
    auto merged = std::make_unique<pugi::xml_document>();
    pugi::xml_node root = merged->append_child("root");
    for (pugi::xml_node role = FirstElement(access.document_element()); role; role = role.next_sibling()) {
        const pugi::xml_node R = FirstElement(role);
        pugi::xml_node F = FirstElement(root);
        if (!F) {
            for (pugi::xml_node list = R.first_child(); list; list = list.next_sibling()) root.append_copy(list);
            continue;
        }
        for (pugi::xml_node G = FirstElement(R); G; G = G.next_sibling()) {
            const pugi::xml_node H = FirstElement(G);
            if (!H) continue;
            const pugi::xml_node existing = F.child(H.name());
            if (!existing)
                F.append_copy(H);
            else if (std::string(H.attribute("a").value()) == "h")
                SetAttr(existing, "a", "h");
        }
    }
    return merged;
}

}  // namespace kv
