/*
 * Checks sending, listing, reading, marking and deleting of messages kept in kvmessage and
 * kvmessage_archive. A message becomes one row per recipient, and rows sent together share a group
 * id. Sender and recipient have separate status columns, so each side deletes on its own and a row
 * reaches the archive after both have finished with it. MessageSent is given its sender, while the
 * other calls act for the session's user, which the tests switch with As. Most tests run on
 * PostgreSQL and MariaDB; paging is checked on PostgreSQL and the query text without a database.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "StoreFixtures.h"

namespace kv {
namespace {

using test::Server;
using test::StoreSession;
using test::Text;

// A session with empty message tables, together with short ways to switch the user and to read the
// outcome.
class MessageStore {
public:
    explicit MessageStore(Server server) : s(server) {
        // Both tables share one column list, so an archived row has a place for each of its
        // values. The 50 characters of towhom are also what makes an overlong recipient fail
        // below.
        const std::string columns =
            " (msgid bigint, groupid bigint, fromwhom varchar(50), towhom varchar(50), towhoms varchar(2000), "
            "message varchar(2000), upddatetime varchar(30), fromstatus int, tostatus int, readstatus int)";
        s.Exec("create table kvmessage" + columns);
        s.Exec("create table kvmessage_archive" + columns);
    }
    TKvProvider& p() { return *s.store; }
    // Changes whose lists and messages the following calls see; it stays in force until the next
    // As.
    void As(const std::string& user) { s.dbm->gf->username = user; }
    // The count comes back as text, so it is compared with "2" and not with 2.
    std::string Rows(const std::string& where = "1=1") const {
        return s.Scalar("select count(*) from kvmessage where " + where);
    }
    // The smallest id is that of the first recipient's row, which also carries the whole list.
    std::string Id(const std::string& where) const { return s.Scalar("select min(msgid) from kvmessage where " + where); }
    // The listed messages as "towhom:message" in order, with the error when there is one.
    std::string Listed(const std::string& loc, const std::string& fs = "") {
        // Holds the document for as long as its rows and the error text are in use.
        const TXmlDocument doc = p().GetAllMessages(loc, fs);
        std::string out;
        for (pugi::xml_node row : doc->document_element().children())
            out += std::string(row.child_value("towhom")) + ":" + row.child_value("message") + " ";
        const char* error = doc->document_element().attribute("error").value();
        // pugixml gives an empty string for a missing attribute, so the word is added only when an
        // error was reported.
        return *error ? out + "error" : out;
    }
    StoreSession s;
};

using Messages = test::OnBothServers<MessageStore>;
using MessagesOnPostgreSQL = test::OnPostgreSQL<MessageStore>;

TEST_P(Messages, AMessageReachesEachRecipientAndIsListedOnce) {
    EXPECT_EQ(p().MessageSent("admin", "bob", "one"), "done");
    EXPECT_EQ(p().MessageSent("admin", " Bob; carol ", "two"), "done");
    // A single recipient makes no group: the group id is 0 and no list is stored.
    EXPECT_EQ(Rows("message='one' and groupid=0 and towhoms is null"), "1");
    // One row per recipient under a common group id above 0.
    EXPECT_EQ(Rows("message='two' and groupid>0"), "2");
    EXPECT_EQ(s.Scalar("select count(distinct groupid) from kvmessage where message='two'"), "1");
    // The list is kept once, on the first recipient's row, trimmed outside but with its inner
    // blank; carol's row has none.
    EXPECT_EQ(s.Scalar("select towhoms from kvmessage where message='two' and towhom='Bob'"), "Bob; carol");
    EXPECT_EQ(Rows("towhom='carol' and towhoms is null"), "1");
    EXPECT_EQ(Rows("msgid is null or upddatetime is null or fromstatus<>0 or tostatus<>0 or readstatus<>0"), "0");

    // The sent list holds the group message once, with its whole list.
    const std::string sent = Listed("S");
    // Rows are ordered by time only, and two messages sent in quick succession may tie, so either
    // order is accepted.
    EXPECT_TRUE(sent == "Bob; carol:two bob:one " || sent == "bob:one Bob; carol:two ") << sent;
    As("BOB");  // compared lower-cased on both sides
    const std::string received = Listed("R");
    EXPECT_TRUE(received == "Bob:two bob:one " || received == "bob:one Bob:two ") << received;
    // The second argument filters by message text without regard to case: "TW" finds "two" but not
    // "one".
    EXPECT_EQ(Listed("R", "TW"), "Bob:two ");

    const TXmlDocument doc = p().GetAllMessages("R", "one");
    std::string children;
    for (pugi::xml_node child : doc->document_element().first_child().children()) children += child.name() + std::string(",");
    // The readstatus column comes out as "read", and the recipient list has no element of its own.
    EXPECT_EQ(children, "msgid,groupid,upddatetime,fromwhom,towhom,fromstatus,tostatus,read,message,");
    // The row element carries the letter of the list that was asked for.
    EXPECT_STREQ(doc->document_element().first_child().name(), "row_R");
    EXPECT_STREQ(doc->document_element().first_child().child_value("read"), "0");
    EXPECT_NE(s.Trace().find("Open Successfully"), std::string::npos);
}

TEST_P(Messages, ReadingMarkingAndDeletingUntilTheArchive) {
    ASSERT_EQ(p().MessageSent("admin", "bob;carol", "hello"), "done");
    // bob is the first recipient, so his id is also the one by which the sender handles the whole
    // group.
    const std::string first = Id("towhom='bob'"), bobs = first, carols = Id("towhom='carol'");

    As("eve");  // neither sender nor recipient: sees nothing, changes nothing
    EXPECT_EQ(Text(*p().GetMessage(bobs)), "<root/>");
    EXPECT_EQ(p().MessageSetReadStatus(bobs), "done");
    EXPECT_EQ(p().MessageDelete(bobs), "done");
    // The calls answered "done" all the same, so only the rows can show that nothing changed.
    EXPECT_EQ(Rows("readstatus=0 and fromstatus=0 and tostatus=0"), "2");

    As("carol");
    // carol's row has no list, so she sees her own name only, while the sender sees both names on
    // the first row.
    EXPECT_EQ(Text(*p().GetMessage(carols)), "<root><fromwhom>admin</fromwhom><towhom>carol</towhom>"
                                             "<message>hello</message></root>");
    EXPECT_EQ(p().MessageSetReadStatus(carols), "done");
    EXPECT_EQ(Rows("readstatus=1"), "1");
    As("admin");
    EXPECT_EQ(Text(*p().GetMessage(first)), "<root><fromwhom>admin</fromwhom><towhom>bob;carol</towhom>"
                                            "<message>hello</message></root>");
    EXPECT_EQ(p().MessageSetReadStatus(first), "done");  // the sender's is no recipient's mark
    EXPECT_EQ(Rows("readstatus=1"), "1");

    // The sender deletes the whole group: in "D" once with its list and once per recipient.
    EXPECT_EQ(p().MessageDelete(first), "done");
    EXPECT_EQ(Listed("S"), "");
    const std::string deleted = Listed("D");
    EXPECT_NE(deleted.find("bob;carol:hello"), std::string::npos) << deleted;
    EXPECT_NE(deleted.find("bob:hello"), std::string::npos) << deleted;
    EXPECT_NE(deleted.find("carol:hello"), std::string::npos) << deleted;
    // The text "carol:hello" is also the end of "bob;carol:hello", so the searches alone could not
    // prove three entries; the total length does.
    EXPECT_EQ(deleted.size(), std::string("bob;carol:hello bob:hello carol:hello ").size());

    As("bob");
    EXPECT_EQ(p().MessageDelete(bobs), "done");
    // The recipient's delete moves the message from his R list to his D list, whatever the sender
    // did before.
    EXPECT_EQ(Listed("R"), "");
    EXPECT_EQ(Listed("D"), "bob:hello ");
    // With this and the sender's second delete below, both sides have deleted the row twice.
    EXPECT_EQ(p().MessageDelete(bobs), "done");
    As("admin");
    EXPECT_EQ(p().MessageDelete(first), "done");
    // Bob's row was deleted twice by both sides; carol's only by the sender.
    EXPECT_EQ(s.Scalar("select towhom from kvmessage_archive"), "bob");
    // What is left is carol's row, which she has not deleted herself; bob's moved to the archive
    // and was not merely copied.
    EXPECT_EQ(Rows(), "1");
}

// A group id another sender's group happens to carry too: a delete changes only the
// deleting sender's own rows.
TEST_P(Messages, ASendersDeleteNeverTouchesAnotherSendersGroup) {
    ASSERT_EQ(p().MessageSent("admin", "bob;carol", "mine"), "done");
    ASSERT_EQ(p().MessageSent("dave", "bob;carol", "theirs"), "done");
    EXPECT_EQ(s.Scalar("select count(distinct groupid) from kvmessage"), "2");
    // Puts both groups on one id, so that only the sender can still tell them apart.
    s.Exec("update kvmessage set groupid = (select min(groupid) from kvmessage)");
    As("admin");
    EXPECT_EQ(p().MessageDelete(Id("message='mine'")), "done");
    // Both rows of the deleting sender are marked, though only one id was given.
    EXPECT_EQ(Rows("message='mine' and fromstatus=1"), "2");
    EXPECT_EQ(Rows("message='theirs' and fromstatus=0"), "2");
}

TEST_P(Messages, BadInputChangesNothing) {
    ASSERT_EQ(p().MessageSent("admin", "bob", "It's here"), "done");
    const std::string id = Id("1=1");
    // A condition, an empty text and a second statement: each has to be refused as no whole number
    // before any SQL runs.
    for (const std::string bad : {"1 or 1=1", "", "1; delete from kvmessage"}) {
        const std::string refused = "Invalid message id \"" + bad + "\": a whole number is expected.";
        const TXmlDocument doc = p().GetMessage(bad);
        // GetMessage reports the refusal in an attribute of an otherwise empty root; the two calls
        // below return it as text.
        EXPECT_EQ(doc->document_element().attribute("error").value(), refused);
        EXPECT_FALSE(doc->document_element().first_child());
        EXPECT_EQ(p().MessageSetReadStatus(bad), "<error>" + refused + "<\\error>");
        EXPECT_EQ(p().MessageDelete(bad), "<error>" + refused + "<\\error>");
    }
    // The row is still there and unmarked, so none of the three inputs had an effect.
    EXPECT_EQ(Rows("msgid=" + id + " and readstatus=0 and fromstatus=0"), "1");

    As("bob");
    EXPECT_EQ(Listed("R", "it's"), "bob:It's here ");
    // The quotes are part of the text searched for, which no message contains; read as a condition
    // it would list everything.
    EXPECT_EQ(Listed("R", "x' or '1'='1"), "");
    EXPECT_EQ(Listed("X"), "error");
    // An unknown list letter gives an error and no count, not even 0.
    EXPECT_EQ(p().GetAllMessages("X", "")->document_element().attribute("total_rows").empty(), true);
    As("bob' or '1'='1");
    // The user name is taken as plain data too, so this one simply has no messages.
    EXPECT_EQ(Listed("R"), "");

    // The whole list is written, however long; a row that fails takes the others back.
    std::string list;
    // Adds names until the list has at least 300 characters: user1 to user9 take 53, each later
    // name 7 with its separator, so the loop stops at user45 with 305.
    for (int k = 1; list.size() < 300; ++k) list += (list.empty() ? "" : ";") + ("user" + std::to_string(k));
    ASSERT_GE(list.size(), 300u);
    As("admin");
    EXPECT_EQ(p().MessageSent("admin", list, "all"), "done");
    EXPECT_EQ(Rows("message='all'"), std::to_string(std::count(list.begin(), list.end(), ';') + 1));
    // Sixty characters do not fit the 50 of towhom, so the second row fails after carol's was
    // good; the check below finds neither.
    EXPECT_NE(p().MessageSent("admin", "carol;" + std::string(60, 'z'), "none"), "done");
    EXPECT_EQ(Rows("message='none'"), "0");
    // Blank names are dropped, and when none remains the call answers with a message instead of
    // "done".
    EXPECT_EQ(p().MessageSent("admin", " ; ", "nobody"), "The message names no recipient.");
}

INSTANTIATE_TEST_SUITE_P(BothServers, Messages, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return test::ServerName(info.param); });

TEST_F(MessagesOnPostgreSQL, TheCountIsTakenOnTheFirstPageOnly) {
    // The messages go to admin, the session's user as long as As is not called.
    for (const char* text : {"a", "b", "c"}) ASSERT_EQ(p().MessageSent("bob", "admin", text), "done");
    TGeneralFunctions& gf = *s.dbm->gf;
    gf.pagination_pagesize = 2;
    gf.pagination_pageno = 1;
    // Three messages at two a page: the page is full, yet the count covers all three.
    TXmlDocument page = p().GetAllMessages("R", "");
    EXPECT_EQ(std::distance(page->document_element().begin(), page->document_element().end()), 2);
    EXPECT_STREQ(page->document_element().attribute("total_rows").value(), "3");
    EXPECT_NE(s.Trace().find("SQL:SELECT msgid,groupid,fromwhom,towhom,fromstatus,tostatus,readstatus,message,"
                             "upddatetime FROM KVMESSAGE   WHERE lower(TOWHOM)= 'admin' AND TOSTATUS = 0  order by "
                             "upddatetime desc LIMIT 2"),
              std::string::npos);

    ASSERT_EQ(p().MessageSent("bob", "admin", "d"), "done");
    gf.pagination_pageno = 2;
    page = p().GetAllMessages("R", "");
    EXPECT_EQ(std::distance(page->document_element().begin(), page->document_element().end()), 2);
    // There are four messages by now; a 3 proves that page two reuses the earlier count and does
    // not ask again.
    EXPECT_STREQ(page->document_element().attribute("total_rows").value(), "3");  // the first page's count
}

TEST(MessageQuery, OracleKeepsDecodeAndTheOtherKindsReadTheListPortably) {
    // Oracle treats an empty string as null and its decode matches null with null, so the
    // recipient stands in when there is no list.
    EXPECT_EQ(TKvProvider::MessageQuery("oracle", "lower"),
              "select fromwhom, decode(towhoms,'',towhom,towhoms) tw  ,message from kvmessage where msgid=:msgid "
              "and :u in (lower(fromwhom), lower(towhom))");
    // The other kinds have no such decode; NULLIF turns an empty list into null and COALESCE then
    // falls back to the recipient.
    for (const char* kind : {"postgre", "mysql", "ms sql"})
        EXPECT_NE(TKvProvider::MessageQuery(kind, "lower").find("COALESCE(NULLIF(towhoms,''),towhom) tw"),
                  std::string::npos);
}

}  // namespace
}  // namespace kv
