// src/structstore/uKvProvider_accessdetails.cpp
//
// A role's access inside one form or list view, between its stored and its edited form.
//
//   stored document <root><vc>items</vc><tc>l1 l2 …</tc></root>   (props of "kvuseraccess")
//        │ LoadViewControl: "h" → view false, "d" → enable false
//        │ LoadTransControl: one "row" per condition under "tcexpr"
//        ▼
//   editing document: dcs / fields / buttons / listviewbuttons (view, enable), tcexpr rows
//        │ AddViewControlDetails, AddListViewControlDetails, AddTransControlDetails
//        ▼
//   stored form ──SaveAccessDetails──▶ row and props written together
//
// The row and its props are written in one transaction: a row left with empty props would
// read as access without any restriction.
#include "platform/rtl/Exception.h"
#include "platform/rtl/Stream.h"
#include "platform/rtl/Text.h"
#include "platform/xml/XmlNodes.h"
#include "structstore/uKvProvider.h"

namespace kv {

namespace {

// One operator in both spellings: the caption shown in editing rows and the code kept in the
// stored condition.
struct OperatorName {
    const char* caption;
    const char* code;
};

// TransOperatorText compares whole strings, so "Less Than" cannot catch "Less Than or Equal to"
// and the order of entries is free. No caption may equal a code, because one lookup serves both
// directions.
constexpr OperatorName kOperators[] = {
    {"Less Than or Equal to", "le"}, {"Greater Than or Equal to", "ge"}, {"Not Equal to", "ne"},
    {"Equal to", "eq"},              {"Less Than", "lt"},                {"Greater Than", "gt"},
    {"Between", "btw"},              {"Not Contains", "notin"},          {"Contains", "in"},
    {"Is Empty", "isempty"},
};

// What one access letter of a stored condition allows, as the "true"/"false" texts of an editing
// row. The remove text goes into the row's "delete" element.
struct AccessFlags {
    char letter;
    const char *view, *edit, *remove;
};

// Each letter adds one right to the one before it. AddTransControlDetails holds the reverse
// mapping, so a change here needs the same change there. The "d" here grants all three rights and
// is unrelated to the "d" (disable) of ApplyRestriction.
constexpr AccessFlags kAccessFlags[] = {
    {'n', "false", "false", "false"},
    {'v', "true", "false", "false"},
    {'e', "true", "true", "false"},
    {'d', "true", "true", "true"},
};

// A missing node or attribute reads as "", so callers can compare the result without a null check.
std::string Attr(const pugi::xml_node& node, const char* name) { return node.attribute(name).value(); }
std::string ChildText(const pugi::xml_node& node, const char* name) { return node.child(name).text().get(); }

void AddText(pugi::xml_node parent, const char* name, const std::string& text) {
    parent.append_child(name).text().set(text.c_str());
}

// An item's restriction: "h" hides, "d" disables, anything else changes nothing.
void ApplyRestriction(pugi::xml_node item, const std::string& action) {
    // A stored restriction may name an item that the editing list does not have; it is passed
    // over.
    if (!item) return;
    if (action == "d") AttributeOrNew(item, "enable").set_value("false");
    if (action == "h") AttributeOrNew(item, "view").set_value("false");
}

// The restricted items of one list of the editing document, in the stored form.
void AddRestrictedItems(pugi::xml_node list, pugi::xml_node vnode, const char* category) {
    for (pugi::xml_node item = list.first_child(); item; item = item.next_sibling()) {
        if (item.type() != pugi::node_element) continue;
        // Hiding takes precedence: an item with both view and enable "false" is stored as "h"
        // alone, and reloading it sets only view to "false". An item with neither gets no entry,
        // so absence means unrestricted.
        const bool hidden = Attr(item, "view") == "false";
        if (!hidden && Attr(item, "enable") != "false") continue;
        pugi::xml_node stored = vnode.append_child(item.name());
        stored.append_attribute("c") = category;
        stored.append_attribute("a") = hidden ? "h" : "d";
    }
}

}  // namespace

// Translates in whichever direction fits: "Between" gives "btw", and "btw" gives "Between".
// LoadTransControl relies on the second direction, AddTransControlDetails on the first. An unknown
// text gives "", which both callers write on without raising an error.
std::string TKvProvider::TransOperatorText(const std::string& text) {
    for (const OperatorName& op : kOperators) {
        if (text == op.caption) return op.code;
        if (text == op.code) return op.caption;
    }
    return "";
}

// Restrictions are applied to items already present directly under doc's lists, so those lists
// must be filled first; a restriction without its item has no effect.
void TKvProvider::LoadViewControl(pugi::xml_node vc, pugi::xml_node doc, const std::string& kind) {
    Trace("Loading ViewControl");
    // Kind "l" has a single list, so the category "c" of the stored item is not consulted.
    if (kind == "l") {
        const pugi::xml_node buttons = doc.child("listviewbuttons");
        for (pugi::xml_node item = vc.first_child(); item; item = item.next_sibling())
            ApplyRestriction(buttons.child(item.name()), Attr(item, "a"));
        return;
    }
    for (pugi::xml_node item = vc.first_child(); item; item = item.next_sibling()) {
        const std::string category = Attr(item, "c"), action = Attr(item, "a");
        Trace(std::string("name ") + item.name() + " c=" + category + " a=" + action);
        // These letters are the ones AddViewControlDetails writes; an item with another category
        // is skipped.
        const char* list = category == "d" ? "dcs" : category == "f" ? "fields" : category == "b" ? "buttons" : nullptr;
        if (list) ApplyRestriction(doc.child(list).child(item.name()), action);
    }
}

// Turns each stored condition into a row appended to the existing "tcexpr". For example, a="v"
// f="qty" op="btw" with text "5,10" becomes expr "if qty Between 5 and 10", view "true", edit and
// delete "false", val "5" and bval "10".
void TKvProvider::LoadTransControl(pugi::xml_node tc, pugi::xml_node doc) {
    Trace("Loading TransControl");
    pugi::xml_node tcexpr = doc.child("tcexpr");
    for (pugi::xml_node condition = tc.first_child(); condition; condition = condition.next_sibling()) {
        if (condition.type() != pugi::node_element) continue;
        pugi::xml_node row = tcexpr.append_child("row");
        const std::string value = condition.text().get();
        const std::string op = Attr(condition, "op"), access = Attr(condition, "a"), field = Attr(condition, "f");
        const std::string caption = TransOperatorText(op);
        const std::string first = gf().GetNthString(value, 1, ','), second = gf().GetNthString(value, 2, ',');
        AddText(row, "expr", "if " + field + " " + caption + " " + (op == "btw" ? first + " and " + second : value));
        for (const AccessFlags& flags : kAccessFlags) {
            // Access must be exactly one known letter; otherwise the row gets no view, edit or
            // delete element.
            if (access.size() != 1 || access[0] != flags.letter) continue;
            AddText(row, "view", flags.view);
            AddText(row, "edit", flags.edit);
            AddText(row, "delete", flags.remove);
        }
        AddText(row, "selfld", field);
        AddText(row, "opr", caption);
        AddText(row, "val", first);
        AddText(row, "bval", second);
    }
}

void TKvProvider::LoadIviewDetails(pugi::xml_node enode, const std::string& ivname) {
    Trace("Loading Iview Details");
    // The nodes used below are handles into this document, so it has to stay alive until
    // LoadButtons returns.
    const TXmlDocument report = GetStructure("iviews", ivname, "", "");
    const pugi::xml_node comps = report->document_element().child("comps");
    if (comps) LoadButtons(comps, enode.child("buttons"));
}

// Only the buttons of the component list: "caption", else "hint", as "cap".
void TKvProvider::LoadButtons(pugi::xml_node comps, pugi::xml_node target) {
    Trace("Loading buttons");
    for (pugi::xml_node comp = comps.first_child(); comp; comp = comp.next_sibling()) {
        if (comp.type() != pugi::node_element || Attr(comp, "cat") != "btn") continue;
        pugi::xml_node button = target.append_child(comp.name());
        const std::string cap = Attr(comp, "caption").empty() ? Attr(comp, "hint") : Attr(comp, "caption");
        if (!cap.empty()) SetAttr(button, "cap", cap);
        // Every button starts unrestricted. LoadViewControl has to run after this, since it finds
        // buttons by name and only then turns view or enable to "false".
        SetAttr(button, "view", "true");
        SetAttr(button, "enable", "true");
    }
}

// Collects the restricted items of the three known lists into vnode, ignoring other children of
// enode. Returns "" on success and the message of a caught Exception otherwise.
std::string TKvProvider::AddViewControlDetails(pugi::xml_node enode, pugi::xml_node vnode) {
    try {
        Trace("Adding ViewControlDetails");
        for (pugi::xml_node list = enode.first_child(); list; list = list.next_sibling()) {
            const std::string name = list.name();
            const char* category = name == "dcs" ? "d" : name == "fields" ? "f" : name == "buttons" ? "b" : nullptr;
            if (category) AddRestrictedItems(list, vnode, category);
        }
        return "";
    } catch (const Exception& e) {
        return e.Message();
    }
}

// Here enode is itself the button list, whereas AddViewControlDetails expects the parent of its
// lists.
std::string TKvProvider::AddListViewControlDetails(pugi::xml_node enode, pugi::xml_node vnode) {
    try {
        Trace("Adding ListViewControlDetails");
        AddRestrictedItems(enode, vnode, "b");
        return "";
    } catch (const Exception& e) {
        return e.Message();
    }
}

// The reverse of LoadTransControl, returning "" or an error message. A failing row stops the loop
// with earlier conditions and its own incomplete one already in vnode, so after an error vnode
// must not be taken as a finished result.
std::string TKvProvider::AddTransControlDetails(pugi::xml_node enode, pugi::xml_node vnode,
                                                const std::string& transid) {
    try {
        Trace("Adding TransControlDetails");
        const pugi::xml_node tcexpr = enode.child("tcexpr");
        if (!tcexpr) return "";
        const TXmlDocument form = GetStructure("tstructs", transid, "", "");
        const pugi::xml_node definition = form->document_element();
        int n = 1;
        for (pugi::xml_node row = tcexpr.child("row"); row; row = row.next_sibling("row")) {
            // A row without an expression uses up no number: with the second of three rows empty,
            // the others become l1 and l2.
            if (ChildText(row, "expr").empty()) continue;
            const std::string view = LowerCase(ChildText(row, "view")), edit = LowerCase(ChildText(row, "edit")),
                              remove = LowerCase(ChildText(row, "delete"));
            pugi::xml_node condition = vnode.append_child(("l" + std::to_string(n)).c_str());
            // The first denied right decides, from view to delete: view "true" with edit "false"
            // gives "v" whatever delete says. Only the text "false", in any case, denies; an empty
            // or missing flag counts as allowed.
            const char* access = view == "false" ? "n" : edit == "false" ? "v" : remove == "false" ? "e" : "d";
            SetAttr(condition, "a", access);
            const std::string field = ChildText(row, "selfld");
            Trace("transntrol nodename " + field);
            SetAttr(condition, "f", field);
            const std::string op = TransOperatorText(ChildText(row, "opr"));
            SetAttr(condition, "op", op);
            // The field must be a direct child of the form's root element. A text that is no XML
            // name takes the same error path as an unknown field.
            const pugi::xml_node fieldNode = IsXmlName(field) ? definition.child(field.c_str()) : pugi::xml_node();
            if (!fieldNode)
                throw Exception("The field \"" + field + "\" is not in the form \"" + transid + "\"");
            Trace(std::string("transntrol nodename ") + fieldNode.name());
            // Only the first letter of the datatype is kept, in lower case, so "Date" gives "d";
            // an empty datatype gives "".
            SetAttr(condition, "d", LowerCase(ChildText(fieldNode, "xml_datatype").substr(0, 1)));
            const std::string value = ChildText(row, "val");
            // The comma joins both bounds of a "btw" condition, "5" and "10" giving "5,10", which
            // LoadTransControl splits again at the comma.
            condition.text().set((op == "btw" ? value + "," + ChildText(row, "bval") : value).c_str());
            ++n;
        }
        return "";
    } catch (const Exception& e) {
        return e.Message();
    }
}

// Success is reported as "done", unlike the Add methods above, where "" means success; any other
// result is the error message.
std::string TKvProvider::SaveAccessDetails(pugi::xml_document& pxml, const std::string& rName,
                                           const std::string& sName, const std::string& sType) {
    Trace("Saving AccessTstruct Details");
    try {
        const std::string now = gf().ConvertToDBDateTime(Kind(), dbm->GetServerDateTime());
        // The same condition picks the row to add or edit, checks that it exists and addresses its
        // props, so all three steps must keep sharing it.
        const std::string condition =
            "rname =" + Quoted(rName) + " and sname " + "=" + Quoted(sName) + " and stype = " + Quoted(sType);
        AllOrNothing([&] {
            x->close();
            x->ClearEdit();
            x->Submit("rname", rName, "c");
            x->Submit("sname", sName, "c");
            x->Submit("stype", sType, "c");
            x->Submit("updatedon", now, "c");
            x->AddOrEdit("kvuseraccess", condition);
            x->close();
            // The memo is written into an existing row, so the row is looked up again before
            // WriteMemo.
            x->SetSqlText("select props from kvuseraccess where " + condition);
            x->open();
            const bool found = !x->eof();
            x->close();
            if (!found) return;
            Trace("before creating tstringstream");
            TStringStream text(XmlText(pxml.document_element()), TTextEncoding::Utf8);
            Trace("after creating tstringstream");
            dbm->WriteMemo("props", "kvuseraccess", condition, text, false);
            Trace("after writememo");
        });
        x->close();
        return "done";
    } catch (const Exception& e) {
        // The query object x is a member shared with other methods, so it is closed on the failure
        // path as well.
        x->close();
        return e.Message();
    }
}

}  // namespace kv
