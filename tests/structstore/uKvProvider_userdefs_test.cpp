/*
 * Reads definitions for a given user through GetStructure, with and without a form, and checks
 * which row answers: the user's own, else the one stored for "all", else none. The fixture is
 * itself a store session, so Exec and store are its own members. Stored inserts rows directly
 * instead of saving them, which leaves the text in props exactly as the test wrote it. The name
 * and caption fields of the store are checked after the reads, because a read that finds nothing
 * leaves them as they were.
 */
#include <gtest/gtest.h>

#include "AccessFixtures.h"
#include "StoreFixtures.h"

namespace kv {
namespace {

using test::Lit;
using test::Server;
using test::StoreSession;
using test::Text;

class UserDefinitions : public test::OnBothServers<StoreSession> {
protected:
    // Values pass through Lit, so an apostrophe as in "Bob's" or a comma in a user name reaches
    // the column unchanged. With blobno 1, each call stores a complete definition in one piece.
    void Stored(const std::string& name, const std::string& caption, const std::string& user,
                const std::string& transid, const std::string& props) const {
        Exec("insert into lviews (name, caption, username, transid, props, blobno) values (" + Lit(name) + ", " +
             Lit(caption) + ", " + Lit(user) + ", " + Lit(transid) + ", " + Lit(props) + ", 1)");
    }
    std::string Read(const std::string& name, const std::string& user) {
        return Text(*store->GetStructure("lviews", name, "", "", user));
    }
    std::string Read(const std::string& name, const std::string& user, const std::string& transid) {
        return Text(*store->GetStructure("lviews", name, "", "", user, transid));
    }
};

TEST_P(UserDefinitions, OwnDefinitionElseTheOneOfAllElseAnEmptyRoot) {
    // The user name contains a comma and must be matched as one value; split at the comma, it
    // would miss this row and fall back to the shared one.
    Stored("lv1", "Mine", "b,ob", "", "<root a=\"1\"/>");
    // The blanks around the root are part of the stored text and do not show up in the answer.
    Stored("lv1", "Shared", "all", "", " <root a=\"all\"/> ");
    Stored("lv2", "Empty", "bob", "", "");

    // Name and caption are added behind the stored attributes. The name comes from the row, lv1,
    // not from the spelling asked for, LV1.
    EXPECT_EQ(Read("LV1", "b,ob"), "<root a=\"1\" name=\"lv1\" caption=\"Mine\"/>");
    EXPECT_EQ(store->GetStructCaption, "Mine");
    EXPECT_EQ(Read("lv1", "carol"), "<root a=\"all\" name=\"lv1\" caption=\"Shared\"/>");
    EXPECT_EQ(Text(*store->GetStructure("lviews", "", "Mine", "", "b,ob")),
              "<root a=\"1\" name=\"lv1\" caption=\"Mine\"/>");
    // Empty props still count as a found definition: the answer has a name and a caption, unlike
    // the bare root for a missing one.
    EXPECT_EQ(Read("lv2", "bob"), "<root name=\"lv2\" caption=\"Empty\"/>");

    EXPECT_EQ(Read("nosuch", "bob"), "<root/>");
    // The failed read before this did not clear the fields, so they still describe lv2, the last
    // definition found.
    EXPECT_EQ(store->GetStructName, "lv2");
    EXPECT_EQ(store->GetStructCaption, "Empty");
    EXPECT_THROW(store->GetStructure("lviews where 1=1 --", "lv1", "", "", "bob"), Exception);
}

// The fallback looks for "all" with an empty form: a shared definition of one form is not it.
TEST_P(UserDefinitions, WithAFormTheFallbackIsTheSharedDefinitionWithoutAForm) {
    Stored("lv1", "Bob's", "bob", "sales", "<root v=\"bob\"/>");
    Stored("lv1", "All", "all", "", "<root v=\"all\"/>");
    Stored("lv2", "All sales", "all", "sales", "<root v=\"sales\"/>");

    EXPECT_EQ(Read("lv1", "bob", "sales"), "<root v=\"bob\" name=\"lv1\" caption=\"Bob's\"/>");
    EXPECT_EQ(Read("lv1", "carol", "sales"), "<root v=\"all\" name=\"lv1\" caption=\"All\"/>");
    // The shared lv2 belongs to the form sales, and the fallback asks for an empty form, so
    // nothing is found even though user "all" and the form both match.
    EXPECT_EQ(Read("lv2", "carol", "sales"), "<root/>");
    EXPECT_EQ(store->GetStructName, "lv1");
}

TEST_P(UserDefinitions, PageReadFillsThePageFieldsWithOrderZero) {
    // The read by user filters on this column, and the session's table does not have it yet.
    Exec("alter table kvpages add username varchar(30)");
    Exec("insert into kvpages (name, caption, username, props, img, visible, ordno, blobno) values"
         " ('home', 'Home', 'all', '<root x=\"1\"/>', 'home.png', 'T', 7, 1)");
    // The fields get old values first, so a field that is reset can be told from one that is left
    // alone.
    store->GetStructName = "kept";
    store->GetPageImg = "old.png";
    store->GetPageVisible = "T";
    store->GetPageOrdNo = 5;
    // The row has order 7 and an image, yet this read reports order 0 and clears the image and
    // visibility fields. The page has its own name and caption fields, so GetStructName keeps
    // "kept".
    EXPECT_EQ(Text(*store->GetStructure("kvpages", "home", "", "", "bob")),
              "<root x=\"1\" name=\"home\" caption=\"Home\" orderno=\"0\"/>");
    EXPECT_EQ(store->GetPageName, "home");
    EXPECT_EQ(store->GetPageCaption, "Home");
    EXPECT_EQ(store->GetPageImg, "");
    EXPECT_EQ(store->GetPageVisible, "");
    EXPECT_EQ(store->GetPageOrdNo, 0);
    EXPECT_EQ(store->GetStructName, "kept");
}

INSTANTIATE_TEST_SUITE_P(Servers, UserDefinitions, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return std::string(test::ServerName(info.param)); });

}  // namespace
}  // namespace kv
