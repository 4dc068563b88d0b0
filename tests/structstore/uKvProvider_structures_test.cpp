/*
 * Saves, reads and deletes stored definitions on both servers and checks every trace they leave:
 * rows in the definition table, files in the cache folder, and stamps written into the caller's
 * document. The usual path is SetStructure, then GetStructure through Read, with Rows and Column
 * looking at the table and Cache naming the expected file. One definition may fill several rows
 * numbered by blobno, so row counts here are piece counts. Failure tests check that the previous
 * definition is still readable and that no transaction is left open, unless the caller had opened
 * it.
 */
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "KvProviderSession.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using test::Server;
using test::StoreSession;
using test::Text;

// A parse failure is recorded without ending the test, and the document is returned even then. In
// calls such as *Parse(...) the temporary document lives until the whole call has finished, so
// passing it by reference is fine.
std::unique_ptr<pugi::xml_document> Parse(const std::string& text) {
    auto doc = std::make_unique<pugi::xml_document>();
    EXPECT_TRUE(doc->load_string(text.c_str())) << text;
    return doc;
}

std::unique_ptr<pugi::xml_document> Fixture(const std::string& name) {
    auto doc = std::make_unique<pugi::xml_document>();
    const std::string path = test::SourceDir() + "/tests/fixtures/structdef/" + name;
    EXPECT_TRUE(doc->load_file(path.c_str())) << path;
    return doc;
}

// Text that does not compress much: a definition of it needs several pieces.
std::string Noise(std::size_t size) {
    std::string text;
    unsigned state = 12345;
    while (text.size() < size) {
        // A linear congruential generator with a fixed seed, so each run gets the same text;
        // unsigned overflow simply wraps. Bits 16 to 19 pick one of 16 digits, about 4 bits of
        // information in each character, so 80000 characters compress to roughly half and no
        // further.
        state = state * 1103515245u + 12345u;
        text += "0123456789abcdef"[(state >> 16) & 15];
    }
    return text;
}

class Definitions : public ::testing::TestWithParam<Server> {
protected:
    Definitions() : s(GetParam()) {}

    // AppName is read at each call, so a test that changes it gets paths in the new folder from
    // then on. An empty file name gives the folder itself.
    std::string Cache(const std::string& file) const {
        const std::string app = s.dbm->gf->AppName;
        return (fs::path(s.dir.path()) / "Structures" / app / file).string();
    }
    // Counts pieces, not definitions: a definition stored in two pieces answers "2". The name must
    // match in the exact case stored.
    std::string Rows(const std::string& table, const std::string& name) const {
        return s.Scalar("select count(*) from " + table + " where name = '" + name + "'");
    }
    // Restricted to the first piece so that a definition of several rows still gives a single
    // value.
    std::string Column(const std::string& table, const std::string& name, const std::string& column) const {
        return s.Scalar("select " + column + " from " + table + " where name = '" + name + "' and blobno = 1");
    }
    std::string Read(const std::string& table, const std::string& name) {
        return Text(*p.GetStructure(table, name, "", ""));
    }

    StoreSession s;
    TKvProvider& p = *s.store;
};

TEST_P(Definitions, MissingDefinitionReadsAsEmptyRoot) {
    EXPECT_EQ(Read("tstructs", "nosuch"), "<root/>");
    EXPECT_EQ(Read("iviews", "nosuch"), "<root/>");
    EXPECT_NE(s.Trace().find("Step5"), std::string::npos);
    // Text that is more than a table name raises, unlike an unknown definition name, which quietly
    // answers an empty root.
    EXPECT_THROW(p.GetStructure("iviews where 1=1 --", "x", "", ""), Exception);
}

TEST_P(Definitions, TstructRoundTripInAnyCaseOfTheName) {
    auto doc = Fixture("sorder.xml");
    p.SetStructure("tstructs", "sorder", "Sales Order", *doc, false);
    // The save writes its stamps and the name into doc itself, so the comparison is with the
    // document as it stands after the save, not with the fixture file.
    EXPECT_EQ(Read("tstructs", "SOrder"), Text(*doc));
    EXPECT_EQ(doc->document_element().attribute("name").value(), std::string("sorder"));
    EXPECT_EQ(Rows("tstructs", "sorder"), "1");
    // The cached file takes the table name as its extension; no file with the extension xml may
    // appear beside it.
    EXPECT_TRUE(fs::exists(Cache("sorder.tstructs")));
    EXPECT_FALSE(fs::exists(Cache("sorder.xml")));
    // The row holds the compressed form, not the text.
    EXPECT_EQ(s.Scalar(std::string("select count(*) from tstructs where name = 'sorder' and ") +
                       (GetParam() == Server::PostgreSQL ? "position('<sorder'::bytea in props) > 0"
                                                         : "locate('<sorder', props) > 0")),
              "0");

    // A definition that takes several pieces, in the compressed form and as text.
    auto big = Parse("<root><data>" + Noise(80000) + "</data><t>d\xC3\xA9j\xC3\xA0 \xE6\x97\xA5\xE6\x9C\xAC</t></root>");
    p.SetStructure("tstructs", "big", "Big", *big, false);
    // The noise still needs a second piece after compression, so the read below has to join two
    // rows in the right order.
    EXPECT_EQ(Rows("tstructs", "big"), "2");
    EXPECT_EQ(Read("tstructs", "big"), Text(*big));
    std::string wide = "<root>";
    // Each entry is a three-byte character and a number between tags: 9000 entries make about
    // 125,000 bytes. Piece borders fall among multi-byte characters, so a wrong cut or join would
    // break the comparison after the read.
    for (int i = 0; i < 9000; ++i) wide += "<v>\xE6\x97\xA5" + std::to_string(i) + "</v>";
    auto text = Parse(wide + "</root>");
    p.SetStructure("iviews", "wide", "Wide", *text, false);
    EXPECT_GT(std::stoi(Rows("iviews", "wide")), 2);
    EXPECT_EQ(Read("iviews", "WIDE"), Text(*text));
    EXPECT_TRUE(fs::exists(Cache("wide.iviews")));
    EXPECT_FALSE(fs::exists(Cache("wide.xml")));
    EXPECT_TRUE(fs::is_empty(fs::path(s.dir.path()) / "temp")) << "the memo file of the save is removed";
}

TEST_P(Definitions, ASaveReplacesTheDefinitionUnderAnyCaseOfItsName) {
    p.SetStructure("iviews", "Report", "Report", *Parse("<root><v>1</v></root>"), false);
    p.SetStructure("iviews", "report", "Report", *Parse("<root><v>2</v></root>"), false);
    EXPECT_EQ(s.Scalar("select count(*) from iviews where lower(name) = 'report'"), "1");
    // The name takes the spelling of the latest save; the row named Report is gone rather than
    // updated beside a second one.
    EXPECT_EQ(s.Scalar("select name from iviews"), "report");
    EXPECT_NE(Read("iviews", "REPORT").find("<v>2</v>"), std::string::npos);
}

TEST_P(Definitions, ANameOrCaptionWithACommaIsOneLookupValue) {
    // Values for a query are elsewhere passed as one comma-separated list, so a name such as "a,b"
    // could fall apart into two. Reading "a" must find nothing, which shows that the name stayed
    // whole.
    p.SetStructure("iviews", "a,b", "x,y", *Parse("<root><v>1</v></root>"), false);
    EXPECT_NE(Read("iviews", "A,B").find("<v>1</v>"), std::string::npos);
    // With an empty name the definition is looked up by its caption.
    EXPECT_NE(Text(*p.GetStructure("iviews", "", "x,y", "")).find("<v>1</v>"), std::string::npos);
    EXPECT_EQ(Read("iviews", "a"), "<root/>");
}

TEST_P(Definitions, StampsOfSavesAndImports) {
    auto doc = Parse("<root/>");
    p.SetStructure("iviews", "st", "St", *doc, false);
    pugi::xml_node root = doc->document_element();
    // The document came without stamps, so the save fills in creation and update with the same
    // time and the session's user. The import stamps are present but empty, because this was no
    // import.
    const std::string now = root.attribute("createdon").value();
    EXPECT_FALSE(now.empty());
    EXPECT_EQ(root.attribute("createdby").value(), std::string("admin"));
    EXPECT_EQ(root.attribute("updatedon").value(), now);
    EXPECT_TRUE(root.attribute("importedon") && std::string(root.attribute("importedon").value()).empty());
    EXPECT_EQ(Column("iviews", "st", "createdon"), now);
    EXPECT_EQ(Column("iviews", "st", "importedby"), "");

    // An ordinary save keeps the creation stamps the document carries.
    auto edited = Parse(R"(<root createdon="01/01/2020" createdby="ann" updatedon="x" updatedby="y"/>)");
    // The user changes between the saves, so the creator and the later editor can be told apart in
    // the columns.
    s.dbm->gf->username = "bob";
    p.SetStructure("iviews", "st", "St", *edited, false);
    EXPECT_EQ(Column("iviews", "st", "createdby"), "ann");
    EXPECT_EQ(Column("iviews", "st", "updatedby"), "bob");
    EXPECT_EQ(edited->document_element().attribute("updatedby").value(), std::string("bob"));

    // An import keeps the update stamps that travel in the document and the stored creation.
    auto imported = Parse(R"(<root createdon="c0" createdby="carl" updatedon="u0" updatedby="ursula"/>)");
    p.SetStructure("iviews", "st", "St", *imported, true);
    // Three people meet here: the stored creator ann wins over carl from the document, ursula
    // stays as updater, and bob, who runs the import, becomes the importer. The document is
    // corrected to match the row.
    EXPECT_EQ(Column("iviews", "st", "createdby"), "ann");
    EXPECT_EQ(Column("iviews", "st", "updatedby"), "ursula");
    EXPECT_EQ(Column("iviews", "st", "importedby"), "bob");
    EXPECT_EQ(imported->document_element().attribute("createdby").value(), std::string("ann"));
    // Nothing is stored under this name yet, so the creation stamps of the document are taken
    // over.
    auto fresh = Parse(R"(<root createdon="c1" createdby="cora" updatedon="u1" updatedby="uma" readonly="Y"/>)");
    p.SetStructure("iviews", "", "A caption of 25 letters", *fresh, true);
    // With an empty name the save derives one from the caption: its first 15 characters, here
    // ending after "25".
    const std::string name = "A caption of 25";
    EXPECT_EQ(Column("iviews", name, "createdby"), "cora");
    EXPECT_EQ(Column("iviews", name, "updatedon"), "u1");
    EXPECT_EQ(Column("iviews", name, "importedby"), "bob");
    EXPECT_EQ(fresh->document_element().attribute("name").value(), name);
    // pugixml gives an empty string for a missing attribute too, so this holds whether readonly
    // was blanked or removed.
    EXPECT_EQ(fresh->document_element().attribute("readonly").value(), std::string(""));
}

// An old project's definition table has none of the stamp columns: its saves write the
// columns it has, and the document keeps its stamps. The store asks for a table's columns
// once, and again only after it changed a table's layout itself.
TEST_P(Definitions, ATableWithoutStampColumnsTakesTheSaveAndGetsStampsOnceTheStoreAddsThem) {
    for (const char* column : {"createdon", "createdby", "importedon", "importedby", "updatedon", "updatedby"})
        s.Exec(std::string("alter table iviews drop column ") + column);
    auto doc = Parse("<root><a>1</a></root>");
    p.SetStructure("iviews", "st", "St", *doc, false);
    EXPECT_FALSE(std::string(doc->document_element().attribute("createdon").value()).empty());
    auto again = Parse("<root><a>2</a></root>");
    // An import normally looks for the stored creation stamps; here the table has no such columns,
    // and the save must still replace the row.
    p.SetStructure("iviews", "st", "St", *again, true);
    EXPECT_EQ(Rows("iviews", "st"), "1");
    EXPECT_NE(Read("iviews", "st").find("<a>2</a>"), std::string::npos);

    // This change goes through the store, unlike the drops above, which went through the session.
    // That is how the store learns that its knowledge of the columns is out of date.
    p.ExecSQL("alter table iviews add createdby varchar(25)", "", "", false);
    s.dbm->gf->username = "bob";
    p.SetStructure("iviews", "st2", "St", *Parse("<root/>"), false);
    EXPECT_EQ(Column("iviews", "st2", "createdby"), "bob");
    const std::string trace = s.Trace(), probe = "select * from iviews where 1=2";
    int probes = 0;
    for (std::size_t at = trace.find(probe); at != std::string::npos; at = trace.find(probe, at + 1)) ++probes;
    // The first save asks once and the second reuses the answer; after the alter the third save
    // asks again, which makes two.
    EXPECT_EQ(probes, 2) << trace;
}

TEST_P(Definitions, ReservedNameStoresNothingAndSaysSo) {
    // The wording is compared exactly as the store writes it, so it has to be kept letter for
    // letter, odd spelling included.
    const std::string message = "Resource is an reserved word..Use another name to save the structure..";
    // The reserved word is recognised in any case. The call returns normally, so a caller must
    // look at the trace or the error log to learn that nothing was stored.
    EXPECT_NO_THROW(p.SetStructure("iviews", "ReSource", "x", *Parse("<root/>"), false));
    EXPECT_NE(s.Trace().find(message), std::string::npos);
    EXPECT_NE(s.ErrorLog().find(message), std::string::npos);
    EXPECT_EQ(s.Scalar("select count(*) from iviews"), "0");
}

TEST_P(Definitions, AFailedSaveRaisesAndKeepsThePreviousDefinition) {
    p.SetStructure("iviews", "keep", "Keep", *Parse("<root><v>old</v></root>"), false);
    // Sixty characters do not fit the column, so the server itself rejects the row in the middle
    // of the save.
    const std::string tooLong(60, 'c');  // wider than the caption column
    EXPECT_THROW(p.SetStructure("iviews", "keep", tooLong, *Parse("<root><v>new</v></root>"), false), Exception);
    // The save had opened its own transaction, so it must also have closed it before the error
    // came out.
    EXPECT_FALSE(s.dbm->InTransaction());
    EXPECT_NE(Read("iviews", "keep").find("<v>old</v>"), std::string::npos);
    EXPECT_FALSE(fs::exists(Cache("keep.xml")));

    // In the caller's transaction the error reaches the caller, whose transaction stays open.
    const std::string connection = "proj";
    s.dbm->StartTransaction(connection);
    EXPECT_THROW(p.SetStructure("kvcustomviews", "cv", tooLong, "ann", "sordr", *Parse("<root/>"), false),
                 Exception);
    EXPECT_TRUE(s.dbm->InTransaction());
    // The test has to end the transaction it started. PostgreSQL also refuses further statements
    // after an error until the rollback, so the read below depends on it.
    s.dbm->RollBack(connection);
    EXPECT_NE(s.ErrorLog().find("\\uKvprovider\\SetStructure(Overload with 7 params) - "), std::string::npos);
    EXPECT_NE(Read("iviews", "keep").find("<v>old</v>"), std::string::npos);

    // A failure of the file system (no folder for the memo file) rolls back as well.
    fs::remove_all(s.dir.file("temp"));
    s.dir.write("temp", "a file where the folder should be");
    // Any exception type is accepted, since a file system failure need not arrive as the
    // platform's Exception.
    EXPECT_ANY_THROW(p.SetStructure("iviews", "keep", "Keep", *Parse("<root><v>new</v></root>"), false));
    EXPECT_FALSE(s.dbm->InTransaction());
    EXPECT_NE(Read("iviews", "keep").find("<v>old</v>"), std::string::npos);
}

// A name that would leave the cache folder or widen a delete mask is refused before any
// row or file changes.
TEST_P(Definitions, ANameThatWouldReachOutsideTheCacheIsRefused) {
    // No save has run yet that could have made the folder, and an ofstream does not create missing
    // folders.
    fs::create_directories(Cache(""));
    s.dir.write("x.xml", "outside");
    // The unnamed stream closes at the end of this statement, so the file is complete on disk
    // before the store is called.
    std::ofstream(Cache("sorder.res")) << "x";
    p.SetStructure("iviews", "rep", "Rep", *Parse("<root/>"), false);
    // The list covers parent folders, both kinds of path separator and both wildcards. As a mask,
    // "rep*" would match the files of the definition saved above, and "*" would match everything.
    for (const std::string name : {"../x", "..", "a/b", "a\\b", "*", "sorder?", "rep*"}) {
        EXPECT_THROW(p.SetStructure("tstructs", name, "C", *Parse("<root/>"), false), Exception) << name;
        EXPECT_THROW(p.DeleteStructure("iviews", name), Exception) << name;
        EXPECT_THROW(p.DeleteStructure("kvcustomviews", name, "", "sordr"), Exception) << name;
    }
    // With a non-empty AppName, two levels up from the cache folder is the session folder, where
    // x.xml was written.
    EXPECT_THROW(p.DeleteStructure("kvcustomviews", "cv", "../../x"), Exception);
    // The user name is part of the cached file's name, as in myview.lviews.ann, so it is checked
    // like the definition name.
    EXPECT_THROW(p.SetStructure("lviews", "v", "V", "../ann", *Parse("<root/>"), false), Exception);
    EXPECT_EQ(s.Scalar("select count(*) from tstructs"), "0");
    EXPECT_EQ(s.Scalar("select count(*) from lviews"), "0");
    EXPECT_EQ(Rows("iviews", "rep"), "1");
    EXPECT_TRUE(s.dir.exists("x.xml"));
    EXPECT_TRUE(fs::exists(Cache("sorder.res")));
    EXPECT_FALSE(s.dbm->InTransaction());
}

TEST_P(Definitions, CorruptedDefinitionIsAClearErrorAndCachesNothing) {
    // The tstructs row holds plain text where the compressed form is expected; the iviews row
    // holds text whose element a is never closed. Both are inserted directly, because a save would
    // not produce them.
    s.Exec("insert into tstructs (name, caption, blobno, props) values ('broken', 'Broken', 1, '<root a=\"1\"/>')");
    s.Exec("insert into iviews (name, caption, blobno, props) values ('broken', 'Broken', 1, '<root><a></root>')");
    for (const char* table : {"tstructs", "iviews"}) {
        try {
            p.GetStructure(table, "broken", "", "");
            FAIL() << table;
        } catch (const Exception& e) {
            EXPECT_NE(e.Message().find("The stored definition \"broken\" of " + std::string(table)), std::string::npos)
                << e.Message();
        }
    }
    EXPECT_FALSE(fs::exists(Cache("broken.tstructs")));
    EXPECT_FALSE(fs::exists(Cache("broken.xml")));
}

TEST_P(Definitions, TstructSaveRemovesTheFilesDerivedFromIt) {
    // Set before the first Cache call, so the planted files and the store use the same folder.
    s.dbm->gf->AppName = "shop";
    fs::create_directories(Cache(""));
    // The last two files are controls: sorderx.res begins with the same letters, so a delete mask
    // that is too wide, such as sorder*, would be caught by it.
    for (const char* file : {"sorder.res", "sorder.cls", "sorder.pfx", "sorder.agf", "sorder_1.cds",
                             "sorder_grid.cds", "other.res", "sorderx.res"})
        std::ofstream(Cache(file)) << "x";
    p.SetStructure("tstructs", "sorder", "Sales Order", *Fixture("sorder.xml"), false);
    for (const char* gone : {"sorder.res", "sorder.cls", "sorder.pfx", "sorder.agf", "sorder_1.cds", "sorder_grid.cds"})
        EXPECT_FALSE(fs::exists(Cache(gone))) << gone;
    EXPECT_TRUE(fs::exists(Cache("other.res")));
    EXPECT_TRUE(fs::exists(Cache("sorderx.res")));
    EXPECT_TRUE(fs::exists(Cache("sorder.tstructs")));
}

TEST_P(Definitions, PagesKeepTheirPlaceAndOnlyStoredPagesAreCached) {
    s.Exec("insert into kvpages (name, caption, blobno, props, img, visible, type, parent, ordno, levelno) "
           "values ('home', 'Home', 1, '<root/>', 'a.png', 'T', 'p', 'top', 3, 1)");
    // The document disagrees with the stored row about image, visibility and order. The stored
    // values win, and img is written back into the document.
    auto doc = Parse(R"(<root img="b.png" visible="F" ordno="9"/>)");
    p.SetStructure("kvpages", "home", "Home", *doc, false);
    EXPECT_EQ(Column("kvpages", "home", "img"), "a.png");
    EXPECT_EQ(Column("kvpages", "home", "ordno"), "3");
    EXPECT_EQ(Column("kvpages", "home", "parent"), "top");
    EXPECT_EQ(doc->document_element().attribute("img").value(), std::string("a.png"));
    EXPECT_TRUE(fs::exists(Cache("home.kvpages")));

    // No row exists for this page, so there is no stored place to keep: the image in the document
    // is not taken over, and the save leaves no cached file.
    p.SetStructure("kvpages", "fresh", "Fresh", *Parse(R"(<root img="b.png"/>)"), false);
    EXPECT_EQ(Column("kvpages", "fresh", "img"), "");
    EXPECT_FALSE(fs::exists(Cache("fresh.kvpages")));
    // This save stores its row but must not leave a cached file.
    p.SetStructure("kvprops", "pageorder", "pageorder", *Parse("<root/>"), false);
    EXPECT_EQ(Rows("kvprops", "pageorder"), "1");
    EXPECT_FALSE(fs::exists(Cache("pageorder.kvprops")));
}

TEST_P(Definitions, PerUserSavesAndTheThreeDeletes) {
    auto view = Parse("<root/>");
    p.SetStructure("lviews", "myview", "My view", "ann", *view, false);
    EXPECT_EQ(view->document_element().attribute("type").value(), std::string("lview"));
    EXPECT_EQ(Column("lviews", "myview", "username"), "ann");
    // A definition saved for a user gets that user's name at the end of its cached file name.
    EXPECT_TRUE(fs::exists(Cache("myview.lviews.ann")));
    EXPECT_EQ(Read("lviews", "MyView"), Text(*view));

    p.SetStructure("kvcustomviews", "cv", "Cv", "admin", "sordr", *Parse("<root><v>7</v></root>"), false);
    // This overload takes one more argument after the form; the row must still be stored under the
    // user admin.
    p.SetStructure("kvcustomviews", "cv2", "Cv2", "admin", "sordr", "any", *Parse("<root><v>8</v></root>"), false);
    EXPECT_EQ(Column("kvcustomviews", "cv", "transid"), "sordr");
    EXPECT_EQ(Column("kvcustomviews", "cv2", "username"), "admin");
    EXPECT_TRUE(fs::exists(Cache("cv.kvcustomviews.admin")));

    p.SetStructure("iviews", "rep", "Rep", *Parse("<root/>"), false);
    // The planted file has the spelling that is passed to the delete, while the row is named rep.
    // The row is matched without regard to case; the file goes under the name as given.
    std::ofstream(Cache("Rep.xml")) << "x";
    p.DeleteStructure("iviews", "Rep");
    EXPECT_EQ(Rows("iviews", "rep"), "0") << "a delete finds the name in any case, as a read does";
    EXPECT_FALSE(fs::exists(Cache("Rep.xml")));

    // The delete with three arguments removes files named by definition, form and user, a
    // different pattern from the name, table and user used below.
    std::ofstream(Cache("cv.sordr.admin")) << "x";
    p.DeleteStructure("kvcustomviews", "cv", "sordr");
    EXPECT_EQ(Rows("kvcustomviews", "cv"), "0");
    EXPECT_FALSE(fs::exists(Cache("cv.sordr.admin")));

    // The form in the fourth argument narrows the delete: cv2 belongs to sordr, so "other" removes
    // nothing.
    p.DeleteStructure("kvcustomviews", "cv2", "", "other");
    EXPECT_EQ(Rows("kvcustomviews", "cv2"), "1") << "another form's view stays";
    std::ofstream(Cache("cv2.kvcustomviews.admin")) << "x";
    p.DeleteStructure("kvcustomviews", "cv2", "", "sordr");
    EXPECT_EQ(Rows("kvcustomviews", "cv2"), "0");
    EXPECT_FALSE(fs::exists(Cache("cv2.kvcustomviews.admin")));
    EXPECT_EQ(Read("kvcustomviews", "cv2"), "<root/>");
}

TEST_P(Definitions, PrintPropertiesBringTheirTemplateOnce) {
    const std::string blob = GetParam() == Server::PostgreSQL ? "'TEMPLATE'::bytea" : "'TEMPLATE'";
    s.Exec("insert into prints (name, caption, blobno, template) values ('inv', 'Inv', 1, " + blob + ")");
    // The raw string keeps the backslashes of the path. Of that path just the last part, inv.rtf,
    // is used, placed under Docs in the session's folder.
    p.SetStructure("printprops", "inv", "Inv", *Parse(R"(<root filename="C:\forms\inv.rtf"/>)"), false);
    // Reading the print properties writes the template from the prints table to disk as a side
    // effect; the document returned is not needed here.
    p.GetStructure("printprops", "INV", "", "");
    const fs::path file = fs::path(s.dir.path()) / "Docs" / "inv.rtf";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(s.dir.read("Docs/inv.rtf"), "TEMPLATE");
    // Changed content shows whether the next read writes the file again: "mine" survives if an
    // existing template is left alone.
    std::ofstream(file) << "mine";
    p.GetStructure("printprops", "inv", "", "");
    EXPECT_EQ(s.dir.read("Docs/inv.rtf"), "mine") << "a template already there is not read again";
}

INSTANTIATE_TEST_SUITE_P(Servers, Definitions, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return test::ServerName(info.param); });

}  // namespace
}  // namespace kv
