// src/upgrade/uUpdateMgr_pages.cpp
//
// The page steps: the page order moved between the columns of kvpages and the
// "pageorder" definition, the page type of each page, and the objects on each page.
//
//   createpageorder      kvpages rows (by ordno) ──▶ img, visible into each page's definition
//                        ──▶ "pageorder.xml" + kvprops "pageorder" ──▶ drop IMG, VISIBLE, ORDNO
//   UpdatePorderOneTime  (temp/ there first) kvpages + the six order columns ◀── "pageorder"
//                        (headings, parents)
//   Both are once-only conversions: where kvpages holds the page tree in its own columns
//   already (levelno stands, and pages with levels or types, or pagetype beside it in a
//   project made from sql/), the tree is the project's live menu and neither touches it; nor
//   does UpdatePorderOneTime where all six of its columns stood.
//   updpagetype          each page's definition ──type rule──▶ kvpages.pagetype
//   createkvpagedetail   each page's definition ──reports, forms, trees──▶ kvpagedetail rows
//
// Page names, types, parents and captions reach SQL as literals of the session's kind.
#include <cerrno>
#include <filesystem>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "platform/xml/XmlNodes.h"
#include "platform/rtl/TextFile.h"
#include "upgrade/uUpdateMgr.h"

namespace kv {

namespace {

namespace fs = std::filesystem;

std::string Attr(pugi::xml_node node, const char* name) { return node.attribute(name).value(); }

// The stored text of one definition's props, read through a work file of the temp folder.
TXmlDocument ReadThroughFile(TDBManager& dbm, const std::string& table, const std::string& where,
                             const std::string& file) {
    dbm.ReadMemo("props", table, where, file);
    std::string text = fs::exists(file) ? ReadWholeFile(file) : "";
    fs::remove(file);
    // The memo file opens with a UTF-8 mark: a row without props (a heading) holds nothing else.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    auto doc = std::make_unique<pugi::xml_document>();
    const std::string trimmed = Trim(text);
    if (trimmed.empty()) {
        doc->load_string("<root/>");
    } else if (!doc->load_buffer(trimmed.data(), trimmed.size())) {
        throw Exception("The stored definition of " + table + " where " + where + " is not a well-formed document");
    }
    return doc;
}

// "stem" for a page of two or more containers; else the kind letter of its last report,
// form or tree and that object's name.
std::string PageType(pugi::xml_node root) {
    int containers = 0;
    std::string last;
    for (pugi::xml_node child : root.children()) {
        if (!child.attribute("cat")) continue;
        const std::string cat = child.attribute("cat").value();
        if (cat == "cntr") ++containers;
        if (!cat.empty() && std::string("tstructiviewtree").find(LowerCase(cat)) != std::string::npos)
            last = child.name();
    }
    if (containers >= 2) return "stem";
    const std::size_t split = last.find("__");
    if (split == std::string::npos) return "";
    const std::string kind = last.substr(0, split), object = Trim(last.substr(split + 2));
    if (kind == "tstruct") return "t" + object;
    if (kind == "view") return "i" + object;
    if (kind == "tree") return "r" + object;
    return object;
}

struct TPageObject {
    const char* cat;
    const char* stype;
    const char* attribute;
};

const TPageObject kPageObjects[] = {{"iview", "i", "name"}, {"tstruct", "t", "transid"}, {"tree", "r", "transid"}};

}  // namespace

bool TupdateMgr::PageTreeInColumns(TUpgradeStep& step) {
    if (!kvp.TableFound("kvpages") || !ColumnFound("kvpages", "levelno")) return false;
    // sql/ makes pagetype with the tree columns: there the columns are the tree, also for
    // pages saved without a place in it. Elsewhere pagetype comes long after both
    // conversions (7.7.8.0), also in a run whose conversions failed and left the columns
    // empty: only a filled column is a tree there.
    const bool sqlTree = sqlFolderLayout && ColumnFound("kvpages", "pagetype");
    if (!sqlTree && !HasRow("select name from kvpages where levelno is not null or type is not null")) return false;
    step.record.notes.push_back("the page tree is in kvpages' own columns already: left as it is");
    return true;
}

void TupdateMgr::CreatePageOrder(TUpgradeStep& step) {
    step.Trace("Executing CreatePageOrder");
    // Moving the order out would drop the columns that hold the live tree: headings and parents would be lost.
    if (PageTreeInColumns(step)) return;
    try {
        pugi::xml_document order;
        pugi::xml_node root = order.append_child("root");
        EachRow("select name,img,visible,caption from kvpages where blobno=1 order by ordno", [&](TXDS& row) {
            const std::string name = row.fieldbyname("name")->value, caption = row.fieldbyname("caption")->value;
            const std::string img = row.fieldbyname("img")->value, visible = row.fieldbyname("visible")->value;
            TXmlDocument page = kvp.GetStructure("kvpages", name, "", "");
            AttributeOrNew(page->document_element(), "img").set_value(img.c_str());
            AttributeOrNew(page->document_element(), "visible").set_value(visible.c_str());
            kvp.SetStructure("kvpages", name, caption, *page, false);
            pugi::xml_node entry = root.append_child(name.c_str());
            entry.text().set(caption.c_str());
            AttributeOrNew(entry, "img").set_value(img.c_str());
            AttributeOrNew(entry, "visible").set_value(visible.c_str());
        });
        if (!order.save_file("pageorder.xml", "", pugi::format_raw | pugi::format_no_declaration))
            throw EInOutError(EIO, "Cannot write the file \"pageorder.xml\"");
        kvp.SetStructure("kvprops", "pageorder", "pageorder", order, false);
        step.RunUnprotected(step.EveryKind("ALTER TABLE KVPAGES DROP (IMG,VISIBLE,ORDNO)"), TLogForm::Silent);
    } catch (const Exception& e) {
        step.Trace("Firing SQL - select * from kvpages where blobno=1 order by ordno  <error> " + e.Message());
        throw;
    }
}

void TupdateMgr::UpdatePorderOneTime(TUpgradeStep& step) {
    // Once the columns stand, a later run takes them for a finished one: so what the order
    // needs (its work folder) is checked before the schema changes, and a run that cannot
    // restore the order ends with kvpages untouched.
    // The order is restored only into columns this run adds: where the tree stands in them
    // already, the "pageorder" definition is an old copy and would overwrite the live tree.
    const bool treeStood = PageTreeInColumns(step);
    const bool hasOrder = HasRow("select * from kvprops where name = 'pageorder'");
    const std::string folder = hasOrder && !treeStood ? step.TempFolder() : "";
    int added = 0;
    for (const char* column : {"img varchar2(50)", "visible char(1)", "type char(1)", "parent varchar2(15)",
                               "ordno numeric(3)", "levelno numeric(3)"})
        if (step.Run(step.EveryKind(std::string("alter table kvpages add ") + column), TLogForm::Full)) ++added;
    if (treeStood) return;
    if (added == 0) {
        step.record.notes.push_back("the six page-order columns stand already: nothing more");
        return;
    }
    if (!hasOrder) {
        step.record.notes.push_back("no pageorder definition");
        return;
    }
    const TXmlDocument order =
        ReadThroughFile(*kvp.dbm, "kvprops", "name = 'pageorder'", folder + "xmlmemo" + gf().GetNumber());

    int position = 0, headings = 0;
    std::unique_ptr<TXDS> find = kvp.dbm->GetXDS();
    for (pugi::xml_node child : order->document_element().children()) {
        if (child.type() != pugi::node_element) continue;
        Step();
        ++position;
        const std::string name = child.name(), caption = child.text().get();
        const bool heading = LowerCase(Trim(name.substr(0, 4))) == "head" ||
                             LowerCase(Attr(child, "group")) == "true" || Attr(child, "parent") == "nil";
        std::string type = "h", parent;
        if (heading) {
            ++headings;
        } else {
            type = "p";
            parent = Attr(child, "parent");
            const std::size_t dash = parent.find('-');
            if (dash != std::string::npos) parent = parent.substr(std::min(parent.size(), dash + 2));
            parent = Trim(parent);
        }
        std::string img = Attr(child, "img"), visible = Attr(child, "visible");
        TStatementOutcome note;
        try {
            if (img.empty() || visible.empty()) {
                const TXmlDocument page = kvp.GetStructure("kvpages", name, "", "");
                if (img.empty()) img = Attr(page->document_element(), "img");
                if (visible.empty()) visible = Attr(page->document_element(), "visible");
            }
            find->close();
            find->SetSqlText("select name from kvpages where name = :pname");
            find->parambyname("pname")->SetAsString(name);
            find->open();
            const bool exists = !find->eof();
            find->close();
            const std::string j = step.Quoted(std::to_string(position)), h = step.Quoted(std::to_string(headings));
            if (exists)
                step.RunUnprotected("update kvpages set type = " + step.Quoted(type) + ",parent = " +
                                        step.Quoted(parent) + ",ordno = " + j + ",levelno = " + h +
                                        ",img = " + step.Quoted(img) + ",visible = " + step.Quoted(visible) +
                                        " where name = " + step.Quoted(name),
                                    TLogForm::Silent);
            else
                step.RunUnprotected("insert into kvpages(name,caption,type,parent,img,visible,ordno,levelno,blobno) "
                                    "values( " +
                                        step.Quoted(name) + "," + step.Quoted(caption) + "," + step.Quoted(type) +
                                        "," + step.Quoted(parent) + "," + step.Quoted(img) + "," +
                                        step.Quoted(visible) + "," + j + "," + h + ",1)",
                                    TLogForm::Silent);
        } catch (const Exception& e) {
            step.record.failures.push_back("page " + name + " left: " + e.Message());
        }
    }
    // A page saved without `visible` holds '' where the database keeps empty texts apart from null.
    step.Run("update kvpages set visible = 'F' where visible is null or visible = ''", TLogForm::Silent);
}

void TupdateMgr::UpdPageType(TUpgradeStep& step) {
    step.Run(step.Statements(TStatementChoice::MsSqlMySqlOrOther({"alter table kvpages add pagetype varchar(15)"},
                                                                 {"alter table kvpages add pagetype varchar2(15)"}))
                 .front(),
             TLogForm::Error);
    const std::string file = step.TempFolder() + "xm.xml";
    EachRow("select name,caption from kvpages where blobno =1", [&](TXDS& row) {
        const std::string name = row.fieldbyname("name")->value;
        try {
            const TXmlDocument page = ReadThroughFile(*kvp.dbm, "kvpages", "name = " + step.Quoted(name), file);
            const pugi::xml_node root = page->document_element();
            step.RunUnprotected("update kvpages set pagetype=" + step.Quoted(PageType(root)) +
                                    " where name = " + step.Quoted(Attr(root, "name")),
                                TLogForm::Silent);
        } catch (const Exception& e) {
            step.record.failures.push_back("page " + name + " left: " + e.Message());
        }
    });
}

void TupdateMgr::CreateKvPageDetail(TUpgradeStep& step) {
    step.Run(step.Statements(TStatementChoice::MsSqlMySqlOrOther(
                                 {"create table kvpagedetail (name varchar(15), sname varchar(15), stype varchar(1))"},
                                 {"create table kvpagedetail (name varchar2(15), sname varchar2(15), stype "
                                  "varchar2(1))"}))
                 .front(),
             TLogForm::Error);
    step.Trace("Updating kvpagedetail table");
    EachRow("select name from kvpages", [&](TXDS& row) {
        const std::string name = row.fieldbyname("name")->value;
        try {
            const TXmlDocument page = kvp.GetStructure("kvpages", name, "", "");
            step.RunUnprotected("delete from kvpagedetail where name = " + step.Quoted(name), TLogForm::Silent);
            for (pugi::xml_node child : page->document_element().children()) {
                for (const TPageObject& object : kPageObjects) {
                    if (Attr(child, "cat") != object.cat) continue;
                    const std::string sname = Attr(child, object.attribute);
                    if (sname.empty()) continue;
                    step.RunUnprotected("insert into kvpagedetail(name,sname,stype) values (" + step.Quoted(name) +
                                            "," + step.Quoted(sname) + "," + step.Quoted(object.stype) + ")",
                                        TLogForm::Silent);
                }
            }
        } catch (const Exception& e) {
            step.Trace("Error while updating from " + name);
            step.record.failures.push_back("page " + name + " left: " + e.Message());
        }
    });
}

}  // namespace kv
