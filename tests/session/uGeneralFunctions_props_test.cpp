/*
 * Checks the settings TGeneralFunctions keeps in XML and ini files, and its helpers for finding
 * and writing XML nodes. Local properties are changed in memory first and then written under
 * StartPath; application properties are copied into the object, and GlobalProps and mailprops
 * point into that copy. Node handles are valid just as long as the document they come from, which
 * is why several checks compare the handles and not only the texts.
 */
#include <filesystem>
#include <gtest/gtest.h>

#include "platform/os/ProgramPath.h"
#include "session/uGeneralFunctions.h"
#include "support/TempDir.h"

namespace kv {
namespace {

using test::TempDir;

// Gives an object whose local properties come from the given XML. LocalProps is a handle into the
// document KvProps holds, so it is taken after the load and must be taken again after another one.
// StartPath ends in a slash because SetRegistry puts the file name behind it.
std::unique_ptr<TGeneralFunctions> WithKvProps(const TempDir& dir, const std::string& xml) {
    dir.write("kvprops.xml", xml);
    auto gf = std::make_unique<TGeneralFunctions>();
    gf->KvProps->load_file(dir.file("kvprops.xml").c_str());
    gf->LocalProps = gf->KvProps->document_element();
    gf->StartPath = dir.path() + "/";
    return gf;
}

TEST(TGeneralFunctionsProps, SetRegistryLowerCasesTheNameAndRewritesTheFile) {
    TempDir dir;
    auto gf = WithKvProps(dir, "<root><trace>false</trace><other>1</other></root>");
    gf->SetRegistry("Trace", "true");
    // A name that is not there yet is added after the existing nodes, in lower case as "newone".
    gf->SetRegistry("NewOne", "x");
    EXPECT_EQ(gf->GetRegistry("trace"), "true");
    EXPECT_EQ(gf->GetRegistry("Trace"), "");  // read by the exact name

    // Reads the file into a new document, since the one in memory would show the changes even if
    // nothing had been saved.
    pugi::xml_document saved;
    ASSERT_TRUE(saved.load_file(dir.file("kvprops.xml").c_str()));
    EXPECT_STREQ(saved.child("root").child_value("trace"), "true");
    EXPECT_STREQ(saved.child("root").child_value("other"), "1");
    EXPECT_STREQ(saved.child("root").last_child().name(), "newone");
}

TEST(TGeneralFunctionsProps, UnwritablePropertiesRaiseAFileErrorAndKeepTheChange) {
    TempDir dir;
    auto gf = WithKvProps(dir, "<root/>");
    // The folder does not exist, so saving fails after the node was changed. The change is not
    // taken back: memory holds "true" while the file keeps its old content.
    gf->StartPath = dir.path() + "/missing-folder/";
    EXPECT_THROW(gf->SetRegistry("trace", "true"), EInOutError);
    EXPECT_EQ(gf->GetRegistry("trace"), "true");
}

TEST(TGeneralFunctionsProps, ApplicationPropertiesKeepTheirNodesInTheDocumentLoadedLast) {
    TGeneralFunctions gf;
    EXPECT_EQ(gf.GetGlobalProperty("cursep"), "");
    {
        pugi::xml_document app;
        // With its default flags pugixml drops the comment, so globalprops is the first child of
        // app.
        app.load_string("<app><!-- note --><globalprops><cursep>.</cursep><mail><host>a</host></mail></globalprops>"
                        "</app>");
        gf.LoadAppProps(app);
    }  // the settings object holds its own copy
    EXPECT_EQ(gf.GlobalProps, gf.AppXML.child("app").child("globalprops"));
    EXPECT_EQ(gf.GetGlobalProperty("cursep"), ".");
    EXPECT_EQ(gf.GetGlobalProperty("none"), "");
    EXPECT_STREQ(gf.mailprops.child_value("host"), "a");

    // The cases load into the object that already holds the document above, so both handles must
    // be replaced each time. The first child of the root is taken whatever its name is. For the
    // empty root both have to become null handles and not stay on the former document.
    struct Case {
        const char* app;
        const char* globalProps;  // "": none
        bool mail;
    } cases[] = {
        {"<root><props/></root>", "props", false},
        {"<root><props><mail/></props></root>", "props", true},
        {"<root/>", "", false},
    };
    for (const Case& c : cases) {
        pugi::xml_document app;
        app.load_string(c.app);
        gf.LoadAppProps(app);
        EXPECT_STREQ(gf.GlobalProps.name(), c.globalProps) << c.app;
        EXPECT_EQ(gf.GlobalProps, gf.AppXML.document_element().first_child()) << c.app;
        EXPECT_EQ(bool(gf.mailprops), c.mail) << c.app;
        EXPECT_EQ(gf.mailprops, gf.GlobalProps.child("mail")) << c.app;
    }
}

TEST(TGeneralFunctionsProps, ChildLookupsFindNodeIgnoresCaseSeekNodeDoesNot) {
    TGeneralFunctions gf;
    pugi::xml_document doc;
    doc.load_string(R"(<s><FIELDS/><fld name="a">one</fld><fld name="b">two</fld><x><fld name="c"/></x></s>)");
    pugi::xml_node s = doc.child("s");
    EXPECT_STREQ(gf.FindNode(s, "fields").name(), "FIELDS");
    EXPECT_FALSE(gf.FindNode(s, "nothing"));
    EXPECT_FALSE(gf.SeekNode(s, "fields", "name", ""));
    // The child before the last one is the second fld, so the first, with name "a", was passed
    // over.
    EXPECT_EQ(gf.SeekNode(s, "fld", "name", "b"), s.last_child().previous_sibling());
    EXPECT_FALSE(gf.SeekNode(s, "fld", "name", "c"));  // direct children only
    EXPECT_FALSE(gf.SeekNode(s, "fld", "name", "B"));
    // With three arguments SeekNode compares the text of the child instead of an attribute, again
    // minding case.
    EXPECT_EQ(gf.SeekNode(s, "fld", "one"), s.child("fld"));
    EXPECT_FALSE(gf.SeekNode(s, "fld", "ONE"));

    // An existing child is changed in place, and the first of that name is taken; otherwise a new
    // one is added at the end.
    pugi::xml_node written = gf.writenode(s, "fld", "changed");
    EXPECT_EQ(written, s.child("fld"));
    EXPECT_STREQ(written.child_value(), "changed");
    pugi::xml_node added = gf.writenode(s, "added", "v");
    EXPECT_EQ(added, s.last_child());
}

TEST(TGeneralFunctionsProps, IniValuesLiveBesideTheProgram) {
    TGeneralFunctions gf;
    // The process id keeps runs apart that share the program folder.
    const std::string name = "kvtest-" + std::to_string(::getpid()) + ".ini";
    EXPECT_EQ(gf.IRead(name, "thinclient", "path"), "");
    gf.IWrite(name, "thinclient", "path", "C:\\data");
    EXPECT_EQ(gf.IRead(name, "ThinClient", "PATH"), "C:\\data");
    EXPECT_TRUE(std::filesystem::exists(ProgramFolder() + name));
    // The file is outside any temporary folder, so the test removes it itself. The checks above
    // are EXPECTs, which do not leave the test, so a failed one still gets here.
    std::filesystem::remove(ProgramFolder() + name);
}

}  // namespace
}  // namespace kv
