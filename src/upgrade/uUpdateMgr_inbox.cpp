// src/upgrade/uUpdateMgr_inbox.cpp
//
// The standard inbox: a page holding one report of the user's messages, both fixed
// definitions of the platform.
//
//   page, report ──saved──▶ "ap.xml", "ii.xml" (current folder)
//   delete/insert the "inbox" rows of kvpages and iviews ──WriteMemo(props)──▶ files deleted
//
// The report is written in the report definition format: each property a child element
// named by its code ("a0", "b9", …) holding the value as its text.
#include <cerrno>
#include <filesystem>
#include <initializer_list>
#include <utility>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "upgrade/uUpdateMgr.h"

namespace kv {

namespace {

namespace fs = std::filesystem;

using Pairs = std::initializer_list<std::pair<const char*, const char*>>;

// The view__inbox element carries name="inbox", the name InboxReport gives its root and
// UpdateInbox gives the iviews row, so a rename has to reach all of them. inboxiview and
// view__inbox also name each other, through st and parent.
const char* const kInboxPage =
    "<root updatedon=\"18/11/2008 12:27:30 PM\" name=\"inbox\" caption=\"Inbox\" img=\"\" visible=\"F\" type=\"\" "
    "ordno=\"\" levelno=\"\" parent=\"\">"
    "<inboxiview paged=\"False\" align=\"Client\" cat=\"cntr\" parent=\"ClientPanel\" font=\"Tahoma,,,\" "
    "tlhw=\"0,0,645,1022\" color=\"$00FAF7F1\" st=\"view__inbox\"/>"
    "<view__inbox cat=\"iview\" name=\"inbox\" parent=\"inboxiview\" align=\"Client\" tlhw=\"13,9,308,772\"/>"
    "</root>";

// Appends at the end without looking for an element of that name, so a second call with the same
// name adds a second element. The returned node is a handle into the document: whatever is
// appended to it lands in the tree. A document can stand as parent too, which is how InboxReport
// makes its root.
pugi::xml_node Element(pugi::xml_node parent, const char* name, Pairs attributes) {
    pugi::xml_node node = parent.append_child(name);
    for (const auto& [attribute, value] : attributes) node.append_attribute(attribute).set_value(value);
    return node;
}

// An empty value still leaves its element in the report, with empty text. Elements stand in the
// order of the calls, not of the code numbers, and a code given twice would appear twice.
void Codes(pugi::xml_node node, Pairs codes) {
    for (const auto& [code, value] : codes) node.append_child(code).text().set(value);
}

void SameCodes(pugi::xml_node node, std::initializer_list<const char*> codes, const char* value) {
    for (const char* code : codes) node.append_child(code).text().set(value);
}

// The codes are spread over several lists, and no code may stand in two of them, because the
// helpers append and do not replace. To change a value, move its code from one list to another.
void ReportHead(pugi::xml_node root) {
    pugi::xml_node iview = Element(root, "iview", {{"cat", "iview"}});
    Codes(iview, {{"a0", "inbox"}, {"a2", "Inbox"}});
    // a3 is built by itself because it carries an attribute, ptable, where Codes can only set
    // text.
    iview.append_child("a3").append_attribute("ptable").set_value("");
    Codes(iview, {{"a4", "0"},
                  {"a5", "True"},
                  {"a8", "0"},
                  {"a15", "IView"},
                  {"a17", "Enabled"},
                  {"a55", "select row"},
                  {"a32", "1"},
                  {"a42", "clskyblue"},
                  {"a43", "[Tahoma,9,clBlack,,True,False,False,False]"},
                  {"a44", "[Tahoma,8,clBlack,,True,False,False,False]"},
                  {"a45", "[Tahoma,8,clBlack,,True,False,False,False]"},
                  {"a47", "[Tahoma,8,clBlack,,True,False,False,False]"},
                  {"a46", "$00F3AFA0"},
                  {"a48", "$00EEF1F2"},
                  {"a49", "$00E2E8E9"},
                  {"a50", "18"},
                  {"a60", "1"}});
    SameCodes(iview, {"a10", "a11", "a18", "a19", "a57", "a63", "a64", "a33", "a34", "a39", "a40", "a21", "a41"},
              "False");
    SameCodes(iview, {"a6", "a7", "a9", "a12", "a13", "a14", "a16", "a51", "a52", "a53", "a54", "b9", "b10", "b11",
                      "b12", "b13", "b14", "b15", "b16", "b17", "a31", "a35", "a36", "a37", "a38"},
              "");
}

// The child order is btn1 to btn7, then x__head, then btn10. The seven from the table share their
// attributes apart from name, hint, img, task and one font; they leave action empty and name a
// task, while btn10 has an action and no task.
void ReportButtons(pugi::xml_node root) {
    pugi::xml_node comps = Element(root, "comps", {{"cat", "comps"}, {"LocalNum", "10"}, {"btn", "7"}, {"pnlheight", "33"}});
    const struct {
        const char *name, *hint, *img, *task;
    } buttons[] = {{"btn1", "Tasks", "tasks.bmp", "tasks"},     {"btn2", "Find", "find.bmp", "find"},
                   {"btn3", "Analyze", "analyze.bmp", "analyze"}, {"btn4", "Print", "print.bmp", "print"},
                   {"btn5", "Preview", "preveiw.bmp", "preview"}, {"btn6", "View", "view.bmp", "view"},
                   {"btn7", "Refresh", "refresh.bmp", "refresh"}};
    for (const auto& b : buttons) {
        // The name is a plain char pointer, so it is wrapped in a std::string to compare the
        // characters and not the addresses.
        const bool third = std::string(b.name) == "btn3";
        Element(comps, b.name,
                {{"cat", "btn"}, {"caption", ""}, {"position", "Left"}, {"flat", "True"}, {"def", "right"},
                 {"parent", "pnlButton"}, {"tlhw", "7,1,20,20"}, {"sname", ""}, {"container", ""}, {"action", ""},
                 {"font", third ? "Tahoma,8,ffff,clWindowText" : ",,,"}, {"hint", b.hint}, {"img", b.img},
                 {"task", b.task}});
    }
    Element(comps, "x__head",
            {{"caption", "Inbox"}, {"cat", "txt"}, {"parent", "pnlButton"}, {"color", "cl3DLight"}, {"align", "none"},
             {"def", "left"}, {"tlhw", "7,5,19,43"}, {"font", "_________Tahoma,12,tfff,"}, {"type", "pnl"}});
    // The action "msgdel" is the name of the element ReportActions builds under actions; the two
    // must stay the same.
    Element(comps, "btn10",
            {{"cat", "btn"}, {"img", "delete.bmp"}, {"flat", "True"}, {"down", "False"}, {"action", "msgdel"},
             {"hint", "Remove"}, {"pop", "False"}, {"parent", "pnlButton"}, {"tlhw", "8,550,20,20"},
             {"font", "MS Sans Serif,,,"}});
}

// The six names are the six columns selected in ReportQuery, though in another order, so a column
// added or renamed here needs the same change in that select. Most members are named by the code
// they fill; width goes into a17, and name and caption into a2 and a3.
void ReportColumns(pugi::xml_node root) {
    const struct {
        const char *name, *caption, *a8, *a10, *a15, *a21, *width, *a12, *a9;
    } columns[] = {
        {"readflag", "ReadFlag", "False", "False", "False", "True", "80", "clWhite", ""},
        {"sname", "sname", "False", "False", "False", "True", "80", "clWhite", ""},
        {"msgfrom", "From", "True", "True", "True", "False", "86", "clWhite", ""},
        {"msgtime", "Received", "False", "False", "False", "False", "146", "clWhite", ""},
        {"recordid", "recordid", "True", "True", "True", "True", "95", "clWhite", ""},
        {"msg", "Message", "True", "True", "True", "False", "518", "Clwindow",
         "[Arial,8,clBlack,,False,False,False,False]"},
    };
    for (const auto& c : columns) {
        pugi::xml_node column = Element(root, c.name, {{"cat", "querycol"}});
        // With a4 = "Character", AlignmentCorrection, which looks for "n", finds nothing to change
        // in these columns.
        Codes(column, {{"a1", "Task1"}, {"a2", c.name}, {"a3", c.caption}, {"a4", "Character"}, {"a5", "0"}});
        SameCodes(column, {"a7", "a11", "a13", "a16", "a19"}, "False");
        Codes(column, {{"a8", c.a8},
                       {"a9", c.a9},
                       {"a10", c.a10},
                       {"a12", c.a12},
                       {"a14", "Left"},
                       {"a15", c.a15},
                       {"a17", c.width},
                       {"a21", c.a21},
                       {"a61", "0"}});
        SameCodes(column, {"a6", "a18", "a53", "a54", "a55", "a58", "a59", "a62"}, "");
    }
}

// msgdel holds two steps in order: r1 carries the delete statement, r2 the refresh of the list.
// Its sname is the report's own name, "inbox".
void ReportActions(pugi::xml_node root) {
    pugi::xml_node actions = Element(root, "actions", {{"cat", "actions"}});
    pugi::xml_node msgdel = Element(actions, "msgdel",
                                    {{"type", "iview"}, {"apply", "Selected Row"}, {"applyon", ""}, {"sname", "inbox"},
                                     {"localnum", "4"}, {"desc", "Message Delete"}});
    pugi::xml_node r1 = Element(msgdel, "r1", {{"id", "a1"}, {"op", "5"}, {"task", "User Defined Task"}});
    pugi::xml_node exprset =
        Element(Element(r1, "param1", {{"task", "user defined task"}, {"op", "7"}}), "exprset", {});
    // The statement joins "delete from msgs" with usergroupno, so a value of 3 gives "delete from
    // msgs3 where …". It has to name the same table as msgs{usergroupno} in ReportQuery, and
    // :msgfrom and :msgtime have to stay columns of the report.
    Codes(exprset,
          {{"l0", "firesql({d11},{delete from msgs}+usergroupno+{ where msgfrom = :msgfrom and msgtime = :msgtime} )"}});
    pugi::xml_node r2 = Element(msgdel, "r2", {{"id", "a2"}, {"op", "5"}, {"task", "Refresh"}});
    Element(r2, "param2", {{"task", "refresh"}, {"op", "7"}});

    std::string tasks;
    // The name is repeated 14 times with a comma after each, the last included, which makes a text
    // of 98 characters.
    for (int i = 0; i < 14; ++i) tasks += "msgdel,";
    Element(root, "dtasks", {{"cat", "dtasks"}}).text().set(tasks.c_str());
}

// The parameter's element name and its a0 and a2 are all "usergroupno", the name used in the
// select's table name and in the delete expression of ReportActions. Renaming it means changing
// those places together.
void ReportQuery(pugi::xml_node root) {
    pugi::xml_node param = Element(root, "usergroupno", {{"cat", "params"}});
    Codes(param, {{"a0", "usergroupno"},
                  {"a1", "Task1 "},
                  {"a2", "usergroupno"},
                  {"a4", "Character"},
                  {"a5", "0"},
                  {"a6", ""},
                  {"a9", "False"},
                  {"a10", ""},
                  {"a11", ""},
                  {"a12", "False"},
                  {"a13", "Accept"},
                  {"a14", "False"},
                  {"a21", "false"},
                  {"a56", "1"}});
    pugi::xml_node sql = Element(root, "row1", {{"cat", "sql"}});
    Codes(sql, {{"a1", "Task1"},
                {"a2", "select  readflag,msgfrom, msgtime ,msg,sname,recordid   from  msgs{usergroupno} order by msgno "
                       "desc     "},
                {"a3", ""},
                {"a4", "reportsql"}});
    pugi::xml_node links = Element(root, "hyperlinks", {{"cat", "hyperlinks"}});
    // The link has msgfrom as its source and passes :recordid, so both columns must remain in the
    // select above.
    pugi::xml_node h1 = Element(links, "h1", {{"sname", ""}, {"source", "msgfrom"}, {"pop", "True"}, {"load", "True"}});
    Element(h1, "p1", {{"n", "recordid"}, {"v", ":recordid"}});
}

// The order of the five calls is the order of the sections in the saved report. The document is
// handed over by move or built in place, since a pugixml document cannot be copied.
pugi::xml_document InboxReport() {
    pugi::xml_document doc;
    pugi::xml_node root = Element(doc, "root",
                                  {{"updatedon", "18/11/2008 01:48:42 PM"}, {"name", "inbox"}, {"caption", "Inbox"},
                                   {"readonly", ""}, {"updusername", ""}});
    ReportHead(root);
    ReportButtons(root);
    ReportColumns(root);
    ReportActions(root);
    ReportQuery(root);
    return doc;
}

// Raw format adds no indentation or line breaks, and without a declaration the file begins
// directly with the root element. A failed save throws, so UpdateInbox stops before it touches a
// table.
void SaveRaw(const pugi::xml_document& doc, const std::string& file) {
    if (!doc.save_file(file.c_str(), "", pugi::format_raw | pugi::format_no_declaration))
        throw EInOutError(EIO, "Cannot write the file \"" + file + "\"");
}

}  // namespace

// Both files are written before the first delete, so a folder that cannot be written leaves the
// stored inbox as it was. Deleting before inserting lets the step run again without a second
// "inbox" row, and replaces whatever definition stood under that name.
void TupdateMgr::UpdateInbox(TUpgradeStep& step) {
    step.Trace("Executing UpdateInbox");
    pugi::xml_document page;
    page.load_string(kInboxPage);
    SaveRaw(page, "ap.xml");
    SaveRaw(InboxReport(), "ii.xml");
    step.RunEach({"delete from kvpages where name = 'inbox'",
                  "insert into kvpages (name,caption,blobno,visible) values('inbox','Inbox','1','F')",
                  "delete from iviews where name = 'inbox'",
                  "insert into iviews (name,caption,blobno) values('inbox','Inbox','1')"},
                 TLogForm::Full);
    // The inserts leave props out; it is filled here, and the rows must exist by then because
    // WriteMemo finds its row by name. The pairing matters: the page belongs to kvpages, the
    // report to iviews.
    for (const auto& [file, table] : {std::pair{"ap.xml", "kvpages"}, std::pair{"ii.xml", "iviews"}}) {
        if (!fs::exists(file)) continue;
        kvp.dbm->WriteMemo("props", table, "name = 'inbox'", file);
        // Reached only when WriteMemo returned. If it threw, the file stays in the current folder,
        // and the next run overwrites it.
        fs::remove(file);
    }
}

}  // namespace kv
