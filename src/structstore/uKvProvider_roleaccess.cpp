// src/structstore/uKvProvider_roleaccess.cpp
//
// The trees an administration client edits a role's access in, and the saved choice.
//
//   GetAllStructures / kvpages ──LoadItems──▶ group element, one element per structure
//   kvuseraccess rows of the role ──LoadAccess──▶ "checked" on groups and items
//   the client's choice ──AddRoles──▶ rows of each role deleted, added or rewritten
//   tstruct definition ──LoadTstructDetails──▶ dcs / fields / tcfld / buttons
//   the role's stored document ──LoadAccControl──▶ view and transaction control applied
//
// Each role of a choice is saved in a transaction of its own, so a role either has its
// whole new choice or keeps its old one.
#include "platform/rtl/Exception.h"
#include "platform/rtl/Stream.h"
#include "platform/rtl/Text.h"
#include "structstore/uKvProvider.h"

namespace kv {

namespace {

// The default role starts with its items ticked, another role with them unticked; LoadAccess then
// ticks what the role's rows name.
const char* CheckedFor(const std::string& role) { return role == "default" ? "true" : "false"; }

// An item is a group heading when its own text, in any case, is one of the three group names; the
// element's name plays no part. IsItemSelected and SaveRoleChoice both skip such elements, so a
// heading is not saved as a structure.
bool IsGroupText(const pugi::xml_node& item) {
    const std::string text = LowerCase(item.text().get());
    return text == "tstructs" || text == "iviews" || text == "pages";
}

// Turns an stype letter into the name of the group element. An unknown letter gives "", which
// matches no child, so the attribute writes that follow fall on an empty node and change nothing.
const char* GroupOf(const std::string& kind) {
    if (kind == "t") return "Tstructs";
    if (kind == "p") return "Pages";
    if (kind == "i") return "Iviews";
    return "";
}

}  // namespace

// ---- Trees of structures

void TKvProvider::LoadItems(pugi::xml_node mNode, const std::string& sName, const std::string& sRole) {
    // For another role the group gets no "checked" here, whereas each item below gets an explicit
    // "true" or "false".
    if (sRole == "default") SetAttr(mNode, "checked", "true");
    // Pages nest under one another and come from kvpages; the other kinds are flat lists that
    // GetAllStructures supplies.
    if (sName == "pages") {
        LoadPageItems(mNode, sRole);
        return;
    }
    const TXmlDocument list = GetAllStructures(sName);
    // Each structure becomes a direct child of the group under its own element name, its text
    // turned into the "cap" attribute. LoadAccess relies on this flat shape when it looks items up
    // with child().
    for (pugi::xml_node s = list->document_element().first_child(); s; s = s.next_sibling()) {
        pugi::xml_node item = mNode.append_child(s.name());
        SetAttr(item, "checked", CheckedFor(sRole));
        SetAttr(item, "cap", s.text().get());
    }
}

// A page whose parent is not in the tree yet has no place: it is traced and left out.
void TKvProvider::LoadPageItems(pugi::xml_node mNode, const std::string& sRole) {
    x->close();
    // The order matters: a page is hung under a parent already in the tree, so parents have to
    // arrive before their children. A page's definition may be stored in several rows, and
    // blobno=1 takes the first of them, so the page is listed once.
    x->SetSqlText("select name,caption,type,visible,img,parent,levelno,pagetype from kvpages where blobno=1 and "
                  "name <> 'inbox' order by ordno ,levelno ");
    x->open();
    for (; !x->eof(); x->next()) {
        const std::string name = x->fieldbyname("name")->value, parent = x->fieldbyname("parent")->value;
        pugi::xml_node under = mNode;
        // Level 0 goes directly under the group, and so does a level that is empty or no number,
        // since StrToIntDef then gives 0. A levelno of "2" has its parent searched through the
        // whole tree built so far.
        if (StrToIntDef(Trim(x->fieldbyname("levelno")->value), 0) != 0) under = FindTreeNode(mNode.first_child(), parent);
        if (!under) {
            Trace("page " + name + " left out: its parent " + parent + " is not in the tree");
            continue;
        }
        pugi::xml_node page = AddNamedChild(under, name, "The page name");
        if (x->fieldbyname("type")->value == "h") SetAttr(page, "type", "parent");
        SetAttr(page, "parent", parent);
        SetAttr(page, "checked", CheckedFor(sRole));
        SetAttr(page, "cap", x->fieldbyname("caption")->value);
        SetAttr(page, "sname", x->fieldbyname("pagetype")->value);
    }
    x->close();
}

// Searches in document order: a sibling, then all that lies beneath it, then the next sibling. The
// name must match exactly. The answer is an empty node when nothing matches, also when start is
// empty because the group has no items yet.
pugi::xml_node TKvProvider::FindTreeNode(pugi::xml_node start, const std::string& name) {
    for (pugi::xml_node s = start; s; s = s.next_sibling()) {
        if (s.type() != pugi::node_element) continue;
        if (name == s.name()) return s;
        // find_node visits the descendants but not the node it is called on, which is why s itself
        // is compared first.
        const pugi::xml_node inside =
            s.find_node([&](const pugi::xml_node& n) { return n.type() == pugi::node_element && name == n.name(); });
        if (inside) return inside;
    }
    return pugi::xml_node();
}

// Works on a tree LoadItems has filled: it finds items by name and adds none.
void TKvProvider::LoadAccess(pugi::xml_node mNode, const std::string& sRole) {
    Trace("Executing LoadAccess");
    x->close();
    // Sorting by stype keeps the rows of one kind together, so the loop below looks up each group
    // once.
    x->SetSqlText("select sname,stype from kvuseraccess where rname = " + Quoted(sRole) + " order by stype");
    x->open();
    if (x->eof())
        for (const char* group : {"Tstructs", "Iviews", "Pages"}) SetAttr(mNode.child(group), "checked", "false");
    std::string previous;
    pugi::xml_node group;
    for (; !x->eof(); x->next()) {
        const std::string kind = x->fieldbyname("stype")->value, name = x->fieldbyname("sname")->value;
        // An "l" row belongs to the list view of a tstruct and has no item of its own in the tree.
        if (kind == "l") continue;
        // With rows of the kinds i, i, p, t the group changes three times: to Iviews, Pages and
        // Tstructs. One row of a kind is enough to tick its group.
        if (kind != previous) {
            group = mNode.child(GroupOf(kind));
            SetAttr(group, "checked", "true");
            previous = kind;
        }
        // Pages may sit at any depth, the other kinds directly under their group. A row whose
        // structure is not in the tree yields an empty node, and SetAttr on that does nothing.
        const pugi::xml_node item = kind == "p" ? FindTreeNode(group.first_child(), name) : group.child(name.c_str());
        SetAttr(item, "checked", "true");
    }
    x->close();
}

// ---- Saving a choice

std::string TKvProvider::ChoiceKind(pugi::xml_node item) {
    // The kind is read from the "parent" attribute: "Iviews" gives "i", while a page carries the
    // name of its parent page there, so "Reports" gives "p". A missing or empty parent also means
    // a page.
    const std::string group = LowerCase(item.attribute("parent").value());
    if (group == "tstructs") return "t";
    if (group == "iviews") return "i";
    return "p";
}

// The caller passes name already in lower case; only the item's side is lowered here. The kind has
// to match too, so a tstruct and an iview of the same name are told apart.
bool TKvProvider::IsItemSelected(pugi::xml_node enode, const std::string& name, const std::string& kind) {
    for (pugi::xml_node item = enode.first_child(); item; item = item.next_sibling())
        if (item.type() == pugi::node_element && !IsGroupText(item) && LowerCase(item.name()) == name &&
            ChoiceKind(item) == kind)
            return true;
    return false;
}

// A role that fails does not stop the ones after it, and the answer is the first failure's
// message. For "a,b,c" with b failing, a and c are saved and b's message comes back.
std::string TKvProvider::AddRoles(pugi::xml_node enode) {
    const std::string roles = enode.attribute("role").value(), act = enode.attribute("act").value();
    std::string outcome = "success";
    for (const std::string& role : CommaItems(roles)) {
        const std::string failure = SaveRoleChoice(enode, role, act);
        if (!failure.empty() && outcome == "success") outcome = failure;
    }
    return outcome;
}

// The rows of one structure of a role, the role named in any case: the filter its rows are
// selected by, so that a row deselected under "clerk" is deleted also when it was saved as "Clerk".
std::string TKvProvider::RoleRowFilter(const std::string& role, const std::string& sname,
                                       const std::string& kind) const {
    // Only the role is matched in any case; sname and stype are compared as handed in, so the
    // caller passes the name as read from the row or as written in the choice.
    return gf().SQLLower + "(rname) =" + Quoted(LowerCase(role)) + " and sname =" + Quoted(sname) +
           " and stype = " + Quoted(kind);
}

// Empty when the role's choice is saved, else the error's message.
std::string TKvProvider::SaveRoleChoice(pugi::xml_node enode, const std::string& role, const std::string& act) {
    const std::string L = gf().SQLLower;
    try {
        AllOrNothing([&] {
            Trace("Deleting Roles");
            x->close();
            x->SetSqlText("select rname,sname,stype from kvuseraccess where " + L + "(rname) = " +
                          Quoted(LowerCase(role)));
            x->open();
            // The rows are copied out and x is closed before the first delete, so the loop does
            // not walk a result it is changing.
            std::vector<std::pair<std::string, std::string>> rows;
            for (; !x->eof(); x->next()) {
                std::string sname = x->fieldbyname("sname")->value;  // one field at a time: a read reuses its field
                rows.emplace_back(std::move(sname), x->fieldbyname("stype")->value);
            }
            x->close();
            for (const auto& [sname, stype] : rows) {
                // A row still selected is kept, not deleted and added again, because it also holds
                // "props", the access document StoredAccess reads. An "l" row is passed over here
                // since it goes together with its "t" row.
                if (stype == "l" || IsItemSelected(enode, LowerCase(sname), stype)) continue;
                Trace("deleting record sname = " + sname + " stype=" + stype);
                // Deselecting the tstruct "invoice" deletes its "t" row and the "l" row of the
                // same name; a deselected iview or page loses just its own row.
                for (const std::string& kind : stype == "t" ? std::vector<std::string>{"t", "l"}
                                                            : std::vector<std::string>{stype}) {
                    const std::string filter = RoleRowFilter(role, sname, kind);
                    Trace("Where contition : " + filter);
                    q->DeleteRecord("kvuseraccess", filter);
                }
            }
            Trace("Adding Roles");
            // Taken once, so that all rows written for this role carry the same time.
            const std::string now = gf().ConvertToDBDateTime(Kind(), dbm->GetServerDateTime());
            for (pugi::xml_node item = enode.first_child(); item; item = item.next_sibling()) {
                // The same elements are skipped as in IsItemSelected. Both passes must agree on
                // what an item is, or a row could be kept by one and ignored by the other.
                if (item.type() != pugi::node_element || IsGroupText(item)) continue;
                const std::string sname = item.name(), kind = ChoiceKind(item);
                // Because the role matches in any case, a choice for "clerk" meets a row saved as
                // "Clerk" instead of standing beside it as a second one.
                const std::string filter = RoleRowFilter(role, sname, kind);
                Trace("Where contition : " + filter);
                q->close();
                q->ClearEdit();
                q->Submit("rname", role, "c");
                q->Submit("sname", sname, "c");
                q->Submit("stype", kind, "c");
                q->Submit("actflag", act, "c");
                q->Submit("updatedon", now, "c");
                q->AddOrEdit("kvuseraccess", filter);
                q->close();
            }
        });
        return "";
    } catch (const Exception& e) {
        // The failure may have come while x was still open on the role's rows. The message is
        // returned rather than thrown, so that AddRoles can go on with the next role.
        x->close();
        Trace("Error Message : " + e.Message());
        return e.Message();
    }
}

// ---- Details of one structure

void TKvProvider::LoadTstructDetails(pugi::xml_node enode, const std::string& transid) {
    Trace("Loading Tstruct Details");
    const TXmlDocument form = GetStructure("tstructs", transid, "", "");
    const pugi::xml_node definition = form->document_element();
    // A definition that is not stored comes back as an empty root, which passes this test and
    // simply gives the loop nothing to do.
    if (!definition) return;
    // The caller has to supply these elements in enode. Where one is missing, its appends go to an
    // empty node and are lost without an error.
    pugi::xml_node dcs = enode.child("dcs"), fields = enode.child("fields"), tcfld = enode.child("tcfld");
    // grid holds the state of the latest dc and applies to the fields after it, so the result
    // depends on the definition listing each dc before its fields.
    bool listView = false, grid = false;
    for (pugi::xml_node part = definition.first_child(); part; part = part.next_sibling()) {
        const std::string cat = part.attribute("cat").value();
        if (cat == "tstruct") listView = LowerCase(part.child("a20").text().get()) == "true";
        if (cat != "dc" && cat != "field") continue;
        pugi::xml_node item = (cat == "dc" ? dcs : fields).append_child(part.name());
        SetAttr(item, "cap", part.child("a2").text().get());
        SetAttr(item, "view", "true");
        SetAttr(item, "enable", "true");
        // Take a dc with a6 "False" and field f1, then a dc with a6 "True" and field f2: both
        // fields are listed in "fields", but only f1 in "tcfld". The text must be exactly "True",
        // unlike a20 above, which counts in any case.
        if (cat == "dc") grid = std::string(part.child("a6").text().get()) == "True";
        if (cat == "field" && !grid) tcfld.append_child(part.name());
    }
    if (const pugi::xml_node comps = definition.child("comps")) LoadButtons(comps, enode.child("buttons"));
    if (listView) LoadListViewButtons(enode, transid);
}

// This GetStructure overload looks for the user's own list view, then for the one saved for "all".
// When it finds a row it also replaces GetStructName and GetStructCaption. Without a stored view
// there is no "comps" and no button is added.
void TKvProvider::LoadListViewButtons(pugi::xml_node enode, const std::string& name) {
    Trace("Loading ListView buttons");
    const TXmlDocument view = GetStructure("lviews", name, "", "", gf().username);
    if (const pugi::xml_node comps = view->document_element().child("comps"))
        LoadButtons(comps, enode.child("listviewbuttons"));
}

// Role and name are lowered on both sides of the comparison, the kind is taken as it is. The three
// values go over separately, with one "c" in the type string for each, so a comma in a name does
// no harm.
std::string TKvProvider::StoredAccess(const std::string& role, const std::string& name, const std::string& kind) {
    const std::string L = gf().SQLLower;
    TStringStream stored;
    dbm->ReadMemo("props", "kvuseraccess", L + "(rname)= :rname and " + L + "(sname)= :sname and stype = :stype",
                  std::vector<std::string>{LowerCase(role), LowerCase(name), kind}, "ccc", stored);
    const std::string text = Trim(stored.DataString());
    Trace(text);
    return text;
}

// A role without a stored list-view document keeps the list-view buttons as loaded.
void TKvProvider::LoadAccControl(pugi::xml_node enode, const std::string& sName, const std::string& sRole,
                                 const std::string& sType, bool lview) {
    // The default role is not restricted, so its tree stays as loaded and no document is read.
    if (LowerCase(sRole) == "default") return;
    Trace("Loading Access Control");
    const std::string text = StoredAccess(sRole, sName, sType);
    if (text.empty()) return;
    // The nodes taken from the parsed text belong to this document, so it has to live until the
    // controls below have been applied.
    pugi::xml_document access;
    const pugi::xml_node root = ParsedAccess(text, sRole, sName, access);
    if (const pugi::xml_node vc = root.child("vc")) LoadViewControl(vc, enode, "t");
    // View control applies to each kind of structure; transaction control and the list view exist
    // for tstructs alone.
    if (sType != "t") return;
    if (const pugi::xml_node tc = root.child("tc")) LoadTransControl(tc, enode);
    if (!lview) return;
    const std::string listText = StoredAccess(sRole, sName, "l");
    if (listText.empty()) return;
    pugi::xml_document listAccess;
    if (const pugi::xml_node vc = ParsedAccess(listText, sRole, sName, listAccess).child("vc")) LoadViewControl(vc, enode, "l");
}

}  // namespace kv
