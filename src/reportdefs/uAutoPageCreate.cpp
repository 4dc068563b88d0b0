// Menu pages: the page document with its container, the kvpages row and its columns,
// the access rows of the user's roles, the page details, and the container counter.
#include "reportdefs/uAutoPageCreate.h"

#include <filesystem>
#include <system_error>

#include "platform/rtl/Exception.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/NameRule.h"
#include "platform/rtl/Text.h"
#include "platform/xml/XmlNodes.h"
#include "reportdefs/uDefinitionUnit.h"
#include "reportdefs/uUserAccess.h"
#include "session/uDBManager.h"
#include "session/uDoDebug.h"
#include "session/uGeneralFunctions.h"
#include "structstore/uKvProvider.h"

namespace kv {

namespace {

const char kPageSavepoint[] = "kv_menu_page";
// The key of the advisory lock that serialises order numbers on PostgreSQL (the bytes
// of "kvpage").
const char kOrderLockKey[] = "118156435744613";

void Set(pugi::xml_node node, const char* attribute, const std::string& value) {
    AttributeOrNew(node, attribute).set_value(value.c_str());
}

// Takes the first child of that name or appends one, and reports through `appended` which of the
// two happened, so that a caller can give defaults to a new node alone.
pugi::xml_node ChildOrAppended(pugi::xml_node parent, const std::string& name, bool& appended) {
    pugi::xml_node child = parent.child(name.c_str());
    appended = !child;
    return appended ? parent.append_child(name.c_str()) : child;
}

bool HasRow(const pugi::xml_document& result) { return bool(result.document_element().child("data").child("row")); }

}  // namespace

// The root has to exist from the start, because the container code and the root attributes in
// SavePage are written to document_element() without a check.
TAutoPageCreate::TAutoPageCreate() { pxml.load_string("<root></root>"); }

TGeneralFunctions& TAutoPageCreate::gf() const { return *Kvp->dbm->gf; }

// Lower-cased so that the comparisons in NextOrderNumber hold however the connection spells its
// kind.
std::string TAutoPageCreate::Kind() const { return LowerCase(Kvp->dbm->Connection->DbType); }

// Statements here are joined from text, so a value has to pass through this call first; otherwise
// the quote in a caption such as Men's would end the literal early.
std::string TAutoPageCreate::Q(const std::string& value) const {
    return gf().SqlTextLiteral(Kvp->dbm->Connection->DbType, value);
}

void TAutoPageCreate::SavePageXML() { SavePage(TPageUse::User); }

void TAutoPageCreate::CreateDefaultPageForFormStore() { SavePage(TPageUse::FormStore); }

// The order of steps matters. The number and the caption are looked up before this save writes its
// own row, the access rows are renewed before SetStructure, and the updates of kvpages follow it
// because they need a row to change. An exception from a step leaves the lambda, which lets the
// unit undo the earlier ones.
void TAutoPageCreate::SavePage(TPageUse use) {
    const bool forUser = use == TPageUse::User;
    RunAsOneUnit(*Kvp->dbm, kPageSavepoint, [&] {
        const std::string ordno = NextOrderNumber();
        const bool captionTaken = CaptionTaken();
        TPage page = AddObjectContainer(use);
        // Only a FormStore save can get an empty page, since a User save treats any kind but
        // "tstruct" as a report. Returning here ends the unit normally, with nothing written.
        if (page.name.empty()) {
            gf().DoDebug().Msg("No default page for the kind \"" + stype + "\"");
            return;
        }
        // With order number 42, a caption "Sales" that is already in use becomes "Sales_42".
        page.caption = captionTaken ? caption + "_" + ordno : caption;
        if (forUser) {
            pname = page.name;
            // Has to come before SetStructure: it starts with RemoveUserAccess, which also deletes
            // the kvpages row of pname and would take a freshly stored page with it.
            SavetoUserAccess();
        }
        pugi::xml_node root = pxml.document_element();
        Set(root, "visible", "T");
        Set(root, "type", "p");
        Set(root, "defpage", "T");
        const bool withParent = forUser && !ParentName.empty();
        if (withParent) Set(root, "parent", ParentName);
        Kvp->SetStructure("kvpages", page.name, page.caption, pxml, false);
        SetPageType();
        // A page under a parent keeps the place the menu gives it.
        if (withParent)
            Kvp->ExecSQL("update kvpages set visible = " + Q("T") + ", type = " + Q("p") + ", parent =" +
                             Q(ParentName) + " where name = " + Q(page.name),
                         "", "", false);
        else
            Kvp->ExecSQL("update kvpages set ordno =  " + Q(ordno) + ", visible = " + Q("T") + ", type = " + Q("p") +
                             " where name = " + Q(page.name),
                         "", "", false);
        StoreEmptyPageOrder();
        if (forUser) CopyLocalNumToApp();
        AddPageDetail(page);
    });
}

std::string TAutoPageCreate::NextOrderNumber() {
    // The lock lasts until the transaction ends, so a second save waits until the first
    // one's page row is committed and then counts it. PostgreSQL refuses FOR UPDATE
    // with max(); on MariaDB it locks every row read, and the row being written.
    const std::string kind = Kind();
    if (kind == "postgre")
        Kvp->ExecSQL(std::string("select pg_advisory_xact_lock(") + kOrderLockKey + ")", "", "", false);
    const std::string forUpdate = kind == "mysql" || kind == "mariadb" ? " for update" : "";
    const TXmlDocument result = Kvp->ExecSQL("select max(ordno) + 1 as ordno from kvpages" + forUpdate, "", "", true);
    const std::string ordno = result->document_element().child("data").child("row").child("ordno").text().get();
    // max() over an empty table is null, and so is null + 1, which arrives as empty text: the
    // first page gets 1. With 41 as the highest number the next page gets 42.
    return ordno.empty() ? "1" : ordno;
}

// The comparison is made by the database, so its collation decides whether captions that differ
// only in case count as equal.
bool TAutoPageCreate::CaptionTaken() {
    return HasRow(*Kvp->ExecSQL("select name from kvpages where caption=" + Q(caption), "", "", true));
}

// For the name "ord", a form gives page "PageTsord", object node "tstruct__ord" and letter "t"; a
// report gives "PageIvord", "view__ord" and "i". The caption stays blank here and is filled in by
// SavePage; the letter ends up in the page's detail row.
TAutoPageCreate::TPage TAutoPageCreate::AddObjectContainer(TPageUse use) {
    if (stype == "tstruct") {
        AddContainer("tstruct__" + name, "tstruct", "transid");
        return {"PageTs" + name, "", "t"};
    }
    if (use == TPageUse::User || stype == "iview") {
        AddContainer("view__" + name, "iview", "name");
        return {"PageIv" + name, "", "i"};
    }
    return {};
}

void TAutoPageCreate::AddContainer(const std::string& object, const char* cat, const char* key) {
    // The document library would write the name as given and leave a page that no
    // one can read back.
    if (!IsXmlName(object))
        throw Exception("The page of \"" + name + "\" cannot be made: \"" + object + "\" is no valid XML element name");
    // Numbered only after the name check, so a refused name uses up no container number.
    const std::string container = "Container" + std::to_string(NextLocalNum());
    const pugi::xml_node root = pxml.document_element();
    bool isNew = false;
    pugi::xml_node box = ChildOrAppended(root, container, isNew);
    // A box already in the document keeps its own paged and align values; the attributes after
    // this block are written in both cases.
    if (isNew) {
        Set(box, "paged", "False");
        Set(box, "align", "Client");
        gf().IcompChanged = true;
    }
    Set(box, "cat", "cntr");
    Set(box, "parent", "ClientPanel");
    Set(box, "defpage", "T");
    Set(box, "tlhw", "0,0,0,0");
    // Ties the container to the object it shows. SetPageType later reads this value back to work
    // out the page type, so the "kind__name" form must stay the same in both places.
    Set(box, "st", object);
    pugi::xml_node shown = ChildOrAppended(root, object, isNew);
    Set(shown, "cat", cat);
    Set(shown, key, name);
    Set(shown, "parent", container);
    Set(shown, "align", "Client");
}

// A missing LocalNum counts as 0, so the first container is Container1; a stored 9 gives
// Container10. The new value goes back into GlobalProps at once, so the next call continues from
// it.
int TAutoPageCreate::NextLocalNum() {
    pugi::xml_node props = gf().GlobalProps;
    if (!props) throw Exception("The application properties are not loaded: the page's container cannot be numbered");
    pugi::xml_attribute local = props.attribute("LocalNum");
    if (!local) (local = props.append_attribute("LocalNum")).set_value("0");
    const int next = StrToInt(local.value()) + 1;
    local.set_value(std::to_string(next).c_str());
    return next;
}

// Derives the type from the containers' st values. A single "tstruct__ord" gives "tord"; a single
// "view__ord" gives "iord", or "nord" when InteractiveFlag is set. Two or more containers give
// "stem" whatever they show, and none at all gives an empty type.
void TAutoPageCreate::SetPageType() {
    const pugi::xml_node root = pxml.document_element();
    std::string st, objname;
    int containers = 0;
    // st and objname keep the values of the last container seen, which is enough because they are
    // used only when there is at most one.
    for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
        if (LowerCase(child.attribute("cat").value()) != "cntr") continue;
        st = child.attribute("st").value();
        const std::size_t split = st.find("__");
        // The split is at the first "__", so an object name may contain the mark itself:
        // "view__a__b" gives "a__b".
        objname = split == std::string::npos ? "" : Trim(st.substr(split + 2));
        ++containers;
    }
    std::string type;
    if (containers >= 2) {
        type = "stem";
    } else {
        const std::size_t split = st.find("__");
        const std::string prefix = split == std::string::npos ? "" : st.substr(0, split);
        if (prefix == "tstruct") type = "t" + objname;
        else if (prefix == "view") type = (InteractiveFlag ? "n" : "i") + objname;
        else if (prefix == "tree") type = "r" + objname;
        else type = objname;
    }
    Kvp->ExecSQL("update kvpages set pagetype=" + Q(type) + " where name = " + Q(root.attribute("name").value()), "",
                 "", false);
}

// Clearing first keeps a repeated save from piling up a second set of role rows. Both steps work
// on pname, which SavePage sets just before.
void TAutoPageCreate::SavetoUserAccess() {
    RemoveUserAccess();
    InsertRoleAccessRows(*Kvp, "\\uAutoPageCreate\\SavetoUserAccess", pname, "p");
}

void TAutoPageCreate::RemoveUserAccess() {
    // The page row goes only after its access rows, so no role is left with access to
    // a page that is gone.
    const std::string where = "\\uAutoPageCreate\\RemoveUserAccess";
    if (FireAccessStatement(*Kvp, where, "delete from kvuseraccess where stype = 'p' and sname = " + Q(pname)))
        FireAccessStatement(*Kvp, where, "delete from kvpages where name = " + Q(pname));
}

void TAutoPageCreate::StoreEmptyPageOrder() {
    // The menu builds the page order again from an empty one, and must not find the old
    // one in its cache.
    const std::string cached = NamedPath(gf().StartPath)
                                   .Text("Structures\\")
                                   .Name("application", gf().AppName)
                                   .Text("\\pageorder.kvprops")
                                   .Path();
    // The error code form keeps a failed deletion from stopping the save, and a file that is not
    // there is no error. The deletion is outside the database transaction, so a later rollback
    // does not bring the file back.
    std::error_code ignored;
    std::filesystem::remove(cached, ignored);
    pugi::xml_document order;
    order.load_string("<root></root>");
    Kvp->SetStructure("kvprops", "pageorder", "pageorder", order, false);
}

// GlobalProps carries the running counter while AppXML is the document that gets stored, so the
// number is copied across before SetStructure. Raising here happens inside the unit, after the
// page row was written, and so undoes that row too.
void TAutoPageCreate::CopyLocalNumToApp() {
    const pugi::xml_node props = gf().AppXML.document_element().child("props");
    if (!props)
        throw Exception("The application properties \"app\" have no props element: the page's container number "
                        "cannot be kept, and the page is not stored");
    const std::string localNum = gf().GlobalProps.attribute("LocalNum").value();
    Set(props, "LocalNum", localNum);
    Kvp->SetStructure("kvprops", "app", "", gf().AppXML, false);
}

void TAutoPageCreate::AddPageDetail(const TPage& page) {
    // A detail row is identified by all three columns together: the page, the object it shows and
    // the kind letter, as in "PageTsord", "ord", "t".
    const std::string where =
        " where name = " + Q(page.name) + " and sname = " + Q(name) + " and stype = " + Q(page.letter);
    // A page saved again keeps its one detail row.
    if (HasRow(*Kvp->ExecSQL("select name from kvpagedetail" + where, "", "", true))) return;
    Kvp->ExecSQL("insert into kvpagedetail(name,sname,stype) values (" + Q(page.name) + "," + Q(name) + "," +
                     Q(page.letter) + ")",
                 "", "", false);
}

}  // namespace kv
