#include "transaction/uTreeObj.h"

#include <cmath>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"

namespace kv {

namespace {

std::string Id(std::int64_t id) { return IntToStr(id); }

// Ids have up to 16 digits, one more than a double holds: a whole number is read as one.
std::int64_t WholeNumber(TXDS& q, const char* column) {
    const TXField& field = *q.fieldbyname(column);
    std::int64_t whole = 0;
    if (TryStrToInt64(Trim(field.value), whole)) return whole;
    return static_cast<std::int64_t>(std::llround(field.AsFloat()));
}

}  // namespace

TGeneralFunctions& TTreeObj::gf() const { return *DBM->gf; }

// A buffered dataset runs the text of its client copy; statements run unbuffered.
std::unique_ptr<TXDS> TTreeObj::NewQuery(const std::string& sql, bool buffered) const {
    auto q = std::make_unique<TXDS>("TreeObj", DBM->Connection, DBM->gf);
    q->Setbuffered(buffered);
    if (buffered) q->CDS->SetSql(sql);
    else q->SetSqlText(sql);
    return q;
}

// A statement that changes data, its ":name" parameters bound to ids in order.
void TTreeObj::Run(const std::string& sql, const std::vector<std::string>& values) {
    auto q = NewQuery(sql, false);
    for (std::size_t i = 0; i < values.size(); ++i) q->AssignParam(static_cast<int>(i), values[i], "n");
    if (gf().RemoteLogin) q->open();
    else q->execsql();
    q->close();
}

// The first column of the first row as a whole number, 0 without a row.
std::int64_t TTreeObj::Number(const std::string& sql, const std::string& value) {
    auto q = NewQuery(sql);
    if (!value.empty()) q->AssignParam(0, value, "c");
    q->open();
    const std::int64_t n = q->eof() ? 0 : WholeNumber(*q, q->CDS->Field(0).name.c_str());
    q->close();
    return n;
}

TTreeObj::TNode TTreeObj::ReadNode(const std::string& condition) {
    auto q = NewQuery("select treeid,parent,treeorder,treelevel from " + TreeTable + " where " + condition);
    q->open();
    TNode node;
    if (!q->eof()) {
        node.found = true;
        node.treeid = WholeNumber(*q, "treeid");
        node.parent = WholeNumber(*q, "parent");
        node.order = WholeNumber(*q, "treeorder");
        node.level = WholeNumber(*q, "treelevel");
    }
    q->close();
    return node;
}

// Row locks on the tree from a place on (the whole tree without a condition), held
// while the returned dataset lives and until the caller's transaction ends. The MS SQL
// lock is a table hint and so stands right after the table's name.
std::unique_ptr<TXDS> TTreeObj::Lock(const std::string& condition) {
    const bool hint = DBM->Connection->DbType == "ms sql";
    std::string sql = "select * from " + TreeTable;
    if (hint) sql += gf().forupdate;
    if (!condition.empty()) sql += condition;
    if (!hint) sql += gf().forupdate;
    auto q = NewQuery(sql, false);
    q->open();
    return q;
}

// The place of a new last child of Parent: after the parent's last descendant; for a
// top node the end of the tree.
std::int64_t TTreeObj::NewNodeOrder(TRecordId Parent) {
    const TNode parent = ReadNode("treeid=" + Id(Parent));
    if (parent.treeid > 0) {
        auto q = NewQuery("select * from " + TreeTable + " where treeorder > " + Id(parent.order) +
                          " order by treeorder,treelevel");
        q->open();
        std::int64_t last = parent.order;
        for (; !q->eof() && WholeNumber(*q, "treelevel") > parent.level; q->next()) last = WholeNumber(*q, "treeorder");
        q->close();
        return last + 1;
    }
    return Number("select " + gf().SqlNull + "(max(treeorder),0) cnt from " + TreeTable) + 1;
}

void TTreeObj::AddLink(TRecordId parent, TRecordId child) {
    Run("insert into " + TreeLink + " (parent, child) values ( :parent , :child )", {Id(parent), Id(child)});
}

// The node's link rows: its parent's ancestors, then the parent itself.
void TTreeObj::LinkToAncestors(TRecordId parent, TRecordId node) {
    auto q = NewQuery("select parent,child from " + TreeLink + " where child=:parent");
    q->AssignParam(0, Id(parent), "n");
    q->open();
    std::vector<TRecordId> ancestors;
    for (; !q->eof(); q->next()) ancestors.push_back(WholeNumber(*q, "parent"));
    q->close();
    for (TRecordId ancestor : ancestors) AddLink(ancestor, node);
    if (parent > 0) AddLink(parent, node);
}

void TTreeObj::TreeAdd(const std::string& Name, const std::string& gori, const std::string& transid,
                       const std::string& ptable, const std::string& pfield, TRecordId Parent, TRecordId Treeid,
                       TRecordId recid) {
    std::int64_t level = 1, at = 0;
    if (Parent > 0) {
        const TNode parent = ReadNode("treeid=" + Id(Parent));
        if (!parent.found)
            throw EDatabaseError("Unable to Create Node: parent node " + Id(Parent) + " not found in " + TreeTable);
        at = parent.order;
        level = parent.level + 1;
    }
    const auto lock = Lock(at <= 0 ? "" : " where treeorder>=" + Id(at));
    const std::int64_t order = NewNodeOrder(Parent);
    Run("update " + TreeTable + " set treeorder=treeorder+1 where treeorder>=" + Id(order));
    TXDS row("TreeObj_TreeAdd", DBM->Connection, DBM->gf);
    row.Append(TreeTable);
    row.Submit("treeid", Id(Treeid), "n");
    row.Submit("parent", Id(Parent), "n");
    row.Submit("recordid", Id(recid), "n");
    row.Submit("treeorder", Id(order), "n");
    row.Submit("treelevel", Id(level), "n");
    row.Submit("name", Name, "c");
    row.Submit("gori", gori, "c");
    row.Submit("transid", transid, "c");
    row.Submit("ptable", ptable, "c");
    row.Submit("pField", pfield, "c");
    row.Post();
    Run("delete from " + TreeLink + " where child = :recid", {Id(Treeid)});
    LinkToAncestors(Parent, Treeid);
}

void TTreeObj::TreeEdit(TRecordId Treeid, const std::string& newname) {
    TXDS row("TreeObj_TreeEdit", DBM->Connection, DBM->gf);
    row.Edit(TreeTable, "treeid=" + Id(Treeid));
    row.Submit("name", newname, "c");
    row.Post();
}

void TTreeObj::TreeDel(TRecordId Treeid, TRecordId Parent, TRecordId Recordid) {
    const TNode node = ReadNode(Recordid > 0 ? "Recordid=" + Id(Recordid) : "treeid=" + Id(Treeid));
    // Without its node, the gap to close would be at order 0: the whole tree would move.
    if (!node.found) return;
    if (Recordid > 0) {
        Treeid = node.treeid;
        Parent = node.parent;
    }
    const std::int64_t from = Parent > 0 ? ReadNode("treeid=" + Id(Parent)).order : 0;
    const auto lock = Lock("  where treeorder>=" + Id(from));
    Run("delete from " + TreeLink + " where child = :child", {Id(Treeid)});
    Run("delete from " + TreeTable + " where treeid=" + Id(Treeid));
    Run("update " + TreeTable + " set treeorder=treeorder-1 where treeorder>" + Id(node.order));
}

// Nodes are named by their own name followed by their parent's ("Root" for a top node).
std::string TTreeObj::SiblingOrderSql() const {
    const std::string& kind = DBM->Connection->DbType;
    const std::string T = TreeTable, parentName = gf().SqlNull + "(b.name,'Root')";
    if (kind == "oracle")
        return "select a.treeorder from " + T + " a," + T + " b where a.parent =  b.treeid(+) and a.name||" +
               parentName + "=:nm";
    std::string joined = "a.name||" + parentName;
    if (kind == "mysql" || kind == "mariadb") joined = "CONCAT(a.name," + parentName + ")";
    if (kind == "ms sql") joined = "a.name+" + parentName;
    return "select a.treeorder from " + T + " a LEFT JOIN " + T + " b ON a.parent = b.treeid where " + joined +
           "=:nm";
}

void TTreeObj::SortN(const std::string& nm1, const std::string& nm2, TRecordId Treeid, TRecordId parent,
                     const std::string& pname, const std::string&) {
    const std::int64_t b = parent > 0 ? ReadNode("treeid=" + Id(parent)).order : 0;
    const auto lock = Lock(" where treeorder >= " + Id(b));
    const std::int64_t o1 = Number(SiblingOrderSql(), nm1 + pname);
    const std::int64_t o2 = Number(SiblingOrderSql(), nm2 + pname);
    // Without both nodes there is no place to take: the node would leave the order.
    if (o1 == 0 || o2 == 0) return;
    const std::string T = TreeTable, node = Id(Treeid);
    // Only the nodes between the two places move by one, so the order stays dense.
    if (o2 < o1) {
        Run("update " + T + " set treeorder = " + Id(o2) + " where treeid=" + node);
        Run("update " + T + " set treeorder = treeorder +1 where treeorder >= " + Id(o2) + " and treeid <> " + node +
            " and treeorder <" + Id(o1));
    } else {
        Run("update " + T + " set treeorder = " + Id(o2 - 1) + " where treeid=" + node);
        Run("update " + T + " set treeorder = treeorder - 1 where treeorder < " + Id(o2) + " and treeid<>" + node +
            " and treeorder > " + Id(o1));
    }
}

std::string TTreeObj::FixTreeLink() {
    Run("delete from " + TreeLink);
    auto q = NewQuery("select name,parent,treeid,Treelevel from " + TreeTable + " where treelevel > 1 order by treeorder");
    q->open();
    for (; !q->eof(); q->next()) {
        gf().DoDebug().Msg("Fixing Link for " + q->fieldbyname("name")->value + " Treelevel " +
                           q->fieldbyname("treelevel")->value);
        const TRecordId parent = WholeNumber(*q, "parent"), node = WholeNumber(*q, "treeid");
        LinkToAncestors(parent, node);
        gf().DoDebug().Msg(Id(parent) + "  " + Id(node));
    }
    q->close();
    return "Finished successfully";
}

TRecordId TTreeObj::GetPRecordid(TRecordId treeid) {
    return Number("select recordid from " + TreeTable + " where treeid=" + Id(treeid));
}

void TTreeObj::UpdateParentid(TRecordId recid, TRecordId PRecordid, const std::string& PrimaryTable,
                              const std::string& tparent) {
    const std::string where = " where " + PrimaryTable + "id=" + Id(recid);
    const auto attempt = [&](const std::string& sql, const std::string* value) {
        try {
            auto q = NewQuery(sql, false);
            if (value) q->AssignParam(0, *value, "c");
            if (gf().RemoteLogin) q->open();
            else q->execsql();
            q->close();
        } catch (const Exception& e) {
            gf().DoDebug().Log(gf().Kvp_logstr + "\\uTreeObj\\UpdateParentid - " + e.Message());
            gf().DoDebug().Msg(e.Message());
        }
    };
    attempt("update " + PrimaryTable + " set parentid=" + Id(PRecordid) + where, nullptr);
    attempt("update " + PrimaryTable + " set parentval=:pv" + where, &tparent);
}

bool TTreeObj::duplicate(const std::string& nm, TRecordId pid) {
    return Number("select count(*) cnt from " + TreeTable + " where parent=" + Id(pid) + " and " + gf().SQLLower +
                      "(name)=:nm",
                  LowerCase(nm)) > 0;
}

bool TTreeObj::isChildExists(TRecordId Treeid, TRecordId Recordid) {
    gf().DoDebug().Msg("Executing isChildExists");
    if (Treeid == 0) {
        const TNode node = ReadNode("recordid=" + Id(Recordid));
        // A record without a node has no children; node 0 would stand for the top nodes.
        if (!node.found) return false;
        Treeid = node.treeid;
    }
    const std::int64_t cnt = Number("select count(*) cnt from " + TreeTable + " where parent=" + Id(Treeid));
    gf().DoDebug().Msg("Cnt - " + Id(cnt));
    return cnt > 0;
}

}  // namespace kv
