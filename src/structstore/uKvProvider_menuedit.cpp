// src/structstore/uKvProvider_menuedit.cpp
//
// One level of the menu edited at a time. "kvpages" holds the menu as one list in tree
// order: each page at its "ordno", followed by its sub-pages (deeper "levelno").
//
//   edited level ──AlterMenu──▶ pages it no longer lists: DeleteMenuPage (with sub-pages,
//                               gap closed)
//                             ▶ children without a name: AddMenuPage (Page<n> or Head<n>,
//                               placed before the following page, access rows per role)
//                             ▶ move="True": MoveMenuPage until the level's order is the node's
//
// The whole edit runs in one transaction (unless the caller has one open), so a failure
// cannot leave gaps or duplicates in "ordno". A role whose access row is refused is traced
// and passed over: the dataset's statement keeps the transaction usable.
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "structstore/uKvProvider.h"

namespace kv {

namespace {

std::string Attr(const pugi::xml_node& node, const char* name) { return node.attribute(name).value(); }

}  // namespace

std::vector<TKvProvider::TMenuRow> TKvProvider::MenuOrder(const std::string& sql) {
    std::vector<TMenuRow> rows;
    x->close();
    x->SetSqlText(sql);
    x->open();
    for (; !x->eof(); x->next()) {
        TMenuRow row;
        row.name = x->fieldbyname("name")->value;
        row.caption = x->fieldbyname("caption")->value;
        row.level = StrToIntDef(Trim(x->fieldbyname("levelno")->value), 0);
        row.ordno = StrToIntDef(Trim(x->fieldbyname("ordno")->value), 0);
        rows.push_back(std::move(row));
    }
    x->close();
    return rows;
}

// A top-level page is stored with an empty parent by some and a null one by other servers.
void TKvProvider::AlterMenu(pugi::xml_node xml) {
    const std::string P = Attr(xml, "name");
    Trace("parent=" + P);
    const std::string level = P == "velmarroot" ? "(parent is null or parent = '')" : "parent =" + Quoted(P);
    AllOrNothing([&] {
        for (const TMenuRow& row : MenuOrder("select * from kvpages where " + level + " order by ordno")) {
            if (row.name == "inbox") continue;
            Trace("Checking " + row.name);
            if (!ListedChild(xml, row.name)) DeleteMenuPage(row.name);
        }
        for (pugi::xml_node child = xml.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element || !Attr(child, "name").empty()) continue;
            std::string following;
            for (pugi::xml_node later = child.next_sibling(); later && following.empty(); later = later.next_sibling())
                following = Attr(later, "name");
            AddMenuPage(P, following, Attr(child, "target"), Attr(child, "url"));
        }
        if (Attr(xml, "move") == "True") ReorderMenuLevel(xml, level);
    });
    x->close();
}

// A child without a name stands for a page just made in its place: it is passed over.
void TKvProvider::ReorderMenuLevel(pugi::xml_node xml, const std::string& level) {
    const std::string sql = "select * from kvpages where " + level + " and name <> 'inbox' order by ordno";
    std::vector<TMenuRow> rows = MenuOrder(sql);
    std::size_t at = 0;
    for (pugi::xml_node child = xml.first_child(); child && at < rows.size(); child = child.next_sibling()) {
        if (child.type() != pugi::node_element) continue;
        const std::string name = Attr(child, "name");
        Trace("Checking " + name);
        if (!name.empty() && LowerCase(rows[at].name) != LowerCase(name)) {
            Trace("Calling movemenu for  " + name);
            MoveMenuPage(name, rows[at].ordno);
            Trace("movemenu for  " + name + "Completed");
            rows = MenuOrder(sql);
            for (at = 0; at < rows.size() && LowerCase(rows[at].name) != LowerCase(name); ++at) {
            }
        }
        ++at;
    }
}

bool TKvProvider::ListedChild(pugi::xml_node xml, const std::string& name) {
    for (pugi::xml_node child = xml.first_child(); child; child = child.next_sibling())
        if (LowerCase(Attr(child, "name")) == LowerCase(name)) return true;
    return false;
}

void TKvProvider::RunMenuStatement(const std::string& sql) {
    x->close();
    x->SetSqlText(sql);
    x->execsql();
    x->close();
}

void TKvProvider::DeleteMenuPage(const std::string& name) {
    Trace("deleting " + name);
    const std::vector<TMenuRow> rows = MenuOrder("select * from kvpages order by ordno");
    if (rows.empty()) return;
    std::size_t at = 0;
    while (at < rows.size() && LowerCase(rows[at].name) != LowerCase(name)) ++at;
    const bool found = at < rows.size();
    const int S = found ? rows[at].ordno : -1, L = found ? rows[at].level : 0;
    Trace("sord=" + std::to_string(S) + " eord=" + std::to_string(S));
    int E = S, N = 1;
    for (std::size_t next = at + 1; found && next < rows.size() && rows[next].level > L; ++next, ++N)
        E = rows[next].ordno;
    Trace("sord=" + std::to_string(E) + " eord=" + std::to_string(E) + " cnt=" + std::to_string(N));
    if (!found) return;
    RunMenuStatement("delete from kvpages where ordno>=" + std::to_string(S) + " and ordno<=" + std::to_string(E));
    RunMenuStatement("update kvpages set ordno=ordno-" + std::to_string(N) + " where ordno>" + std::to_string(S));
}

// A page under a parent that is not in the menu goes at its end, at the top level.
void TKvProvider::AddMenuPage(const std::string& parentName, const std::string& following, const std::string& caption,
                              const std::string& url) {
    const std::string parent = parentName == "velmarroot" ? "" : parentName;
    Trace("adding " + caption + " under " + parent + " at " + following);
    const std::vector<TMenuRow> rows = MenuOrder("select * from kvpages where name <> 'inbox' order by ordno");
    int V = 0, O = 1;
    if (!rows.empty()) {
        V = -1;
        O = 0;
        bool placed = false;
        const auto position = [&](const std::string& rowName) {
            return "posn=" + following + " level " + std::to_string(V) + " ono " + std::to_string(O) + rowName +
                   " parent=" + parent;
        };
        std::string lastName;
        for (const TMenuRow& row : rows) {
            Trace(position(row.name));
            lastName = row.name;
            if (following.empty() && V >= row.level) {
                O = row.ordno, V = V + 1, placed = true;
                break;
            }
            if (!following.empty() && LowerCase(row.name) == LowerCase(following)) {
                V = row.level, O = row.ordno, placed = true;
                break;
            }
            if (UpperCase(row.name) == UpperCase(parent)) V = row.level;
        }
        Trace(position(lastName));
        // Past the last row, whatever ordno a page left out of the read (inbox) holds.
        const int end = rows.back().ordno + 1;
        if (V == -1) {
            V = 0, O = end;
        } else if (!placed) {
            Trace(rows.back().caption + "level = " + std::to_string(V));
            V = V + 1, O = end;
        }
    }
    Trace("level=" + std::to_string(V) + " ordno=" + std::to_string(O));
    const std::string number = std::to_string(NextMenuPageNo());
    const std::string name = url.empty() ? "Head" + number : "Page" + number;
    const std::string type = url.empty() ? "h" : "p";
    RunMenuStatement("update kvpages set ordno=ordno+1 where ordno>=" + std::to_string(O));
    const std::string now = gf().ConvertToDBDateTime(Kind(), dbm->GetServerDateTime());
    RunMenuStatement("insert into kvpages (name, caption, levelno, blobno, visible,pagetype, type, parent, ordno, "
                     "updatedon, props) values (" + Quoted(name) + "," + Quoted(caption) + "," + std::to_string(V) +
                     ",1," + Quoted("T") + "," + Quoted("web") + "," + Quoted(type) + "," + Quoted(parent) + "," +
                     std::to_string(O) + "," + Quoted(now) + "," + Quoted(url) + ")");
    AddPageAccessForRoles(name);
}

void TKvProvider::MoveMenuPage(const std::string& name, int target) {
    const auto quoted = [](int n) { return "'" + std::to_string(n) + "'"; };
    int S = 0, L = 0;
    x->close();
    x->SetSqlText("select ordno,levelno from kvpages where name = " + Quoted(name));
    x->open();
    if (!x->eof()) {
        S = StrToIntDef(Trim(x->fieldbyname("ordno")->value), 0);
        L = StrToIntDef(Trim(x->fieldbyname("levelno")->value), 0);
    }
    x->close();
    Trace("Parent LevelNo  " + std::to_string(L));
    Trace("Parent Ordno  " + std::to_string(S));
    x->SetSqlText("select min(ordno) mno from kvpages where (levelno <= " + quoted(L) + ") and (ordno > " + quoted(S) +
                  ")");
    x->open();
    int E = x->eof() ? 0 : StrToIntDef(Trim(x->fieldbyname("mno")->value), 0);
    x->close();
    if (E == 0) E = 100000;
    Trace("Next Sible  " + std::to_string(E));
    int T = target;
    for (const TMenuRow& row : MenuOrder("select * from kvpages where (ordno >= " + quoted(S) + ") and (ordno < " +
                                        quoted(E) + ")  order by ordno")) {
        const std::string R = quoted(row.ordno);
        RunMenuStatement("update kvpages set ordno=0 where ordno=" + R);
        RunMenuStatement("update kvpages set ordno=ordno-1 where ordno >=" + R);
        RunMenuStatement("update kvpages set ordno=ordno+1 where ordno >=" + quoted(T));
        RunMenuStatement("update kvpages set ordno= " + quoted(T) + " where ordno = 0");
        ++T;
    }
}

// Page0 counts as 0, like any other number after "Page" or "Head".
int TKvProvider::NextMenuPageNo() {
    int highest = 0;
    x->close();
    x->SetSqlText("select name,caption from kvpages");
    x->open();
    for (; !x->eof(); x->next()) {
        const std::string name = x->fieldbyname("name")->value;
        const std::string head = LowerCase(Trim(name.substr(0, 4)));
        int k = 0;
        if ((head == "head" || head == "page") && name.size() > 4 && TryStrToInt(Trim(name.substr(4)), k) &&
            k > highest)
            highest = k;
    }
    x->close();
    return highest + 1;
}

void TKvProvider::AddPageAccessForRoles(const std::string& name) {
    for (const std::string& role : RoleNames()) {
        if (role == "default") continue;
        const std::string sql = "insert into kvuseraccess(rname,sname,stype,blobno) values (" + Quoted(role) + "," +
                                Quoted(Trim(name)) + "," + Quoted("p") + "," + Quoted("1") + ")";
        try {
            RunMenuStatement(sql);
            Trace("Firing SQL " + sql + " <OK>");
        } catch (const Exception& e) {
            x->close();
            Trace("Firing SQL " + sql + " <error> " + e.Message());
        }
    }
}

}  // namespace kv
