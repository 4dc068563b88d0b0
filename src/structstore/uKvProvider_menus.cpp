// src/structstore/uKvProvider_menus.cpp
//
// The menu tree of the pages table "kvpages" as XML for the logged-in user. Each page
// row names its parent, its depth (levelno) and its place (ordno); rows read in ordno
// order list every page after its parent.
//
//   roles ──granted pages + the pages above them (AccessList)──▶ page query
//         ──rows──▶ GetAllPages / MenuHeadInfo:     <root><page group img visible parent …>caption</page>…</root>
//                   MultiLevelMenuXML / MultiLevelFilterMenuXML / GetMultiLevelMenuInfo:
//                   TMenuTree ──▶ <root max><parent target name …><child …/></parent>…</root>
//
// A user with the default role reads every page without an access query. Names, roles
// and the language reach SQL as literals of the session's kind.
#include <algorithm>
#include <filesystem>
#include <functional>

#include "platform/rtl/Exception.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Text.h"
#include "structstore/uKvProvider.h"

namespace kv {

namespace fs = std::filesystem;

namespace {

const char* const kNoRoles = "User Roles not defined for this user";

// Names per SELECT of a batched page query: the servers limit the items of one IN list.
constexpr std::size_t kBatchNames = 998;

// The comparison is case-sensitive, so a caller that wants case ignored lowers both sides first,
// as OutsideCategories does.
bool Listed(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Turns the stored type letter into the "group" attribute. A plain page ("p"), an empty type and
// an unknown letter end alike in "false".
std::string Group(const std::string& type) {
    if (type == "h") return "true";
    if (type == "s") return "pop";
    if (type == "c") return "child";
    return "false";
}

std::string WebAddress(const std::string& pagetype, const std::string& props) {
    return pagetype == "web" ? props : "";
}

// Where a menu entry leads: a report, a form or (with `interactive`) an interactive
// report by the letter before its name; any other page to its web address.
std::string Target(const std::string& pagetype, const std::string& props, bool interactive) {
    // Copy counts from 1, so this drops the first letter: "tinv01" has letter 't' and rest "inv01"
    // and leads to "tstruct.aspx?transid=inv01".
    const std::string rest = Copy(pagetype, 2, static_cast<int>(pagetype.size()));
    // An empty pagetype becomes '\0', which matches no letter below and ends in WebAddress with an
    // empty target.
    const char letter = pagetype.empty() ? '\0' : pagetype[0];
    if (letter == 'i') return "iview.aspx?ivname=" + rest;
    if (letter == 't') return "tstruct.aspx?transid=" + rest;
    // Without `interactive` an 'n' page falls through to WebAddress and gets an empty target,
    // because its pagetype is not "web".
    if (letter == 'n' && interactive) return "iviewInteractive.aspx?ivname=" + rest;
    return WebAddress(pagetype, props);
}

// Places menu rows by their levels: a row goes under the last row one level above it
// (the root at the top level, `base`), a row that starts the tree under the root. A row
// whose parent row is missing is left out with a trace line; with `steps` each move
// writes its step to the trace as well.
class TMenuTree {
public:
    // `base` is the stored level whose rows hang directly under the root. With base 2, a row at
    // level 2 has depth 0 and one at level 3 has depth 1.
    TMenuTree(pugi::xml_node root, std::function<void(const std::string&)> trace, bool steps, int base = 0)
        : fRoot(root), fTrace(std::move(trace)), fSteps(steps), fBase(base) {}

    // Rows must come in tree order, since the parent is found among the rows still open. Levels 0,
    // 1, 1, 0 give a row under the root, two children under it and a second row under the root.
    // The result is an empty node when the parent row is missing, so callers test it before they
    // add attributes.
    pugi::xml_node Add(int level, const char* element) {
        const int depth = level - fBase;
        pugi::xml_node parent = fRoot;
        if (depth > fCurrent) {
            Step("Step1");
            // With nothing open the row starts the tree and goes under the root, whatever its
            // depth. Otherwise the last open row must be exactly one level above: after level 0, a
            // row at level 2 is refused, and so is a level 3 row right behind it, because a
            // refused row opens nothing.
            if (!fOpen.empty()) {
                if (fOpen.back().first != depth - 1) return Missing("Parent not found 1");
                parent = fOpen.back().second;
            }
        } else {
            const bool higher = depth < fCurrent;
            Step(higher ? "Step2" : "Step3");
            while (!fOpen.empty() && fOpen.back().first >= depth) fOpen.pop_back();
            // Popping has closed the rows at this depth or below, so an open parent can only be
            // the last one left. If none is left, a row higher than the previous one has lost its
            // parent. A row at the same depth is a sibling of the row that started the tree:
            // levels 2, 2 both go under the root.
            if (!fOpen.empty() && fOpen.back().first == depth - 1)
                parent = fOpen.back().second;
            else if (depth > 0 && higher)
                return Missing("Parent not found 2");
            if (higher) Step("Step22");
        }
        pugi::xml_node node = parent.append_child(element);
        // The new row becomes a possible parent for the next one. The depths in fOpen rise by one
        // from front to back, which is why looking at the last entry is enough.
        fOpen.emplace_back(depth, node);
        fCurrent = depth;
        // Keeps the stored level, not the depth, so the "max" attribute is on the same scale as
        // levelno even when the tree has a base.
        fDeepest = std::max(fDeepest, level);
        return node;
    }

    // The deepest level added, -1 when none was.
    int Deepest() const { return fDeepest; }

private:
    void Step(const char* step) const {
        if (fSteps) fTrace(step);
    }
    // The refused row is never appended and fCurrent and fDeepest keep their values, so it does
    // not count towards "max". An empty pugi node tests as false.
    pugi::xml_node Missing(const char* line) const {
        fTrace(line);
        return {};
    }

    pugi::xml_node fRoot;
    std::function<void(const std::string&)> fTrace;
    bool fSteps;
    int fBase;
    std::vector<std::pair<int, pugi::xml_node>> fOpen;  // the last row of each level still open
    // Depth of the last row placed. It starts at -1 so that a first row at depth 0 counts as
    // deeper and takes the branch that starts the tree.
    int fCurrent = -1;
    int fDeepest = -1;
};

// Skips the rows below a hidden row, up to the next row at its level or above.
class THiddenBranch {
public:
    // Has to see the rows in order, because a call can also end the hidden stretch. After
    // Start(1), levels 2 and 3 are covered; the next level 1 row is not, and it resets the state,
    // so a level 2 row after it shows again.
    bool Covers(int level) {
        if (fLevel >= 0 && level > fLevel) return true;
        fLevel = -1;
        return false;
    }
    // Callers reach this only for a row that Covers let through, so a hidden row inside a hidden
    // branch cannot narrow the branch.
    void Start(int level) { fLevel = level; }

private:
    int fLevel = -1;
};

TXmlDocument NewRoot() {
    auto doc = std::make_unique<pugi::xml_document>();
    doc->append_child("root");
    return doc;
}

}  // namespace

// ---- Rows and access

std::vector<TKvProvider::TPageRow> TKvProvider::PageRows(const std::string& sql) {
    // The dataset x is shared by the provider's methods. The rows are copied into memory and x is
    // closed again before returning, so callers may run further queries while they walk the
    // result.
    x->close();
    x->SetSqlText(sql);
    x->open();
    const auto column = [this](const char* name) {
        // The page queries select different columns. One that a query leaves out reads as an empty
        // string instead of failing: compcaption, for instance, is selected only when a language
        // is set.
        const TXField* field = x->findfield(name);
        return field ? field->value : std::string();
    };
    std::vector<TPageRow> rows;
    for (; !x->eof(); x->next()) {
        TPageRow row;
        row.name = column("name");
        row.caption = column("caption");
        row.type = column("type");
        row.visible = column("visible");
        row.img = column("img");
        row.parent = column("parent");
        row.pagetype = column("pagetype");
        row.props = column("props");
        row.intview = column("intview");
        row.category = column("category");
        row.compcaption = column("compcaption");
        // An empty or unreadable levelno counts as 0, the top level. The same holds for queries
        // that do not select the column, such as the one in GetAllPages.
        row.level = StrToIntDef(Trim(column("levelno")), 0);
        rows.push_back(std::move(row));
    }
    x->close();
    return rows;
}

// Starts with "and", so it can only follow a statement that already has a where clause. The stype
// 'p' is the one AddPageAccessForRoles writes when a page is added to the menu.
std::string TKvProvider::PageGrant() {
    return " and name in (SELECT SNAME FROM KVUSERACCESS WHERE RNAME IN (" + RoleList() + ") and stype = 'p' )";
}

// Collects the names of the granted rows and of their direct parents, so that a heading can be
// read without a grant of its own. Higher ancestors are not followed here; MultiLevelFilterMenuXML
// does that itself.
std::vector<std::string> TKvProvider::AccessList(const std::vector<TPageRow>& rows, const std::string& head,
                                                 bool toNextModule) const {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Ends the list before the next top-level row. The first row is exempt, since it may
        // itself be at level 0.
        if (toNextModule && i > 0 && rows[i].level == 0) break;
        AddOnce(names, rows[i].name);
        // The heading the caller is already under is not added as a parent, so the follow-up query
        // is not asked to return it.
        if (head.empty() || rows[i].parent != head) AddOnce(names, rows[i].parent);
    }
    // Besides telling the user, this keeps an empty list from reaching the callers' "name in ( )",
    // which is not valid SQL.
    if (names.empty()) throw Exception(kNoRoles);
    return names;
}

// Works in two reads: `access` with the grant decides which names count, then `pages` fetches
// those names without the grant, so parents that were not granted come back too. A user with the
// default role gets the rows of `access` directly and `pages` is not used.
std::vector<TKvProvider::TPageRow> TKvProvider::AllowedPages(const std::string& access, const std::string& pages,
                                                             const std::string& order, const std::string& head) {
    if (gf().HasDefaultRole()) return PageRows(access + order);
    const std::vector<std::string> names = AccessList(PageRows(access + PageGrant() + order), head);
    return PageRows(pages + " and name in ( " + QuotedList(names) + " )" + order);
}

// An empty result means that no category filter applies. Names are lowered here once, to match the
// lowered row category in OutsideCategories.
std::vector<std::string> TKvProvider::PageCategories() const {
    Trace("Page Access Category : " + gf().pageaccess);
    std::vector<std::string> categories;
    for (const std::string& category : CommaItems(gf().pageaccess))
        if (!category.empty()) categories.push_back(LowerCase(category));
    return categories;
}

// A row without a category passes any filter. With the category "hr", rows marked "HR" or nothing
// stay and a row marked "Sales" is left out.
bool TKvProvider::OutsideCategories(const TPageRow& row, const std::vector<std::string>& categories) {
    return !categories.empty() && !row.category.empty() && !Listed(categories, LowerCase(row.category));
}

// The visible flag is handed on as stored: the page lists that use this keep hidden pages, while
// the menu trees drop them.
void TKvProvider::AddPageAttributes(pugi::xml_node page, const TPageRow& row) {
    page.append_attribute("group") = Group(row.type).c_str();
    page.append_attribute("img") = row.img.c_str();
    page.append_attribute("visible") = row.visible.c_str();
    page.append_attribute("parent") = row.parent.c_str();
}

// ---- Page lists

TXmlDocument TKvProvider::GetAllPages() {
    const std::string select = "select name,caption,type,visible,img,parent from kvpages where blobno=1";
    TXmlDocument doc = NewRoot();
    // Sorted by level first, unlike the menu trees. The result is a flat list, so a page need not
    // stand right after its parent.
    for (const TPageRow& row : AllowedPages(select, select, " order by levelno , ordno")) {
        pugi::xml_node page = AddNamedChild(doc->document_element(), row.name, "The page name");
        page.text().set(row.caption.c_str());
        AddPageAttributes(page, row);
    }
    return doc;
}

TXmlDocument TKvProvider::MenuHeadInfo(const std::string& appname, const std::string& mname, const std::string& level) {
    const std::string select = "select name,caption,type,visible,img,parent from kvpages where blobno=1";
    const std::vector<TPageRow> rows = AllowedPages(select, select, " order by levelno , ordno");
    // Only a plain application name may lead to a file of the working folder.
    std::error_code ignored;
    // The name is checked before it becomes part of a path, so the order of the two conditions
    // matters. A failing lookup counts as no home page instead of raising an error.
    const bool home = PlainFileNameError(appname).empty() &&
                      fs::exists(fs::current_path(ignored) / "Velmar" / appname / "home.html", ignored);
    const std::string wname = home ? "home.html" : "";

    TXmlDocument doc = NewRoot();
    pugi::xml_node root = doc->document_element();
    const auto addPage = [this](pugi::xml_node parent, const TPageRow& row) {
        pugi::xml_node page = AddNamedChild(parent, row.name, "The page name");
        page.text().set(row.caption.c_str());
        AddPageAttributes(page, row);
        return page;
    };
    for (const TPageRow& row : rows) {
        // The head row consists of pages without a parent, and of these just headings and plain
        // pages.
        if (!row.parent.empty() || (row.type != "h" && row.type != "p")) continue;
        pugi::xml_node page = addPage(root, row);
        // A provisional value: the loop below replaces it with "2" or "3" once the pages are in
        // place.
        page.append_attribute("call") = "1";
        page.append_attribute("wname") = wname.c_str();
    }
    for (pugi::xml_node page = root.first_child(); page; page = page.next_sibling()) {
        // A page with at least one child row of type "s" gets call "2", any other "3". The root
        // holds nothing but the top-level pages at this point, because slevel and tlevel are
        // appended later.
        const bool pops = std::any_of(rows.begin(), rows.end(), [&page](const TPageRow& row) {
            return row.parent == page.name() && row.type == "s";
        });
        page.attribute("call") = pops ? "2" : "3";
    }
    if (mname.empty()) return doc;

    std::vector<std::string> under;
    if (level == "2") {
        pugi::xml_node slevel = root.append_child("slevel");
        for (const TPageRow& row : rows) {
            // Takes the page captioned `mname` and its whole branch: a row that is taken joins
            // `under`, so its own children match in turn. This relies on the sort by levelno,
            // which puts parents ahead of their children.
            if (row.caption != mname && !Listed(under, row.parent)) continue;
            AddOnce(under, row.name);
            addPage(slevel, row).append_attribute("wname") = wname.c_str();
        }
    } else if (level == "3") {
        pugi::xml_node tlevel = root.append_child("tlevel");
        Trace("Level " + level);
        for (const TPageRow& row : rows) {
            // Here only the captioned page joins `under`, so the list holds its direct children
            // and goes no deeper. The page itself is not listed unless its parent carries the same
            // caption.
            if (row.caption == mname) AddOnce(under, row.name);
            if (!Listed(under, row.parent)) continue;
            pugi::xml_node page = addPage(tlevel, row);
            page.append_attribute("call") = "";
            page.append_attribute("wname") = "";
        }
    }
    return doc;
}

// ---- Menu trees

std::vector<TKvProvider::TPageRow> TKvProvider::MenuRows(const std::string& sql, bool tracePageError) {
    // One repair and one retry: if the query fails and webenable is missing, the column is created
    // and the query runs again. If the column exists, the failure has another cause and goes on to
    // the caller, as does an error of the second run.
    try {
        return PageRows(sql);
    } catch (const Exception& e) {
        if (tracePageError) Trace("Error : " + e.Message());
        // Pages tables made before pages could be hidden from the web lack the column.
        if (FieldFound("webenable", "kvpages")) throw;
        CreateField("kvpages", "webenable", "c", 1, 0);
        return PageRows(sql);
    }
}

TXmlDocument TKvProvider::MultiLevelMenuXML(const std::string& headname, const std::string& headlevel) {
    if (!headlevel.empty()) return GetMultiLevelMenuInfo(headname, headlevel);
    const std::string N = gf().SqlNull;
    const std::string language = gf().Applanguage;
    // The null replacements keep rows that a plain comparison would drop: a null webenable counts
    // as 't', and a null pagetype counts as 's' and so is not 'stem'.
    const std::string access = "select name,caption,type,visible,img,parent,levelno,props,pagetype,intview from kvpages "
                               "where blobno=1 and lower(" + N + "(webenable,'t')) ='t' and lower(" + N +
                               "(pagetype,'s')) <> 'stem'";
    // The language condition belongs to the outer join, not to the where clause, so a page without
    // a translation stays in the result and localCaption falls back to its own caption.
    const std::string joinLanguage = "left outer join kvlanguage b on " + gf().SQLLower;
    const std::string sameName = Quoted(LowerCase(language)) + " and lower(a.name) = lower(b.compname) ";
    const std::string localCaption = "(case when b.compcaption is null then a.caption else b.compcaption end) as compcaption";
    std::string sql;
    if (gf().HasDefaultRole()) {
        sql = language.empty()
                  ? access + "  order by ordno ,levelno "
                  : "select a.name,a.caption,a.type,a.visible,a.img,a.parent,a.levelno,a.props,a.pagetype, " +
                        localCaption + ",a.intview from kvpages a " + joinLanguage + "(b.dispname) = " + sameName +
                        "where a.blobno=1 and lower(" + N + "(webenable,'t')) ='t' and  lower(" + N +
                        "(a.pagetype,'s')) <> 'stem' order by a.ordno ,a.levelno ";
    } else {
        // The grant is applied in this first read only. The statement built below selects by name,
        // which brings in the parents that AccessList added.
        const std::vector<std::string> names =
            AccessList(MenuRows(access + PageGrant() + " order by ordno ,levelno ", false));
        // Selects ordno, which the single-query variant does not need to: the outer statement
        // sorts the joined batches and can see only the columns they return.
        const std::string head =
            language.empty()
                ? " select name,caption,type,visible,img,parent,ordno,levelno,props,pagetype,intview from kvpages "
                  "where blobno=1 and lower(" + N + "(webenable,'t')) ='t' and lower(" + N +
                      "(pagetype,'s')) <> 'stem' and name in"
                : " select a.name,a.caption,a.type,a.visible,a.img,a.parent,a.ordno,a.levelno,a.props,a.pagetype," +
                      localCaption + ",a.intview from kvpages a " + joinLanguage + "(dispname) = " + sameName +
                      "where a.blobno=1 and lower(" + N + "(webenable,'t')) ='t' and lower(" + N +
                      "(a.pagetype,'s')) <> 'stem' and name in ";
        std::string selects;
        // With 2000 names this makes three selects, of 998, 998 and 4 names. "Union all" keeps
        // duplicates, so it matters that a name stands in one batch only.
        for (std::size_t from = 0; from < names.size(); from += kBatchNames) {
            const auto first = names.begin() + static_cast<std::ptrdiff_t>(from);
            const std::vector<std::string> batch(first, first + static_cast<std::ptrdiff_t>(
                                                                    std::min(kBatchNames, names.size() - from)));
            selects += (from == 0 ? "" : " Union all ") + head + " ( " + QuotedList(batch) + " ) ";
        }
        // The sort has to span the batches. Sorted one by one, their rows would not be in tree
        // order and TMenuTree would place or refuse them wrongly.
        sql = "select * from (" + selects + ") a " +
              (language.empty() ? " order by ordno, levelno " : " order by a.ordno ,a.levelno ");
    }
    const std::vector<TPageRow> rows = MenuRows(sql, true);

    TXmlDocument doc = NewRoot();
    pugi::xml_node root = doc->document_element();
    TMenuTree tree(root, [this](const std::string& line) { Trace(line); }, false);
    THiddenBranch hidden;
    for (const TPageRow& row : rows) {
        // Covers stands first so that it sees every row; skipped for some, it could miss the row
        // that ends a hidden branch.
        if (hidden.Covers(row.level) || row.name == "inbox") continue;
        Trace("Name : " + row.name);
        if (row.visible == "F") {
            // Any hidden row takes its branch with it here, whatever its type;
            // MultiLevelFilterMenuXML does so just for headings.
            hidden.Start(row.level);
            continue;
        }
        pugi::xml_node page = tree.Add(row.level, row.level == 0 ? "parent" : "child");
        if (!page) continue;
        page.append_attribute("target") = Target(row.pagetype, row.props, true).c_str();
        // With a language set, compcaption is already filled for untranslated pages, so it needs
        // no fallback here.
        page.append_attribute("name") = (language.empty() ? row.caption : row.compcaption).c_str();
        page.append_attribute("url") = WebAddress(row.pagetype, row.props).c_str();
        page.append_attribute("level") = row.level;
        page.append_attribute("oname") = row.name.c_str();
        page.append_attribute("intview") = row.intview.c_str();
        page.append_attribute("img") = row.img.c_str();
    }
    root.append_attribute("max") = tree.Deepest();
    return doc;
}

TXmlDocument TKvProvider::GetMultiLevelMenuInfo(const std::string& head, const std::string& level) {
    const std::vector<std::string> categories = PageCategories();
    const std::string select =
        "select name,caption,type,visible,img,parent,levelno,category,pagetype,props from kvpages where ";
    const std::string order = " order by ordno ,levelno ";
    // Under a heading the tree starts one level below it and ends before the next row at its level.
    const int d = head.empty() ? -1 : StrToInt(level);
    // Without a heading, the access query is limited to top-level headings. With one, it takes
    // what follows the heading in ordno, which can run past the end of its branch; the loop below
    // stops there.
    const std::vector<TPageRow> rows =
        head.empty()
            ? AllowedPages(select + "levelno = 0 and type = 'h' and blobno=1", select + "blobno=1", order)
            : AllowedPages(select + "ordno > (select ordno from kvpages where name = " + Quoted(head) + ") and blobno=1",
                           select + "blobno=1", order, head);

    TXmlDocument doc = NewRoot();
    pugi::xml_node root = doc->document_element();
    // The base makes the heading's children top rows of this tree. For level "1", d is 1 and the
    // base 2, so level 2 rows go directly under the root.
    TMenuTree tree(root, [this](const std::string& line) { Trace(line); }, false, d + 1);
    for (const TPageRow& row : rows) {
        // The first row at the heading's level or above belongs to another branch. For d = 1 and
        // levels 2, 3, 2, 1, the first three rows are handled and the last ends the loop.
        if (!head.empty() && row.level <= d) break;
        if (OutsideCategories(row, categories) || row.visible == "F" || row.name == "inbox") continue;
        // Under a heading, its direct children and headings at any depth become "parent" elements;
        // the rest become "child".
        const bool heading = head.empty() ? row.level == 0 : row.level == d + 1 || row.type == "h";
        pugi::xml_node page = tree.Add(row.level, heading ? "parent" : "child");
        if (!page) continue;
        // Without a heading the target is the page's own name, the same column the query above
        // looks up for `head`.
        page.append_attribute("target") = (head.empty() ? row.name : Target(row.pagetype, row.props, true)).c_str();
        page.append_attribute("name") = row.caption.c_str();
        page.append_attribute("img") = row.img.c_str();
    }
    // An empty tree gives "max" 0 here, while the other two menu trees report -1.
    root.append_attribute("max") = std::max(0, tree.Deepest());
    return doc;
}

TXmlDocument TKvProvider::MultiLevelFilterMenuXML() {
    const std::vector<std::string> categories = PageCategories();
    const std::string select =
        "select name,caption,type,visible,img,parent,levelno,pagetype,props,category from kvpages where blobno=1";
    const std::string noStem = " and lower(" + gf().SqlNull + "(pagetype,'s')) <> 'stem'";
    const std::string order = " order by ordno ,levelno ";
    std::vector<TPageRow> rows;
    if (gf().HasDefaultRole()) {
        rows = PageRows(select + order);
    } else {
        // Close the granted pages over their ancestors, so every granted page has its path.
        std::vector<std::string> names = AccessList(PageRows(select + noStem + PageGrant() + order));
        // Repeats until a pass adds no name. If C is granted, with parent B and grandparent A, the
        // list starts as C, B; the first pass adds A, the second adds nothing and ends the loop.
        // The rows of that last pass then cover the full list. AccessList never returns an empty
        // list, so at least one pass runs.
        for (std::size_t known = 0; known != names.size();) {
            known = names.size();
            rows = PageRows(select + noStem + " and name in ( " + QuotedList(names) + " )" + order);
            for (const TPageRow& row : rows) {
                AddOnce(names, row.name);
                AddOnce(names, row.parent);
            }
        }
    }

    TXmlDocument doc = NewRoot();
    pugi::xml_node root = doc->document_element();
    TMenuTree tree(root, [this](const std::string& line) { Trace(line); }, true);
    THiddenBranch hidden;
    for (const TPageRow& row : rows) {
        // A row outside the user's categories is skipped alone and does not start a hidden branch,
        // so the rows below it are still considered.
        if (hidden.Covers(row.level) || OutsideCategories(row, categories) || row.name == "inbox") continue;
        Trace("Name : " + row.name);
        if (row.visible == "F") {
            // A hidden heading hides its branch; a hidden page only itself.
            if (row.type == "h") hidden.Start(row.level);
            continue;
        }
        pugi::xml_node page = tree.Add(row.level, row.level == 0 ? "parent" : "child");
        if (!page) continue;
        page.append_attribute("target") = Target(row.pagetype, row.props, false).c_str();
        page.append_attribute("name") = row.caption.c_str();
        page.append_attribute("url") = WebAddress(row.pagetype, row.props).c_str();
        page.append_attribute("level") = row.level;
        page.append_attribute("oname") = row.name.c_str();
    }
    root.append_attribute("max") = tree.Deepest();
    Trace("Step 4");
    return doc;
}

}  // namespace kv
