// Paged lists of an administration front end: users, roles (the groups of
// "kvusergroups") and responsibilities (the names of "kvuseraccess" that a group lists).
//
//   filters ──like-conditions, each search narrowed to names──▶ C ("c1 or c2 …")
//     page / struct captions ──▶ names ──▶ responsibilities granting them ──▶ roles ──▶ users
//   " where (C) and <never listed> [and active]" ──page 1: count──▶ pagination_totalrows
//                                               ──page query──▶ <root totalrows><row>…</row></root>
//   responsibilities: the page's distinct names first (PageSql), then all their access rows
//
// Search texts reach SQL through the quoting helper; a filter that finds nothing adds no
// condition, and filters given that find nothing at all answer an empty document.
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "structstore/uKvProvider.h"

namespace kv {

namespace {

// `condition` joined to C by " or "; an empty condition leaves C as it is.
void AddCondition(std::string& C, const std::string& condition) {
    // Filters widen the result: a row that meets one of them is enough. C gets no brackets here,
    // so whoever adds an "and" part has to wrap it, as PagedList does.
    if (condition.empty()) return;
    C = C.empty() ? condition : C + " or " + condition;
}

// The separator is left out as long as the output is still empty, so leading empty items leave no
// trace: "" and "a" give "a", while "a" and "" give "a" plus a separator.
std::string Joined(const std::vector<std::string>& items, const std::string& separator) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : separator) + item;
    return out;
}

// Shows a missing flag as active, in step with ActiveFilter, which counts a null actflag as 'y'.
std::string ActFlag(const std::string& flag) { return flag.empty() ? "Y" : flag; }

// Tells "no filter was given", which lists everything, from "the filters found nothing", which
// lists nothing. An empty C alone cannot tell the two apart.
bool AnyGiven(std::initializer_list<const std::string*> filters) {
    for (const std::string* filter : filters)
        if (!filter->empty()) return true;
    return false;
}

// The text before the first blank, and the rest from that blank on.
std::pair<std::string, std::string> ColumnAndDirection(const std::string& item) {
    // The direction keeps its leading blank: "a.caption desc" splits into "a.caption" and " desc".
    const std::size_t blank = item.find(' ');
    if (blank == std::string::npos) return {item, ""};
    return {item.substr(0, blank), item.substr(blank)};
}

}  // namespace

// ---- Paging of the responsibility names

// MS SQL numbers the rows over the query's own sort, which is taken out of it; sort
// columns the query does not select are added to its select list.
std::string TKvProvider::MsSqlPage(const std::string& sql, const std::string& first, const std::string& last) {
    std::string r = LowerCase(Trim(sql));
    const std::size_t order = r.find("order by");
    // Without a sort there is nothing to number the rows by, so the query goes back unpaged and in
    // its original spelling.
    if (order == std::string::npos) return sql;
    const std::string columns = Trim(r.substr(order + std::string("order by").size()));
    r = r.substr(0, order);
    std::string extra, sortList, direction;
    for (const std::string& item : CommaItems(columns)) {
        auto [column, dir] = ColumnAndDirection(Trim(item));
        // The numbering runs outside the query and sees just the columns it selects. For "select
        // a.name from t a order by a.caption", a.caption is missing from the select list and is
        // noted for adding.
        if (r.find(column) == std::string::npos) extra += "," + column;
        // Outside the brackets the query is known as abc and its own table aliases are gone, so
        // a.caption has to be sorted as caption.
        if (column.find('.') != std::string::npos) column = column.substr(column.find('.') + 1);
        sortList += (sortList.empty() ? "" : ",") + column;
        direction = dir;
    }
    sortList += " " + direction;
    // A distinct query keeps its select list, since one more column would change which rows count
    // as equal.
    if (r.find("distinct") == std::string::npos && !extra.empty()) {
        const std::size_t from = r.find("from");
        if (from != std::string::npos) r.insert(from, extra + "  ");
    }
    // The outer sort on kvrnum is needed because a derived table promises no order. kvrnum also
    // arrives as an extra first column, so a paged result has to be read by field name, not by
    // position.
    return "select * from (select row_number() over (  order by " + sortList + " ) as kvrnum, * from ( " + r +
           ") as abc  ) xy  where kvrnum between " + first + " and " + last + " order by kvrnum";
}


std::string TKvProvider::PageSql(const std::string& kind, const std::string& sql, int pageno, int pagesize) {
    // Page 0 stands for no paging: the whole query runs.
    if (pageno == 0) return sql;
    // Widened before multiplying: page 50000 with 50000 rows a page ends at row 2500000000, which
    // is more than a 32-bit int holds.
    const long long P = pageno, Z = pagesize;
    // Both bounds are inclusive and count from 1: page 3 with 20 rows a page covers rows 41 to 60.
    const std::string first = IntToStr(P * Z - Z + 1), last = IntToStr(P * Z);
    // Oracle hands out rownum as rows pass the filter, so a direct test for rownum >= 41 would
    // match nothing. The upper bound is therefore tested inside, and the lower one outside on the
    // stored kvrnum.
    if (kind == "oracle")
        return "select  *  from (select  a.* , rownum kvrnum  from ( " + sql + " )a  where rownum <= " + last +
               " ) where kvrnum  >= " + first;
    // The offset counts the rows to skip, one less than the first row wanted: page 3 of 20 gives "
    // LIMIT 20 OFFSET 40". Page 1 skips none and needs no offset.
    if (kind == "mysql" || kind == "mariadb" || kind == "postgre")
        return sql + " LIMIT " + IntToStr(Z) + (P == 1 ? "" : " OFFSET " + IntToStr(P * Z - Z));
    if (kind == "ms sql") return MsSqlPage(sql, first, last);
    // For a database kind not named above the query stays unpaged.
    return sql;
}

// Applies the page number and size held in gf() to a query for the connected kind of database.
std::string TKvProvider::PageSql(const std::string& sql) const {
    return PageSql(Kind(), sql, gf().pagination_pageno, gf().pagination_pagesize);
}

// ---- Building blocks

std::string TKvProvider::Like(const std::string& column, const std::string& text) const {
    // PostgreSQL and the MySQL family (in either mode) read a backslash in a pattern as
    // the pattern's escape, so a text's own backslash is written twice there.
    const std::string kind = Kind();
    // Both sides of the comparison are lower-cased, the text here and the column in SQL, so the
    // search ignores case: "Adm" finds "admin".
    std::string pattern = LowerCase(text);
    if (kind == "postgre" || kind == "mysql" || kind == "mariadb")
        pattern = StringReplace(pattern, "\\", "\\\\", rfReplaceAll);
    return gf().SQLLower + "(" + column + ") like " + Quoted("%" + pattern + "%");
}

// Takes the list first and the column second, the other way round from Like. The "or" chain comes
// back without brackets, so it may stand alone after "where" or be joined by another "or", but
// needs brackets next to an "and".
std::string TKvProvider::LikeList(const std::string& list, const std::string& column) const {
    std::vector<std::string> likes;
    for (const std::string& item : CommaItems(list)) likes.push_back(Like(column, item));
    return Joined(likes, " or ");
}

// Runs on the shared dataset x and reads it to the end before returning, so it must not be called
// while a caller is still looping over x. When nothing is found the result is empty, and callers
// test for that because "in ()" is not valid SQL.
std::string TKvProvider::FoundList(const std::string& sql) {
    std::vector<std::string> names;
    x->close();
    x->SetSqlText(sql);
    x->open();
    // A null name becomes a quoted empty text, so it still takes a place in the list.
    for (; !x->eof(); x->next()) names.push_back(Quoted(Engine(*x).FieldValue(0).value_or("")));
    x->close();
    return Joined(names, ",");
}

// Goes from captions to names, then to the responsibilities that grant those names, and returns a
// condition on the userroles column. The table and the letter belong together: "kvpages" with "p",
// "tstructs" with "t", as stype tells which kind of thing an sname refers to.
std::string TKvProvider::ResponsibilitiesOf(const std::string& filter, const std::string& table,
                                            const std::string& letter) {
    if (filter.empty()) return "";
    const std::string names = FoundList("select name from " + table + " where " + LikeList(filter, "caption"));
    if (names.empty()) return "";
    std::vector<std::string> conditions;
    x->close();
    x->SetSqlText("select rname from kvuseraccess where  sname in (" + names + ") and stype = " + Quoted(letter) +
                  " order by " + gf().SQLLower + "(rname)");
    x->open();
    // A group holds its responsibilities together in one userroles text, hence a like and not an
    // equality. A responsibility that grants two of the names appears twice, which does not alter
    // the meaning of the "or" chain.
    for (; !x->eof(); x->next()) conditions.push_back(Like("userroles", x->fieldbyname("rname")->value));
    x->close();
    return Joined(conditions, " or ");
}

// Turns a condition on userroles into one on usergroup, the column UsersOf searches. Empty input
// gives empty output, which lets the calls be nested without tests between them and keeps a bare
// "where" from reaching the database.
std::string TKvProvider::RolesOf(const std::string& userrolesCondition) {
    if (userrolesCondition.empty()) return "";
    const std::string groups = FoundList("select groupname from kvusergroups where " + userrolesCondition);
    return groups.empty() ? "" : " usergroup in (" + groups + ")";
}

// Last step of the chain: a condition on usergroup becomes one on username, with the same rule
// that empty stays empty.
std::string TKvProvider::UsersOf(const std::string& usergroupCondition) {
    if (usergroupCondition.empty()) return "";
    const std::string users = FoundList("select username from KVUSERLEVELGROUPS where  " + usergroupCondition);
    return users.empty() ? "" : " username in (" + users + ")";
}

// A row without a flag counts as active: asking for "Y" keeps null, "y" and "Y", asking for "N"
// keeps "N" and "n".
std::string TKvProvider::ActiveFilter(const std::string& active) const {
    return gf().SQLLower + "(" + gf().SqlNull + "(actflag,'y')) = " + Quoted(LowerCase(active));
}

void TKvProvider::CountRows(const std::string& countSql) {
    // The total is taken on page 1; for other pages pagination_totalrows stays as it stands.
    if (gf().pagination_pageno != 1) return;
    std::unique_ptr<TXDS> ds = dbm->GetXDS();
    ds->Setbuffered(true);
    ds->CDS->SetSql(dbm->ChangeSqlForPagination(countSql, true));
    ds->open();
    gf().pagination_totalrows = gf().strtointz(ds->fieldbyname("recno")->value);
    ds->close();
}

// ---- The lists

TXmlDocument TKvProvider::PagedList(const TListQuery& list, const std::string& C, bool filtered,
                                    const std::string& active, const std::function<void(TXDS&, pugi::xml_node)>& addRow) {
    TXmlDocument doc = RootDocument();
    // Stops before an empty C could produce "where ()", and keeps a search without hits from
    // listing everything.
    if (filtered && C.empty()) return doc;
    const std::string L = gf().SQLLower;
    // The column is lower-cased but list.never is not, so a list must supply that name in lower
    // case.
    const std::string never = L + "(" + list.column + ") <> " + Quoted(list.never);
    // "and" binds tighter than "or": without the brackets, "c1 or c2 and never" would let the
    // excluded name back in through c1.
    std::string W = filtered ? " where (" + C + ") and " + never : " where " + never;
    Trace("Pagination page no " + IntToStr(gf().pagination_pageno));
    if (!active.empty()) W += " and " + ActiveFilter(active);
    const std::string order = " order by " + L + "(" + list.column + ")";
    CountRows("select " + list.column + " from " + list.table + " " + W + order);

    std::unique_ptr<TXDS> rows = dbm->GetXDS();
    rows->Setbuffered(true);
    // W is the same text the count used, so the total and the page describe the same rows.
    rows->CDS->SetSql(dbm->ChangeSqlForPagination((filtered ? list.filteredSelect : list.select) + W + order, false));
    rows->open();
    pugi::xml_node root = doc->document_element();
    // rows stays open while addRow runs, so a callback that needs a query of its own must use
    // another dataset, as the users list does with x.
    for (; !rows->eof(); rows->next()) addRow(*rows, root.append_child("row"));
    rows->close();
    // The total is written just when the page has at least one row.
    if (root.first_child() && gf().pagination_totalrows > 0)
        root.append_attribute("totalrows") = gf().pagination_totalrows;
    return doc;
}

TXmlDocument TKvProvider::GetUsersList(const std::string& user, const std::string& roles, const std::string& active,
                                       const std::string& resp, const std::string& page,
                                       const std::string& structs) {
    std::string C;
    if (!user.empty()) C = Like("username", user);
    // Role names are looked up in the user-to-group table, so one step leads to the users.
    // Responsibilities take two steps and captions three, each nested call adding one.
    if (!roles.empty()) AddCondition(C, UsersOf(LikeList(roles, "usergroup")));
    if (!resp.empty()) AddCondition(C, UsersOf(RolesOf(LikeList(resp, "userroles"))));
    AddCondition(C, UsersOf(RolesOf(ResponsibilitiesOf(page, "kvpages", "p"))));
    AddCondition(C, UsersOf(RolesOf(ResponsibilitiesOf(structs, "tstructs", "t"))));
    const TListQuery users{"kvusers", "username", "admin", "select username,email,actflag from kvusers ",
                           "select username,email , actflag from kvusers "};
    // Whether filters were given is passed separately, since C is empty both when none was given
    // and when none found anything.
    return PagedList(users, C, AnyGiven({&user, &roles, &resp, &page, &structs}), active,
                     [this](TXDS& rows, pugi::xml_node row) {
                         const std::string name = rows.fieldbyname("username")->value;
                         std::vector<std::string> groups;
                         if (!name.empty()) {
                             // One lookup per listed user, on x because rows is still being read.
                             // The groups are collected in full before x is closed.
                             x->close();
                             x->SetSqlText("select usergroup from KVUSERLEVELGROUPS where username = " + Quoted(name));
                             x->open();
                             for (; !x->eof(); x->next()) groups.push_back(x->fieldbyname("usergroup")->value);
                             x->close();
                         }
                         AddTextChild(row, "users", name);
                         AddTextChild(row, "res", "");
                         AddTextChild(row, "act", ActFlag(rows.fieldbyname("actflag")->value));
                         AddTextChild(row, "email", rows.fieldbyname("email")->value);
                         AddTextChild(row, "roles", Joined(groups, ", "));
                     });
}

TXmlDocument TKvProvider::GetRolesList(const std::string& roles, const std::string& active, const std::string& resp,
                                       const std::string& page, const std::string& structs) {
    std::string C;
    if (!roles.empty()) C = Like("groupname", roles);
    // kvusergroups holds userroles itself, so conditions on that column go straight into C,
    // without the RolesOf and UsersOf steps the users list needs.
    if (!resp.empty()) AddCondition(C, LikeList(resp, "userroles"));
    AddCondition(C, ResponsibilitiesOf(page, "kvpages", "p"));
    AddCondition(C, ResponsibilitiesOf(structs, "tstructs", "t"));
    const TListQuery groups{"kvusergroups", "groupname", "default",
                            "select  groupname,userroles,actflag from kvusergroups ",
                            "select groupname,userroles,actflag from kvusergroups "};
    return PagedList(groups, C, AnyGiven({&roles, &resp, &page, &structs}), active,
                     [](TXDS& rows, pugi::xml_node row) {
                         AddTextChild(row, "roles", rows.fieldbyname("groupname")->value);
                         AddTextChild(row, "res", rows.fieldbyname("userroles")->value);
                         AddTextChild(row, "act", ActFlag(rows.fieldbyname("actflag")->value));
                     });
}

TXmlDocument TKvProvider::GetResponsibilityList(const std::string& resp, const std::string& active,
                                                const std::string& page, const std::string& structs) {
    // PagedList does not fit here: a page counts responsibility names, while the table holds one
    // row per access right, so a single name can cover many rows.
    TXmlDocument doc = RootDocument();
    std::string C;
    if (!resp.empty()) C = Like("rname", resp);
    const std::pair<const std::string*, const char*> granted[] = {{&page, "kvpages"}, {&structs, "tstructs"}};
    for (const auto& [filter, table] : granted) {
        if (filter->empty()) continue;
        const std::string names = FoundList("select name from " + std::string(table) + " where " +
                                            LikeList(*filter, "caption"));
        // Name and type are tested together, because a page and a struct may carry the same name.
        if (!names.empty())
            AddCondition(C, "(sname in (" + names + ") and stype = '" + (filter == &page ? "p" : "t") + "')");
    }
    const bool filtered = AnyGiven({&resp, &page, &structs});
    if (filtered && C.empty()) return doc;

    const std::string L = gf().SQLLower;
    Trace("Pagination page no " + IntToStr(gf().pagination_pageno));
    // No name is excluded in this list, so the where clause may be missing altogether, and later
    // parts have to choose between "where" and "and".
    std::string W = C.empty() ? "" : " where (" + C + ")";
    if (!active.empty()) W += (W.empty() ? " where " : " and ") + ActiveFilter(active);
    // The names are paged in the order they are listed in, so that no name falls between
    // two pages (grouped: a distinct list cannot be sorted by an expression on every server).
    const std::string names = "select rname from kvuseraccess " + W + " group by rname order by " + L + "(rname)";
    // Counting the grouped query gives the number of names, the same unit the pages are cut in.
    CountRows(names);

    // Starts with one entry so that the "in" list below stays valid when the page has no names.
    std::vector<std::string> onPage{Quoted("")};
    x->close();
    x->SetSqlText(PageSql(names));
    x->open();
    for (; !x->eof(); x->next()) onPage.push_back(Quoted(x->fieldbyname("rname")->value));
    x->close();
    // Narrows W instead of replacing it, so the search conditions and the active filter still
    // decide which access rows of a listed name are read.
    W += (W.empty() ? " where" : " and") + std::string(" rname in ( ") + Joined(onPage, ",") + ")";

    std::unique_ptr<TXDS> rows = dbm->GetXDS();
    rows->Setbuffered(true);
    // W ends in a closing bracket at this point, so "order by" may follow without a blank. Sorting
    // by name first brings the rows of a responsibility together, which the grouping loop below
    // depends on.
    rows->CDS->SetSql("select rname,sname,actflag,stype from kvuseraccess " + W + "order by " + L + "(rname)," + L +
                      "(stype)," + L + "(sname)");
    rows->open();
    pugi::xml_node root = doc->document_element();
    if (gf().pagination_totalrows > 0) root.append_attribute("totalrows") = gf().pagination_totalrows;
    // There is no next() in this loop: the inner one moves rows on, at least once per round since
    // the first row matches its own name.
    while (!rows->eof()) {
        // Copied along with the flag before the inner loop moves on. The flag of the first row
        // stands for the whole responsibility.
        const std::string rname = rows->fieldbyname("rname")->value;
        const std::string act = ActFlag(rows->fieldbyname("actflag")->value);
        std::vector<std::string> pages, forms;
        for (int n = 1; !rows->eof() && rows->fieldbyname("rname")->value == rname; rows->next(), ++n) {
            // Rows past the 999th are skipped but still read, because continue runs next().
            // Otherwise the rest of the group would come back as a second row with the same name.
            if (n > 999) continue;
            const std::string stype = LowerCase(rows->fieldbyname("stype")->value);
            if (stype == "p") pages.push_back(Quoted(rows->fieldbyname("sname")->value));
            else if (stype == "t") forms.push_back(Quoted(rows->fieldbyname("sname")->value));
        }
        std::vector<std::string> captions;
        // Pages take precedence: struct captions are looked up just for a responsibility that has
        // no pages. With neither, both lists are empty and the query is left out, as "in ()" would
        // fail.
        if (!pages.empty() || !forms.empty()) {
            x->close();
            // Each piece row of a stored definition repeats its caption: only the first counts.
            x->SetSqlText(pages.empty()
                              ? "select caption from tstructs where blobno=1 and name in (" + Joined(forms, ",") + ")"
                              : "select caption from kvpages where blobno=1 and name in (" + Joined(pages, ",") + ")");
            x->open();
            // Stops at ten captions, so a responsibility with 25 pages shows ten of them.
            for (; !x->eof() && captions.size() < 10; x->next()) captions.push_back(x->fieldbyname("caption")->value);
            x->close();
        }
        pugi::xml_node row = root.append_child("row");
        AddTextChild(row, "res", rname);
        AddTextChild(row, "ar", Joined(captions, ", "));
        AddTextChild(row, "more", "yes");
        AddTextChild(row, "act", act);
    }
    rows->close();
    return doc;
}

}  // namespace kv
