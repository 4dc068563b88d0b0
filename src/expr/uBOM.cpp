// Explosion, revision and preparation of bill-of-materials trees.
#include "expr/uBOM.h"

#include <algorithm>

#include "expr/uCalcData.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"
#include "platform/ui/Dialogs.h"
#include "session/uDBManager.h"
#include "session/uGeneralFunctions.h"
#include "session/uXDS.h"
#include "structstore/uKvProvider.h"

namespace kv {

namespace {

// Builds flattened item trees in bomtree, where a row carries its order number and level, and cuts
// a copy of one tree down to its state on a given date. A queued item is either exploded, by
// walking the component query with a stack of open datasets, or revised, by splicing in added
// subtrees and copying the result into the trees that use the item. Statements run through one
// reused dataset, work, while reads get datasets of their own that can stay open meanwhile. The
// session dbm must be set before either public method is called.
const char kUnitSavepoint[] = "kv_bom_item";

// A Boolean column as the servers write it: "t"/"true" (PostgreSQL) or 1 (MariaDB).
bool Flag(const TXDS& ds, const std::string& column) {
    const std::string v = LowerCase(Trim(TextAt(ds, column)));
    return v == "t" || v == "true" || v == "1";
}

// The element's text, or none when the element is missing.
bool ChildText(pugi::xml_node parent, const char* name, std::string& text) {
    const pugi::xml_node node = parent.child(name);
    // The caller's text is left as it was here. An element that is present but empty still counts
    // as found and gives an empty text.
    if (!node) return false;
    text = node.child_value();
    return true;
}

}  // namespace

// Defined here and not in the header because TXDS is only declared there, and destroying the
// unique_ptr members needs its full type.
TBOM::TBOM() = default;
TBOM::~TBOM() = default;

// Both public methods pass through here before their first statement, so a missing session ends in
// this exception before dbm is used elsewhere.
TGeneralFunctions& TBOM::gf() const {
    if (!dbm) throw Exception("The bill of materials has no database session");
    return *dbm->gf;
}

void TBOM::Trace(const std::string& line) const {
    if (gf().DoDebug().Msg) gf().DoDebug().Msg(line);
}

std::unique_ptr<TXDS> TBOM::Prepared(const std::string& name, const std::string& sql,
                                     const std::vector<Param>& params) {
    auto ds = std::make_unique<TXDS>(name, dbm->Connection, &gf());
    ds->SetSqlText(sql);
    for (const Param& p : params) Bind(*ds, p.name, p.value, p.type);
    return ds;
}

// Reuses the work dataset, made on first use, so the affected-row count of a statement can be read
// from it only until the next Run.
void TBOM::Run(const std::string& sql, const std::vector<Param>& params) {
    TXDS& ds = *(work ? work : work = std::make_unique<TXDS>("Work", dbm->Connection, &gf()));
    ds.close();
    ds.SetSqlText(sql);
    for (const Param& p : params) Bind(ds, p.name, p.value, p.type);
    ds.execsql();
}

// Gives each query a dataset of its own, owned by the caller, so that a result can stay open while
// Run changes tables or further queries are opened.
std::unique_ptr<TXDS> TBOM::Open(const std::string& sql, const std::vector<Param>& params) {
    auto ds = Prepared("Q", sql, params);
    ds->open();
    return ds;
}

bool TBOM::AsOneUnit(const std::function<bool()>& step) { return dbm->AsOneUnit(kUnitSavepoint, step); }

// ---- The queue

void TBOM::ExplodeBOM() {
    // Without a provider, document or xbom element the node stays empty, and each queued item is
    // then reported and refused by Explode or Revise.
    const TXmlDocument doc = kvp ? kvp->GetBOMXML() : nullptr;
    Trace(">>Executing Explode BOM");
    const pugi::xml_node xbom = doc ? doc->document_element().child("xbom") : pugi::xml_node();
    // The queue is copied first because its rows are deleted while the items are worked on. An
    // item queued twice is worked on twice, although the first delete by itemid already removes
    // both rows.
    std::vector<std::pair<std::string, std::string>> queue;
    for (auto q1 = Open("Select * from CreateBOM", {}); !q1->eof(); q1->next())
        queue.emplace_back(TextAt(*q1, "itemid"), LowerCase(TextAt(*q1, "BOMAction")));
    // An item whose definition is missing or whose tree has a cycle keeps its queue row, so
    // that it is worked on again once the definition is mended.
    auto q2 = Prepared("Q2", "delete from createbom where itemid=:id", {});
    for (const auto& [item, action] : queue) {
        // Only the action "new", in any case, rebuilds the tree; any other text, an empty one
        // included, means a revision.
        const bool done = AsOneUnit([&] { return action == "new" ? Explode(xbom, item) : Revise(xbom, item); });
        if (!done) continue;
        q2->close();
        Bind(*q2, "id", item, "n");
        q2->execsql();
    }
}

// ---- Explosion

std::unique_ptr<TXDS> TBOM::OpenComponents(const std::string& sql, const std::string& parent, int orderno,
                                           const std::string& item, int level) {
    Trace("prmparentid - " + parent);
    Trace("prmorderno - " + IntToStr(orderno));
    Trace("prmbomid - " + item);
    Trace("prmlevelno - " + IntToStr(level));
    return Open(sql, {{"prmparentid", parent}, {"prmorderno", IntToStr(orderno)}, {"prmbomid", item},
                      {"prmlevelno", IntToStr(level)}});
}

bool TBOM::Explode(pugi::xml_node xbom, const std::string& item) {
    std::string components;
    if (!xbom) {
        ui::ShowMessage("Unable to find the xbom node in XML");
        return false;
    }
    if (!ChildText(xbom, "createbom", components)) {
        ui::ShowMessage("Unable to find the createbom node in xbom Node");
        return false;
    }
    // The two zeros are sentinels: numbers are inserted between them from index 1 on, and the
    // renumbering below leaves out both ends.
    ords.Clear();
    ords.Add("0");
    ords.Add("0");
    // position is the index in ords of the component the walk stands on; inserted counts the rows
    // put into bomtree so far and is handed to the component query as prmorderno.
    int position = 0, inserted = 0;
    Trace("id - " + item);
    Run("delete from bomtree where bomid=:id", {{"id", item}});
    std::string parent = item;
    QList.push_back(OpenComponents(components, parent, inserted, item, 1));
    parents.Clear();
    parents.Add(parent);
    bool cycle = false;
    for (;;) {
        TXDS& newest = *QList.back();
        if (!newest.eof()) {
            // The query that was opened for reading now feeds the insert, with the same parent and
            // the same prmorderno. inserted may therefore grow only after this statement, or the
            // rows stored and the numbers noted in ords could differ.
            Run("Insert into bomtree " + components, {{"prmparentid", parent}, {"prmorderno", IntToStr(inserted)},
                                                      {"prmbomid", item},
                                                      {"prmlevelno", IntToStr(static_cast<int>(QList.size()))}});
            inserted += newest.Q().RecordCount();
            // The components go directly behind their parent. If A has B (1) and C (2), ords is
            // 0,1,2,0; when B then yields D (3), it becomes 0,1,3,2,0, which is depth-first order.
            int at = ++position;
            for (newest.first(); !newest.eof(); newest.next()) ords.Insert(at++, TextAt(newest, "orderno"));
            // The walk always descends into the first component, whatever its HasBOM.
            newest.first();
            parent = TextAt(newest, "childid");
        } else {
            // Climbs back up: the exhausted query and its id on the path are dropped together, and
            // the query above moves to its next component. When that one is at its end too, the
            // climb goes on; an empty stack ends the walk.
            while (!QList.empty()) {
                QList.pop_back();
                parents.Delete(parents.Count() - 1);
                if (QList.empty()) break;
                TXDS& up = *QList.back();
                up.next();
                if (up.eof()) continue;
                ++position;
                if (Flag(up, "HasBOM")) {
                    parent = TextAt(up, "childid");
                    break;
                }
                // A component without a bill of its own ends its query: the rest is not visited.
            }
        }
        if (QList.empty()) break;
        const int depth = static_cast<int>(QList.size());
        QList.push_back(OpenComponents(components, parent, inserted, item, depth));
        // Only the ids on the current path are compared, so a component may occur in several
        // branches and is a cycle only beneath itself. The false result makes the unit of work
        // take back the delete and the inserts.
        if (parents.IndexOf(parent) >= 0) {
            ui::ShowMessage("Cyclic reference encountered in BOMTree. Parent Id " + parent);
            cycle = true;
            break;
        }
        parents.Add(parent);
    }
    if (!cycle) {
        // New numbers are written as negatives so that they can't be mistaken for old ones still
        // to be changed. With 1,3,2 in ords, turning 3 into 2 directly would let the next step, 2
        // into 3, catch that row as well; instead 3 becomes -2, 2 becomes -3, and the signs are
        // dropped at the end.
        for (int i = 1; i <= ords.Count() - 2; ++i) {
            Trace("newno - " + IntToStr(-i));
            Trace("oldno - " + ords[i]);
            Trace("bomid - " + item);
            Run("update bomtree set orderno = :newno where orderno = :oldno and bomid=:bomid",
                {{"newno", IntToStr(-i)}, {"oldno", ords[i]}, {"bomid", item}});
        }
        Run("update bomtree set orderno = abs(orderno) where orderno < 0", {});
    }
    QList.clear();
    ords.Clear();
    parents.Clear();
    return !cycle;
}

// ---- Revision

bool TBOM::Revise(pugi::xml_node xbom, const std::string& item) {
    std::string mod, count, added;
    // Every text the revision needs is checked before any table changes.
    const char* missing = !xbom                                   ? "xbom tag is not found in xml doc"
                          : !ChildText(xbom, "revisemod", mod)     ? "<revisemod> tag is not found in <xbom> node"
                          : !ChildText(xbom, "revisecount", count) ? "<revisecount> tag is not found in <xbom> tag"
                          : !ChildText(xbom, "revisenew", added)   ? "<revisenew> tag is not found in <xbom> tag"
                                                                   : nullptr;
    if (missing) {
        ui::ShowMessage(missing);
        return false;
    }
    Run("Insert into bomtree " + mod, {{"parentid", item}});
    Run("update bomtree set orderno=abs(orderno) where orderno<0 and bomid=:itemid", {{"itemid", item}});
    // The number of passes is the number of rows this query returns, not a value in them.
    const int passes = Open(count, {{"parentid", item}})->Q().RecordCount();
    // The sum of the places opened by earlier passes. The order numbers that a pass reads don't
    // include it, so it is added to them.
    int shift = 0;
    for (int r = 1; r <= passes; ++r) {
        Run("delete from bomtemp", {});
        Run("insert into bomtemp " + added, {{"parentid", item}, {"rno", IntToStr(r)}});
        const auto temp = Open("select * from bomtemp", {});
        if (temp->eof()) continue;
        // temp was read before the update below, so the shift is added here by hand to match the
        // numbers that bomtemp is about to get.
        const int start = static_cast<int>(NumberAt(*temp, "orderno")) + shift;
        const std::string child = TextAt(*temp, "childid");
        Run("update bomtemp set orderno = orderno + :uorderno", {{"uorderno", IntToStr(shift)}});
        Run("insert into bomtemp select * from bomtree where bomid = :prmbomid", {{"prmbomid", child}});
        // Makes room for the new line and the child's own tree. With the new line at 3 and two
        // lines below it, these get 4 and 5, n is 3, and the old lines from 3 on move to 6 and
        // beyond.
        const int n = RenumberTemp(child, start);
        // The child's lines go one level deeper, beneath the new line. This and the renumbering
        // find them by the child's bomid, so both must come before the next statement gives them
        // the item's id.
        Run("update bomtemp set levelno = levelno+1 where bomid = :childid", {{"childid", child}});
        Run("update bomtemp set bomid = :bomid where bomid = :childid", {{"bomid", item}, {"childid", child}});
        Run("update bomtree set orderno = orderno + :uorderno where bomid = :bomid and orderno >= :porderno",
            {{"uorderno", IntToStr(n)}, {"bomid", item}, {"porderno", IntToStr(start)}});
        Run("insert into bomtree select * from bomtemp", {});
        shift += n;
    }
    // The users are collected before any is changed, because CarryInto rewrites the table that the
    // second query reads. ApplyRevisions decides when it has rows for the item; otherwise the
    // trees with a line for it are taken.
    std::vector<std::string> users;
    auto change = Open("Select ParentId as ChangeBOM from ApplyRevisions where bomid = :itemid", {{"itemid", item}});
    if (change->eof()) change = Open("Select BOMID as ChangeBOM from BOMTree where ChildId = :itemid", {{"itemid", item}});
    for (; !change->eof(); change->next()) users.push_back(TextAt(*change, "ChangeBOM"));
    for (const std::string& user : users) CarryInto(item, user);
    return true;
}

int TBOM::RenumberTemp(const std::string& component, int start) {
    struct Line {
        std::string parent, child, orderno;
    };
    std::vector<Line> lines;
    for (auto q = Open("select * from bomtemp where BOMId = :prmbomid order by orderno", {{"prmbomid", component}});
         !q->eof(); q->next())
        lines.push_back({TextAt(*q, "parentid"), TextAt(*q, "childid"), TextAt(*q, "orderno")});
    // The place at start belongs to the new line itself, so its subtree begins one further on.
    int k = start + 1;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& l = lines[i];
        Run("update bomtemp set orderno = :prmuord where bomid = :prmbomid and parentid = :prmparentid and childid = "
            ":prmchildid and orderno = :prmord",
            {{"prmuord", IntToStr(k)}, {"prmbomid", component}, {"prmparentid", l.parent}, {"prmchildid", l.child},
             {"prmord", l.orderno}});
        // Versions of one line share a number.
        const bool nextIsVersion =
            i + 1 < lines.size() && lines[i + 1].parent == l.parent && lines[i + 1].child == l.child;
        if (!nextIsVersion) ++k;
    }
    // Counts lines, not numbers used, plus one for the new line. From start 3, two versions of X
    // and one Y get 4, 4 and 5, and the result 4 moves what follows from 3 to 7; the unused 6 is a
    // harmless gap.
    return static_cast<int>(lines.size()) + 1;
}

// The lines after a replaced subtree move by the difference in its size, so that order
// numbers stay unique; the places are replaced from the last one back, so that a move never
// touches a place still to come.
void TBOM::CarryInto(const std::string& item, const std::string& user) {
    Run("delete from bomtemp", {});
    std::vector<std::pair<int, int>> places;  // order number and level of each line using the item
    for (auto q = Open("Select * from BOMTree where BOMId = :BOMId and ChildId = :ItemId",
                       {{"BOMId", user}, {"ItemId", item}});
         !q->eof(); q->next())
        places.emplace_back(static_cast<int>(NumberAt(*q, "orderno")), static_cast<int>(NumberAt(*q, "levelno")));
    std::sort(places.rbegin(), places.rend());
    for (const auto& [orderno, level] : places) {
        Run("Insert into bomtemp select * from bomtree where BOMId = :Itemid", {{"Itemid", item}});
        // Must be read before the next Run, which replaces the count; the Open below has its own
        // dataset and leaves it alone.
        const long long added = work->Q().RowsAffected();
        const auto next = Open(
            "Select Min(OrderNo) As MaxOrd from BOMTree where BOMId = :BomId and OrderNo > :StartOrder and LevelNo "
            "<= :LevelNo",
            {{"BomId", user}, {"StartOrder", IntToStr(orderno + 1)}, {"LevelNo", IntToStr(level)}});
        int end = (next->eof() ? 0 : static_cast<int>(NumberAt(*next, "MaxOrd"))) - 1;
        // With no later line at this level or above, end comes out as -1, and the subtree is taken
        // to reach to the end of the tree.
        if (end < 0) end = 32000;
        Run("Delete from BOMTree where BOMId = :Bomid and OrderNo >= :StartOrder and OrderNo <= :EndOrder",
            {{"Bomid", user}, {"StartOrder", IntToStr(orderno + 1)}, {"EndOrder", IntToStr(end)}});
        const long long removed = work->Q().RowsAffected();
        // If three old lines at 5 to 7 give way to five new ones, the lines after 7 move up by 2.
        // A smaller subtree gives a negative difference and closes the gap.
        Run("Update BOMTree Set OrderNo = OrderNo + :RCount where BOMId = :BOMId and OrderNo > :EndOrder",
            {{"RCount", IntToStr(static_cast<int>(added - removed))}, {"BOMId", user}, {"EndOrder", IntToStr(end)}});
        // The copy is placed relative to the line that uses the item: under a line at 4 on level
        // 2, its row 1 on level 1 becomes 5 on level 3. The statement has no condition, so bomtemp
        // must hold the copy for this one place only.
        Run("Update BOMTemp set OrderNo = :StartOrder + OrderNo, BOMId = :BOMId, LevelNo = LevelNo + :ParentLevel",
            {{"StartOrder", IntToStr(orderno)}, {"BOMId", user}, {"ParentLevel", IntToStr(level)}});
        Run("insert into bomtree select * from bomtemp", {});
        Run("delete from bomtemp", {});
    }
}

// ---- Preparation

void TBOM::PrepareBOM(const std::string& TableName, const std::string& Itemid, TDateTime EffectiveDate) {
    // The table's name becomes part of several statements.
    gf().RequireSqlName(TableName);
    const std::string trimmed = Trim(Itemid);
    // Anything that does not begin with "select", in any case, is taken as a single item id.
    if (LowerCase(trimmed).rfind("select", 0) != 0) return PrepareItem(TableName, Itemid, EffectiveDate);
    std::vector<std::string> items;
    for (auto q = Open(OnReplaceTempTable ? OnReplaceTempTable(trimmed) : trimmed, {}); !q->eof(); q->next())
        items.push_back(TextAt(*q, q->Q().Field(0).name));
    for (const std::string& item : items) PrepareItem(TableName, item, EffectiveDate);
}

void TBOM::PrepareItem(const std::string& table, const std::string& item, TDateTime date) {
    StrToFloat(Trim(item), gf().FormatSettings);  // an item id that is no number is a conversion error
    const std::string session = IntToStr(gf().SesCount);
    const std::string scratch = "btemp" + session;
    Trace(">>Executing Prepare BOM-");
    try {
        Run("drop table " + scratch, {});
    } catch (const Exception&) {
        // none left over from an earlier preparation of this session
    }
    // Copies the columns of bomtree without any rows, so that the "select *" insert below fits.
    Run("create table " + scratch + " as select * from bomtree where 1=0", {});
    // The item itself becomes the root line, its own parent and child, with order number and level
    // 0.
    Run("insert into " + scratch +
            " (orderno, parentid, childid, bomid, parentqty, childqty, levelno) values (0,:itemid,:itemid,:itemid, "
            "1,1,0)",
        {{"itemid", item}});
    Run("insert into " + scratch + " select * from bomtree where bomid = :itemid", {{"itemid", item}});
    // Added only after the rows are copied from bomtree, which fills the scratch table by column
    // position. The result table must have the same columns in this order, with connectno last.
    Run("alter table " + scratch + " add connectno numeric(5)", {});
    Run("update " + scratch + " set connectno=:c", {{"c", session}});
    // Clears only this session's earlier result for this item; other sessions and items in the
    // table keep theirs.
    Run("delete from " + table + " where connectno=:cno and bomid=:id", {{"cno", session}, {"id", item}});
    Run("Insert into " + table + " select * from " + scratch, {});
    Run("drop table " + scratch, {});

    struct Line {
        std::string parent, child, orderno, status;
        TDateTime date;
        int level;
    };
    std::vector<Line> lines;
    for (auto q = Open("Select * from " + table + " where bomid = :bomid and connectno = :cno order by orderno, "
                                                  "effectivedate",
                       {{"bomid", item}, {"cno", session}});
         !q->eof(); q->next())
        lines.push_back({TextAt(*q, "parentid"), TextAt(*q, "childid"), TextAt(*q, "orderno"),
                         TextAt(*q, "rstatus"), DateAt(*q, "effectivedate"),
                         static_cast<int>(NumberAt(*q, "levelno"))});
    const std::string keys = " and bomid=:bomid and connectno=:cno";
    // Deletes one order number's rows under a further condition. A date is bound only when given,
    // so edate must be passed exactly when the condition names :edate.
    const auto remove = [&](const std::string& condition, const std::string& orderno, const TDateTime* edate) {
        std::vector<Param> params{{"ono", orderno}, {"bomid", item}, {"cno", session}};
        if (edate) params.push_back({"edate", DateParam(gf(), *edate), "d"});
        Run("delete from " + table + " where orderno = :ono" + condition, params);
    };
    const auto deleteVersion = [&](const Line& l) { remove(keys + " and effectivedate=:edate", l.orderno, &l.date); };
    const Line* current = nullptr;
    TDateTime kept = 0;
    bool cut = false;
    int cutLevel = 0;
    // The order of the query puts versions of a line next to each other, oldest first, and a
    // line's subtree directly behind it. As of day 25, versions of days 10, 20 and 30 leave only
    // day 20: it removes 10 when it is reached, and 30 is deleted as too late.
    for (const Line& l : lines) {
        if (current && l.parent == current->parent && l.child == current->child) {
            if (l.date > date) {
                deleteVersion(l);
                continue;
            }
            remove(" and effectivedate = :edate" + keys, current->orderno, &kept);
            // A later valid version that is not a deletion brings the line back, so the lines
            // beneath it are kept again.
            if (l.status != "d") cut = false;
        }
        if (current && cut) {
            // Lines deeper than the removed one belong to it and go too. After a cut at level 2,
            // levels 3 and 4 are deleted until a line at level 2 or 1 ends the cut.
            if (l.level > cutLevel) {
                remove(keys, l.orderno, nullptr);  // under a removed line
                continue;
            }
            cut = false;
        }
        current = &l;
        kept = l.date;
        if (l.date > date) {
            deleteVersion(l);
            cut = true;
            cutLevel = l.level;
        } else if (l.status == "d") {
            // Status "d" marks the line as deleted from this date on, so this version and the
            // older ones go together.
            remove(" and effectivedate <= :edate" + keys, l.orderno, &kept);
            cut = true;
            cutLevel = l.level;
        }
    }
    // Comes last because the loop deletes by the order numbers read before it. The root line moves
    // from 0 to 1 in both number and level.
    Run("update " + table + " set orderno=orderno+1, levelno=levelno+1 where connectno=:cno and bomid=:id",
        {{"cno", session}, {"id", item}});
}

}  // namespace kv
