/*
 * Checks on PostgreSQL and MariaDB how TUDependencies works out, from stored structure
 * definitions, which field uses which. A test saves a definition through the store, runs the
 * rebuild and reads two results back: the kvrelations rows, and the rewritten definition with its
 * a58 lists and SQL attributes. The tables must stand before a save, and the save must come before
 * the run, since the rebuild works on what is stored. One test goes through the upgrade step
 * instead, to see how a failing structure is recorded.
 */
#include "upgrade/uUpdateDependencies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DefinitionTables.h"
#include "StepRuns.h"
#include "structstore/AccessFixtures.h"

namespace kv {
namespace {

using test::AccessStore;
using test::Server;
using Texts = std::vector<std::string>;

// Fields that use each other by expression, validation, SQL parameter and link field,
// and two fill grids.
const char* const kOrder =
    "<root name=\"dep\" caption=\"Deps\">"
    "<dep cat=\"tstruct\"><a1>dep</a1></dep>"
    "<dc1 cat=\"dc\"><a3>1</a3></dc1>"
    "<qty cat=\"field\"><a3>Numeric</a3><a58><e>stale</e><x/></a58></qty>"
    "<rate cat=\"field\"><a3>Numeric</a3><a7><a27>qty</a27></a7></rate>"
    "<amount cat=\"field\"><a3>Numeric</a3><a13>qty*rate</a13><a14>qty > recordid + later</a14></amount>"
    "<sq cat=\"field\"><a3>Character</a3>"
    "<a7><a22><l>select x from t where a = :qty</l><l>and b = :QTY and c = :nosuch</l></a22></a7></sq>"
    "<kept cat=\"field\"><a3>Character</a3><a7><a22 firesql=\"False\"><l>select 1</l></a22></a7></kept>"
    "<fresh cat=\"field\"><a3>Date</a3><a7><a22><l>select 2</l></a22></a7></fresh>"
    "<early cat=\"field\"><a3>Character</a3><a7><a22>select :later from t</a22></a7></early>"
    "<later cat=\"field\"><a3>Character</a3><a13>amount</a13></later>"
    "<kill cat=\"field\"><a3>Character</a3><a13>firesql({d1},{delete from victims})</a13></kill>"
    "<bare cat=\"field\"/>"
    "<fg1 cat=\"fillgrid\"><a5><l>select :p1, :p2</l><l>from t where x = :p1</l></a5></fg1>"
    "<fg2 cat=\"fillgrid\"/>"
    "</root>";

class Dependencies : public ::testing::TestWithParam<Server>, public AccessStore {
protected:
    // GetParam() picks the server for the base class first, so kind is known when the body chooses
    // the SQL form. The lambda sends the table statements through this store's own Exec.
    Dependencies() : AccessStore(GetParam()) {
        dbm->gf->connectionname = "proj";
        test::CreateDefinitionTables(test::AtVersion::Early,
                                     kind == Server::PostgreSQL ? TSqlForm::PostgreSQL : TSqlForm::MySQL,
                                     [this](const std::string& sql) { Exec(sql); });
    }

    // ASSERT_TRUE leaves Save alone, not the calling test: a text that does not parse is reported,
    // yet the caller goes on with nothing saved.
    void Save(const std::string& name, const std::string& text) const {
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(text.c_str())) << text;
        store->SetStructure("tstructs", name, doc.document_element().attribute("caption").value(), doc, false);
    }

    void Run() const {
        TUDependencies rebuild;
        rebuild.Kvprovider = store.get();
        rebuild.UpdateDependencies();
    }

    TXmlDocument Stored(const std::string& name) const { return store->GetStructure("tstructs", name, "", ""); }

    // "master>dependent:kind" per row of the structure, sorted.
    Texts Relations(const std::string& name) const {
        Texts rows;
        const auto table = pg ? pg->Rows("select mfield, dfield, rtype from kvrelations where mstruct = '" + name + "'")
                              : my->Rows("select mfield, dfield, rtype from kvrelations where mstruct = '" + name + "'");
        for (const auto& row : table) rows.push_back(row[0] + ">" + row[1] + ":" + row[2]);
        std::sort(rows.begin(), rows.end());
        return rows;
    }
};

// Keeps three cases apart: no element, no attribute, and an empty attribute. The plist of fg2 must
// be written and empty, whereas firesql on the SQL element of qty must not be written at all.
std::string Attr(const pugi::xml_document& doc, const char* path, const char* attribute) {
    const pugi::xml_node node = doc.document_element().first_element_by_path(path);
    if (!node) return "<no element>";
    const pugi::xml_attribute a = node.attribute(attribute);
    return a ? a.value() : "<none>";
}

std::string Text(const pugi::xml_document& doc, const char* path) {
    const pugi::xml_node node = doc.document_element().first_element_by_path(path);
    return node ? node.text().get() : "<no element>";
}

TEST_P(Dependencies, RelationsAndTheDefinitionSayWhichFieldUsesWhich) {
    // The expression of kill names this table in a delete. Its one row is counted at the end, so
    // an expression that was run and not just read would show as 0.
    Exec("create table victims (v varchar(5))");
    Exec("insert into victims values ('alive')");
    // Two rows that differ in rtype alone. The rebuild has to keep the md row and remove the ex
    // row.
    Exec("insert into kvrelations (mstruct, dstruct, mfield, dfield, rtype) values ('dep', 'dep', 'a', 'b', 'md')");
    Exec("insert into kvrelations (mstruct, dstruct, mfield, dfield, rtype) values ('dep', 'dep', 'a', 'b', 'ex')");
    Save("dep", kOrder);
    Run();

    // The expression and the validation of amount both name qty, hence two rows. sq names it as
    // :qty and :QTY and gets one row; nosuch is no field and gets none. The validation of amount
    // also names later, which is placed after it, and gives no row, whereas the SQL of early names
    // later in the same way and does.
    EXPECT_EQ(Relations("dep"), (Texts{"a>b:md", "amount>later:ex", "later>early:sp", "qty>amount:ex",
                                       "qty>amount:vx", "qty>rate:fl", "qty>sq:sp", "rate>amount:ex"}));
    const TXmlDocument doc = Stored("dep");
    struct Case {
        const char* path;
        const char* attribute;  // nullptr: the element's text
        const char* expected;
    };
    // For a field, pcount counts distinct names that are fields: :qty, :QTY and :nosuch give 1. A
    // fill grid counts names that are no fields too, in order of first use: :p1, :p2, :p1 give
    // p1,p2 and 2. qty and bare are saved without a7, and fg2 without a5, so the rebuild must
    // create those elements.
    const Case cases[] = {
        // Dependents lists; the stale entry of qty went before the walk, and the entry
        // that early made in later (placed after it) stays.
        {"qty/a58/e", nullptr, "amount"},
        {"qty/a58/s", nullptr, "sq"},
        {"qty/a58/f", nullptr, "rate"},
        {"qty/a58/x", nullptr, "<no element>"},
        {"rate/a58/e", nullptr, "amount"},
        {"amount/a58/e", nullptr, "later"},
        {"later/a58/s", nullptr, "early"},
        {"sq/a58", nullptr, ""},
        // Field SQL attributes
        {"sq/a7/a22", "param", "y"},
        {"sq/a7/a22", "pcount", "1"},
        {"sq/a7/a22", "firesql", "False"},
        {"kept/a7/a22", "firesql", "False"},
        {"kept/a7/a22", "param", "n"},
        {"kept/a7/a22", "pcount", "0"},
        {"fresh/a7/a22", "firesql", "True"},
        {"early/a7/a22", "pcount", "1"},
        {"qty/a7/a22", "param", "n"},
        {"qty/a7/a22", "firesql", "<none>"},
        {"bare/a7/a22", "pcount", "0"},
        {"bare/a58", nullptr, ""},
        // Fill grid SQL attributes
        {"fg1/a5", "param", "y"},
        {"fg1/a5", "plist", "p1,p2"},
        {"fg1/a5", "pcount", "2"},
        {"fg2/a5", "param", "n"},
        {"fg2/a5", "plist", ""},
        {"fg2/a5", "pcount", "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.attribute ? Attr(*doc, c.path, c.attribute) : Text(*doc, c.path), c.expected)
            << c.path << (c.attribute ? std::string(" @") + c.attribute : "");
    // The stored expression's SQL was not sent.
    EXPECT_EQ(Scalar("select count(*) from victims"), "1");
}

// The root's updatedon stamp moves with the clock, so the definitions compare without it.
std::string DefinitionWithoutStamp(pugi::xml_document& doc) {
    doc.document_element().remove_attribute("updatedon");
    return test::Text(doc);
}

TEST_P(Dependencies, ASecondRunGivesTheSameRowsAndDefinition) {
    Save("dep", kOrder);
    Run();
    // Kept for comparison: a rebuild that added to its earlier rows or a58 lists, and did not
    // replace them, would give longer results the second time.
    const Texts rows = Relations("dep");
    const std::string first = DefinitionWithoutStamp(*Stored("dep"));
    Run();
    EXPECT_EQ(Relations("dep"), rows);
    EXPECT_EQ(DefinitionWithoutStamp(*Stored("dep")), first);
}

TEST_P(Dependencies, EveryStructureIsRebuiltWhateverTheRolesAndAFailingOneIsLoggedAndPassed) {
    Save("a1", "<root name=\"a1\" caption=\"A\"><a1 cat=\"tstruct\"/><x cat=\"field\"><a3>c</a3></x>"
               "<y cat=\"field\"><a3>c</a3><a13>x</a13></y></root>");
    Save("c1", "<root name=\"c1\" caption=\"C\"><c1 cat=\"tstruct\"/><x cat=\"field\"><a3>c</a3></x>"
               "<y cat=\"field\"><a3>c</a3><a7><a27>x</a27></a7></y></root>");
    // Listed between the two, and its definition cannot be read.
    Exec("insert into tstructs (name, caption, props, blobno) values ('b1', 'B', " +
         std::string(pg ? "'\\x0102'" : "x'0102'") + ", 1)");
    // clerk is granted c1 and not a1, so a rebuild that kept to the user's roles would miss a1.
    // The role must still be clerk after the run.
    Grant("clerk", "c1", "t");
    Roles("clerk");
    // Through the upgrade step, whose record holds the failing structure as a failure.
    TupdateMgr mgr(*store);
    const TStepRecord record = test::RunStep(mgr, "updatedependencies");
    EXPECT_TRUE(record.Failed());
    ASSERT_EQ(record.failures.size(), 1u);
    EXPECT_EQ(record.failures[0].rfind("dependencies of b1: ", 0), 0u) << record.failures[0];
    EXPECT_EQ(Relations("a1"), (Texts{"x>y:ex"}));
    EXPECT_EQ(Relations("c1"), (Texts{"x>y:fl"}));
    EXPECT_EQ(dbm->gf->userroles, "clerk");
    EXPECT_NE(ErrorLog().find("\\uUpdateDependencies\\UpdateDependencies - "), std::string::npos) << ErrorLog();
    EXPECT_NE(Trace().find("error in b1"), std::string::npos);
}

TEST_P(Dependencies, WithoutAStoreNothingIsTouched) {
    Save("dep", kOrder);
    const std::string before = test::Text(*Stored("dep"));
    // Kvprovider stays unset. The texts are compared with the updatedon stamp included, so a save
    // that changed nothing but the stamp would be noticed too.
    TUDependencies rebuild;
    rebuild.UpdateDependencies();
    EXPECT_EQ(test::Text(*Stored("dep")), before);
    EXPECT_EQ(Relations("dep"), Texts{});
}

INSTANTIATE_TEST_SUITE_P(Servers, Dependencies, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

}  // namespace
}  // namespace kv
