// The change-management console's mass update over PostgreSQL and MariaDB sessions: the order
// in which structures are loaded and finished, the summary, the property table, the SQL
// lines, the flags, KvpFlds edits and their errors, and what becomes of each structure's
// database work with and without the store-dependency handler.
#include <gtest/gtest.h>

#include "expr/UOmbrinEVAL.h"
#include "expr/VectorStore.h"
#include "platform/rtl/Exception.h"
#include "session/uXDS.h"
#include "structstore/KvProviderSession.h"

namespace kv {
namespace {

using test::Server;

// Each run starts Results.txt anew with this head, so a test compares the whole file with the head
// and the lines of its last run.
const char kHead[] = "Change Management Console Update Summary\r\n************************************\r\n";

// kvp_appmgr lists the fields to change, kvpflds holds one row for each field, and the console
// store supplies what to change. Run evaluates domassupdate; Field and Column then read back the
// stored definition and the table row, which have to agree.
class MassUpdateTest : public ::testing::TestWithParam<Server> {
protected:
    MassUpdateTest() {
        s.dbm->gf->connectionname = "proj";
        s.Exec("create table kvp_appmgr (tstruct varchar(15), fname varchar(30))");
        s.Exec("create table kvpflds (tstruct varchar(15), fname varchar(30), caption varchar(300),"
               " expression varchar(300), valexpr varchar(300), fldsql text, srcfld varchar(300),"
               " hidden varchar(1), readonly varchar(1))");
        ev.SetStoreData(&console);
        Console("caption", "old", "New");
    }

    void Console(const std::string& changewhat, const std::string& search, const std::string& replace,
                 const std::string& readonly = "n/a", const std::string& visible = "n/a") {
        // Clearing first lets a test call Console again for its next run. The default "n/a" leaves
        // both flags as they are.
        console.records.clear();
        for (const auto& [name, value] : {std::pair{"changewhat", changewhat}, {"searchstr", search},
                                          {"replacestr", replace}, {"readonly", readonly}, {"visible", visible}})
            console.records.push_back({name, "c", value, "", 1});
    }
    // A structure whose fields hold the given inner XML, each with its KvpFlds row.
    void Structure(const std::string& name, const std::vector<std::pair<std::string, std::string>>& fields) {
        std::string xml = "<root>";
        for (const auto& [field, inner] : fields) {
            xml += "<" + field + ">" + inner + "</" + field + ">";
            // 'kept' and 'x' are markers: the runs write T or F into the flag columns, so an 'x'
            // found afterwards means that the column was not touched.
            s.Exec("insert into kvpflds (tstruct, fname, caption, hidden, readonly) values ('" + name + "', '" +
                   field + "', 'kept', 'x', 'x')");
        }
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string((xml + "</root>").c_str()));
        s.store->SetStructure("tstructs", name, "", doc, false);
    }
    void Change(const std::string& tstruct, const std::string& fname) {
        s.Exec("insert into kvp_appmgr values ('" + tstruct + "', '" + fname + "')");
    }
    // Stores every structure, as a host of the console would.
    void StoreEveryStructure() {
        // An empty answer means success: the structure is then stored and its kvpflds edits are
        // kept.
        ev.OnCallStoreDependency = [](pugi::xml_document&, std::string) { return std::string(); };
    }
    std::string Run() {
        EXPECT_TRUE(ev.Evaluate("domassupdate()")) << ev.ErrorMsg;
        return s.dir.exists("Results.txt") ? s.dir.read("Results.txt") : "(no summary)";
    }
    // The returned node points into fLoaded, which the next call replaces, so a node must not be
    // used after another call of Field.
    pugi::xml_node Field(const std::string& tstruct, const std::string& field) {
        fLoaded = s.store->GetStructure("tstructs", tstruct, "", "");
        return fLoaded->document_element().child(field.c_str());
    }
    // A null comes back as "(null)", so it cannot be mistaken for an empty text.
    std::string Column(const std::string& column, const std::string& tstruct, const std::string& fname) const {
        return s.Scalar("select coalesce(" + column + ", '(null)') from kvpflds where tstruct = '" + tstruct +
                        "' and fname = '" + fname + "'");
    }

    // The evaluator is built from the session and has to be declared after it.
    test::StoreSession s{GetParam()};
    test::VectorStore console;
    TOmbrinEVAL ev{TEvalServices{*s.dbm->gf, s.dbm.get(), s.store.get()}};
    TXmlDocument fLoaded;
};

TEST_P(MassUpdateTest, EachStructureIsLoadedOnceAndFinishedBeforeTheNext) {
    Structure("a", {{"f1", "<a2>Old one</a2>"}, {"f2", "<a2>OLD two</a2>"}});
    Structure("b", {{"f1", "<a2>old three</a2>"}});
    // The rows go in with b first and an upper-case "F1", yet a is handled first and the field is
    // found: the order is by structure, and names match in any case.
    Change("b", "F1");
    Change("a", "f1");
    Change("a", "f2");
    std::vector<std::string> handled;
    // The handler gets the definition after all of the structure's fields were changed and the
    // root was marked with mupd and mupddt. For a it sees both new captions in one call; b has no
    // f2, so nothing follows its "|".
    ev.OnCallStoreDependency = [&](pugi::xml_document& xml, std::string name) {
        const pugi::xml_node root = xml.document_element();
        EXPECT_STREQ(root.attribute("mupd").value(), "y");
        EXPECT_FALSE(std::string(root.attribute("mupddt").value()).empty());
        handled.push_back(name + ":" + root.child("f1").child_value("a2") + "|" + root.child("f2").child_value("a2"));
        return name == "b" ? std::string("b is in use") : std::string();
    };
    // The report is shown once for the run, not once for each structure.
    int shown = 0;
    ev.OnShowReport = [&] { ++shown; };
    EXPECT_EQ(Run(), std::string(kHead) +
                         "Updating Tstruct : a\r\nTstruct : a has been updated successfully.\r\n\r\n"
                         "Updating Tstruct : b\r\nError : b is in use\r\n\r\n");
    EXPECT_EQ(handled, (std::vector<std::string>{"a:New one|New two", "b:New three|"}));
    EXPECT_EQ(shown, 1);
    EXPECT_STREQ(Field("a", "f2").child_value("a2"), "New two");
    // The refused structure keeps its stored definition, although the handler was given a changed
    // copy.
    EXPECT_STREQ(Field("b", "f1").child_value("a2"), "old three");
    EXPECT_EQ(Column("caption", "a", "f1") + Column("caption", "a", "f2"), "New oneNew two");
    EXPECT_EQ(Column("caption", "b", "f1"), "kept");  // taken back with its structure
    EXPECT_FALSE(s.dbm->InTransaction());
}

TEST_P(MassUpdateTest, WithoutTheStoreDependencyHandlerNothingIsStoredOrKept) {
    Structure("a", {{"f1", "<a2>Old</a2>"}});
    Change("", "f1");  // before any structure: nothing to change
    Change("a", "f1");
    // Without a handler the summary names the structure but reports neither success nor an error.
    EXPECT_EQ(Run(), std::string(kHead) + "Updating Tstruct : a\r\n");
    EXPECT_STREQ(Field("a", "f1").child_value("a2"), "Old");
    EXPECT_EQ(Column("caption", "a", "f1"), "kept");
    EXPECT_FALSE(s.dbm->InTransaction());

    // A failure on the way takes back the structure's work before it ends the call.
    ev.OnCallStoreDependency = [](pugi::xml_document&, std::string) -> std::string { throw Exception("lost"); };
    Run();
    EXPECT_NE(s.ErrorLog().find("\\uOmbrinEval\\CallFunction - lost"), std::string::npos);
    EXPECT_EQ(Column("caption", "a", "f1"), "kept");
    EXPECT_FALSE(s.dbm->InTransaction());
    // Back to no handler, which the summaries of the following runs depend on.
    ev.OnCallStoreDependency = nullptr;

    // An empty list still finishes a structure without a name.
    s.Exec("delete from kvp_appmgr");
    EXPECT_EQ(Run(), std::string(kHead) + "Updating Tstruct : \r\n");
    // Nothing happens unless the evaluator works on its data store.
    s.dir.write("Results.txt", "before");
    // With the switch off, even the summary file is left alone, so the text written beforehand is
    // still there.
    ev.WorkOnStoreData = false;
    EXPECT_EQ(Run(), "before");
}

// The caller's transaction stays open and its own work stays in it; each structure's
// KvpFlds edits are kept or taken back through a savepoint.
TEST_P(MassUpdateTest, InsideACallersTransactionOnlyTheStructuresOwnEditsAreTakenBack) {
    // The marker row stands for the caller's own work, which has to survive both runs and the
    // commit.
    s.Exec("create table marker (n int)");
    Structure("a", {{"f1", "<a2>Old</a2>"}});
    Structure("b", {{"f1", "<a2>Old</a2>"}});
    Change("a", "f1");
    Change("b", "f1");
    const std::string connection = s.dbm->gf->connectionname;
    s.dbm->StartTransaction(connection);
    std::unique_ptr<TXDS> x = s.dbm->GetXDS();
    x->SetSqlText("insert into marker values (1)");
    x->execsql();
    ev.OnCallStoreDependency = [](pugi::xml_document&, std::string name) {
        return name == "b" ? std::string("refused") : std::string();
    };
    // In this run a is accepted and keeps "New", while b is refused and returns to 'kept'.
    Run();
    ASSERT_TRUE(s.dbm->InTransaction());
    ev.OnCallStoreDependency = nullptr;
    // An empty search would set every caption to "Again"; as there is no handler, none of these
    // edits may be found after the commit.
    Console("caption", "", "Again");
    Run();  // no handler: every edit of this run is taken back
    ASSERT_TRUE(s.dbm->InTransaction());
    // The caller ends its own transaction. Only now do the marker row and the edit of a become
    // permanent.
    s.dbm->Commit(connection);
    EXPECT_EQ(s.Scalar("select count(*) from marker"), "1");
    EXPECT_EQ(Column("caption", "a", "f1") + " " + Column("caption", "b", "f1"), "New kept");
    EXPECT_STREQ(Field("a", "f1").child_value("a2"), "New");
}

INSTANTIATE_TEST_SUITE_P(Servers, MassUpdateTest, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

// The same fixture under a second name, so that the tests below can be instantiated for PostgreSQL
// alone.
class MassUpdatePgTest : public MassUpdateTest {};

TEST_P(MassUpdatePgTest, EveryPropertyChangesItsElementAndColumn) {
    struct Case {
        const char *changewhat, *field, *column, *search, *replace, *before, *after;
    } cases[] = {
        {"Caption", "<a2>Old Name</a2>", "caption", "OLD", "New", "Old Name", "New Name"},
        {"expression", "<a13>a+a</a13>", "expression", "A", "b", "a+a", "b+b"},
        {"validation", "<a14>x</a14>", "valexpr", "", "y>0", "x", "y>0"},  // an empty search sets the value
        {"source field in genmap", "<a8>s1</a8>", "srcfld", "s", "t", "s1", "t1"},
        {"source field in mdmap", "<a5>s1</a5>", "srcfld", "1", "2", "s1", "s2"},
        {"source field in fillgrid", "<a7>s1</a7>", "srcfld", "", "", "s1", "s1"},
    };
    StoreEveryStructure();
    Change("t", "f");
    for (const Case& c : cases) {
        // Structure inserts a kvpflds row on each pass, so the old one goes first. With a single
        // row left, the update below needs no condition.
        s.Exec("delete from kvpflds");
        Structure("t", {{"f", c.field}});
        s.Exec(std::string("update kvpflds set ") + c.column + " = '" + c.before + "'");
        // The search ignores case and replaces every occurrence: "A" with "b" turns "a+a" into
        // "b+b". When search and replacement are both empty, as in the last case, the value stays.
        Console(c.changewhat, c.search, c.replace);
        Run();
        // Cuts the element's name out of the field's XML: in "<a13>a+a</a13>" the first ">" is at
        // 4, so three characters from position 1 give "a13".
        const std::string code = std::string(c.field).substr(1, std::string(c.field).find('>') - 1);
        EXPECT_STREQ(Field("t", "f").child_value(code.c_str()), c.after) << c.changewhat;
        EXPECT_EQ(Column(c.column, "t", "f"), c.after) << c.changewhat;
    }
    // A changewhat outside the table changes no element and no column.
    Console("tooltip", "", "x", "yes", "n/a");
    Run();
    // s1 is what the last case left in a7. The flags do not depend on changewhat, so readonly
    // still becomes T.
    EXPECT_STREQ(Field("t", "f").child_value("a7"), "s1");
    EXPECT_EQ(Column("readonly", "t", "f") + Column("srcfld", "t", "f"), "Ts1");
}

TEST_P(MassUpdatePgTest, TheSqlIsKeptInLinesOfAHundredCharacters) {
    StoreEveryStructure();
    Structure("t", {{"f", "<a7><a22><l>select x</l><l>FROM T</l></a22></a7>"}});
    Change("t", "f");
    // The stored lines are joined with "\r\n" before the search and split again afterwards. The 16
    // characters fit into one line, so the first l element holds both parts.
    Console("sql", "from t", "from u");
    Run();
    // The stored definition reads its line break back as XML does, as a bare line feed.
    EXPECT_STREQ(Field("t", "f").child("a7").child("a22").child_value("l"), "select x\nfrom u");
    EXPECT_EQ(Column("fldsql", "t", "f"), "select x\r\nfrom u");
    EXPECT_EQ(Column("caption", "t", "f"), "kept");

    const std::string sql = std::string(120, 'a') + std::string(130, 'e') + "é";  // 251 characters
    // The "é" takes two bytes, so cutting two bytes off the end leaves 250 characters, which split
    // into lines of 100, 100 and 50.
    Console("sql", "", sql.substr(0, sql.size() - 2));  // 250 of them, the last "é" left out
    Run();
    std::vector<std::size_t> lengths;
    for (pugi::xml_node line : Field("t", "f").child("a7").child("a22").children("l"))
        lengths.push_back(std::string(line.child_value()).size());
    EXPECT_EQ(lengths, (std::vector<std::size_t>{100, 100, 50}));

    // Counted in characters the first line ends after the first "é": 99 + 1 = 100. Counted in
    // bytes the cut would fall inside that letter.
    const std::string wide = std::string(99, 'a') + "éé" + std::string(49, 'b');  // characters, not bytes
    Console("sql", "", wide);
    Run();
    const pugi::xml_node first = Field("t", "f").child("a7").child("a22").child("l");
    EXPECT_EQ(first.child_value(), std::string(99, 'a') + "é");
    EXPECT_EQ(first.next_sibling("l").child_value(), "é" + std::string(49, 'b'));
    EXPECT_EQ(Column("fldsql", "t", "f"), wide);
}

TEST_P(MassUpdatePgTest, TheFlagsChangeUnlessTheConsoleSaysNA) {
    struct Case {
        const char *readonly, *visible, *a10, *a8, *readonlyColumn, *hiddenColumn;
    } cases[] = {
        {"YES", "no", "True", "True", "T", "T"},
        {"no", "Yes", "False", "False", "F", "F"},
        {"N/A", "yes", "(none)", "False", "x", "F"},
        {"yes", "n/a", "True", "(none)", "T", "x"},
    };
    StoreEveryStructure();
    Change("t", "f");
    for (const Case& c : cases) {
        s.Exec("delete from kvpflds");
        Structure("t", {{"f", "<a2>c</a2>"}});
        // Search and replacement are empty, so the caption stays and only the flags change.
        // visible is stored the other way round: "no" sets a8 to True and hidden to T.
        Console("caption", "", "", c.readonly, c.visible);
        Run();
        const pugi::xml_node f = Field("t", "f");
        // Tells an absent element from an empty one: with "n/a" the run must not even create it.
        EXPECT_EQ(f.child("a10") ? f.child_value("a10") : "(none)", std::string(c.a10)) << c.readonly;
        EXPECT_EQ(f.child("a8") ? f.child_value("a8") : "(none)", std::string(c.a8)) << c.visible;
        EXPECT_EQ(Column("readonly", "t", "f"), c.readonlyColumn) << c.readonly;
        EXPECT_EQ(Column("hidden", "t", "f"), c.hiddenColumn) << c.visible;
    }
}

TEST_P(MassUpdatePgTest, RowsWithoutTheirFieldOrElementLeaveKvpFldsAloneAndErrorsAreTraced) {
    StoreEveryStructure();
    Structure("t", {{"f1", "<a2>Old</a2>"}, {"f2", "<a13>e</a13>"}, {"f3", "<a2>Old</a2>"}});
    // The check refuses any row of f1 whose caption is no longer 'kept'. PostgreSQL accepts no
    // further statement in a transaction after an error until a rollback, so the edits of f2 and
    // f3 show that the refused one was undone by itself.
    s.Exec("alter table kvpflds add constraint no_f1 check (fname <> 'f1' or caption = 'kept')");
    Change("t", "absent");  // not in the definition: skipped
    Change("t", "f1");      // refused by the table: traced, the run goes on
    Change("t", "f2");      // no caption element: the flags change, the caption stays
    Change("t", "f3");
    Console("caption", "", "New", "yes", "n/a");
    EXPECT_EQ(Run(), std::string(kHead) + "Updating Tstruct : t\r\nTstruct : t has been updated successfully.\r\n\r\n");
    EXPECT_EQ(s.Scalar("select count(*) from kvpflds where fname = 'absent'"), "0");
    // The readonly flag stays 'x' too: the refused edit leaves no part of itself in the row.
    EXPECT_EQ(Column("caption", "t", "f1") + Column("readonly", "t", "f1"), "keptx");
    EXPECT_EQ(Column("caption", "t", "f2") + Column("readonly", "t", "f2"), "keptT");
    EXPECT_EQ(Column("caption", "t", "f3") + Column("readonly", "t", "f3"), "NewT");
    // The definition keeps the new caption although the table refused it; a refused row does not
    // take back the change in the XML.
    EXPECT_STREQ(Field("t", "f1").child_value("a2"), "New");
    EXPECT_FALSE(Field("t", "f2").child("a2"));
    EXPECT_NE(s.Trace().find("Error while updating KvpFlds table. "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Servers, MassUpdatePgTest, ::testing::Values(Server::PostgreSQL),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

}  // namespace
}  // namespace kv
