/*
 * Runs a provider's user profile calls against PostgreSQL. A test writes files into the session's
 * start folder, passes a name to SaveUserProfile, then checks the answer, the trace and the rows
 * of the profile and picture tables. GetUserProfile goes the other way: it writes files named
 * after the user back into that folder and returns the XML. The remaining tests cover refusals on
 * saving and on reading.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "StoreFixtures.h"
#include "support/UpgradeSteps.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using test::Server;
using test::StoreSession;
using test::Text;

class ProfileStore {
public:
    // The upgrade step has to run before any save or query, because the profile tables come from
    // it.
    explicit ProfileStore(Server server) : s(server) {
        test::RunUpgradeSteps(*s.store, {"createuserprofiletables"});
    }
    TKvProvider& p() { return *s.store; }
    // Sees only rows with blobno 1, so data left under another number needs a count without this
    // filter.
    std::string Rows(const std::string& table) const {
        return s.Scalar("select count(*) from " + table + " where blobno=1");
    }
    // A row whose profile is null reads as an empty string. There is no where clause, so the table
    // should hold one row at most.
    std::string Stored() const { return s.Scalar("select coalesce(userprofile, '') from kvuserprofile"); }
    // A profile in the start path naming the picture `image`.
    void WriteProfile(const std::string& name, const std::string& image, const std::string& ext = "png") const {
        // The values go in unescaped, so callers must keep XML special characters out of them.
        s.dir.write(name, "<profile imagefile=\"" + image + "\" imgfileext=\"" + ext + "\"><theme>dark</theme></profile>");
    }
    std::string Profile() { return Text(*p().GetUserProfile()); }
    StoreSession s;
};

using Profiles = test::OnPostgreSQL<ProfileStore>;

TEST_F(Profiles, AProfileAndItsPictureAreStoredAndReadBack) {
    const std::string picture = test::BinaryFile(65000);
    s.dir.write("me.png", picture);
    WriteProfile("me.xml", s.dir.file("me.png"));
    EXPECT_EQ(p().SaveUserProfile(s.dir.file("me.xml")), "done");
    EXPECT_NE(s.Trace().find("Profile Updated"), std::string::npos);
    EXPECT_NE(s.Trace().find("Image Updated for Profile"), std::string::npos);

    s.dbm->gf->username = "ADMIN";  // the rows are found under any case of the name
    // With the source picture gone, the bytes compared below can only come from the database. The
    // profile still names the deleted file in imagefile, while imgfilename gives the copy just
    // written, user name plus extension: ADMIN.png.
    fs::remove(s.dir.file("me.png"));
    EXPECT_EQ(Profile(), "<profile imagefile=\"" + s.dir.file("me.png") + "\" imgfileext=\"png\" imgfilename=\"" +
                             s.dir.file("ADMIN.png") + "\"><theme>dark</theme></profile>");
    EXPECT_EQ(s.dir.read("ADMIN.png"), picture);
    EXPECT_TRUE(s.dir.exists("ADMIN.xml"));

    // Saved again: both rows are edited, not added; a relative name is taken from the start path.
    s.dir.write("me.png", "small");
    WriteProfile("me.xml", "me.png");
    EXPECT_EQ(p().SaveUserProfile("me.xml"), "done");
    EXPECT_EQ(Rows("kvuserprofile"), "1");
    EXPECT_EQ(Rows("kvuserprofileimage"), "1");
    // Counts every blobno: the 65000-byte picture was replaced by one of five bytes, and nothing
    // of the old one may remain.
    EXPECT_EQ(s.Scalar("select count(*) from kvuserprofileimage"), "1");
    p().GetUserProfile();
    EXPECT_EQ(s.dir.read("ADMIN.png"), "small");
}

TEST_F(Profiles, AMissingPictureStoresTheProfileAlone) {
    WriteProfile("me.xml", s.dir.file("gone.png"));
    EXPECT_EQ(p().SaveUserProfile(s.dir.file("me.xml")), "done");
    EXPECT_NE(Stored().find("<theme>dark</theme>"), std::string::npos);
    EXPECT_EQ(Rows("kvuserprofileimage"), "0");
    EXPECT_EQ(Profile(), "<profile imagefile=\"" + s.dir.file("gone.png") +
                             "\" imgfileext=\"png\"><theme>dark</theme></profile>");
}

TEST_F(Profiles, BadFilesAreRefused) {
    // A missing file: its name and nothing else.
    EXPECT_EQ(p().SaveUserProfile("none.xml"), "none.xml does not exists");
    // The file is looked for before the user's row is made, unlike the parse failure below, which
    // leaves a row.
    EXPECT_EQ(s.Scalar("select count(*) from kvuserprofile"), "0");

    // Not XML: the parser's message, after the user's row was made.
    s.dir.write("bad.xml", "<profile><unclosed></profile>");
    const std::string answer = p().SaveUserProfile(s.dir.file("bad.xml"));
    EXPECT_NE(answer, "done");
    EXPECT_NE(s.Trace().find("Error - " + answer), std::string::npos);
    EXPECT_EQ(s.Scalar("select count(*) from kvuserprofile"), "1");
    EXPECT_EQ(Stored(), "");
    EXPECT_EQ(Profile().rfind("<error>", 0), 0u);  // no stored profile to read

    // Outside the allowed folders, or an extension that would name another file: nothing is stored.
    s.Exec("delete from kvuserprofile");
    // These files exist, so a refusal cannot be mistaken for a missing file.
    test::TempDir elsewhere;
    elsewhere.write("p.xml", "<profile/>");
    elsewhere.write("p.png", "PNG");
    s.dir.write("me.png", "PNG");
    // The path through the link reads as lying inside the start folder but resolves outside it.
    fs::create_symlink(elsewhere.path(), s.dir.file("link"));
    WriteProfile("out.xml", elsewhere.file("p.png"));
    WriteProfile("ext.xml", "me.png", "png/../../x");
    struct Case {
        std::string file, refused;
    };
    // The first three name a profile outside: by absolute path, by parent steps and through the
    // link. The last two are allowed profiles whose picture or extension is refused.
    const Case cases[] = {
        {elsewhere.file("p.xml"), elsewhere.file("p.xml")},
        {"../" + fs::path(elsewhere.path()).filename().string() + "/p.xml", "p.xml"},
        {s.dir.file("link/p.xml"), "link/p.xml"},
        {"out.xml", elsewhere.file("p.png")},
        {"ext.xml", "Invalid file extension \"png/../../x\""},
    };
    for (const Case& c : cases) {
        const std::string refused = p().SaveUserProfile(c.file);
        EXPECT_NE(refused.find(c.refused), std::string::npos) << c.file << ": " << refused;
        EXPECT_EQ(s.Scalar("select count(*) from kvuserprofile"), "0") << c.file;
    }
    EXPECT_EQ(Rows("kvuserprofileimage"), "0");

    // A folder the local properties allow.
    s.dbm->gf->KvProps->load_string(("<root><profileroots><root>" + elsewhere.path() +
                                     "</root></profileroots></root>").c_str());
    // The node is a handle into KvProps, so it must be taken after the load, which discards the
    // old tree.
    s.dbm->gf->LocalProps = s.dbm->gf->KvProps->document_element();
    EXPECT_EQ(p().SaveUserProfile(elsewhere.file("p.xml")), "done");
    // The picture named by out.xml now lies in an allowed folder, so the refusal concerns the
    // profile itself: once roots are listed, the start folder no longer counts.
    EXPECT_NE(p().SaveUserProfile(s.dir.file("out.xml")).find("is outside the folders allowed"), std::string::npos);
}

TEST_F(Profiles, AStoredExtensionThatIsNoPlainNameIsAnError) {
    // Inserting directly bypasses the checks made on saving, so GetUserProfile must check the
    // extension itself before building a file name from it.
    s.Exec("insert into kvuserprofile values ('admin', '<profile imgfileext=\"x/../../evil\"/>', 1)");
    s.Exec("insert into kvuserprofileimage values ('admin', 'PNG', 1)");
    EXPECT_EQ(Profile(), "<error>Invalid file extension \"x/../../evil\": only letters and digits are accepted.</error>");
}

}  // namespace
}  // namespace kv
