/*
 * Checks the field list behind a document, from adding a value to the rework done before printing.
 * AddToList formats a value and replaces an earlier one of the same field and row;
 * PrepareFieldList then wraps long values, merges rows of equal groups, adds up sum columns and
 * blanks repeats. Fields of one printed row are tied together only by their row number, so
 * inserting or merging rows must renumber every column alike. Most settings are put in through the
 * test access, while the last test reads them from a database table.
 */
#include "documents/DocObjectFixture.h"
#include "platform/rtl/Exception.h"
#include "structstore/KvProviderSession.h"

namespace kv::test {
namespace {

using Access = TprintdocumentTestAccess;

TEST_F(DocObjectTest, AddingAFieldAndRowAgainReplacesItsValueAndNumbersAreFormatted) {
    doc.ClearFieldList();  // an empty list stays empty
    doc.AddToList(1, "item", "c", 10, 0, "first", 1, true);
    // Field names are compared without regard to case, so this replaces the value above instead of
    // adding a second record.
    doc.AddToList(1, "ITEM", "c", 10, 0, "second", 1, true);
    ASSERT_EQ(doc.Fieldlist.size(), 1u);
    EXPECT_EQ(doc.Fieldlist[0]->value, "second");
    EXPECT_FALSE(doc.Fieldlist[0]->singular);

    // With two decimals 1234.5 becomes "1,234.50", 8 characters, and a width of 10 adds two blanks
    // in front. A value that already has its thousands separator is accepted, and an empty one
    // stays empty.
    const struct Case {
        int frame, width;
        std::string value, printed;
    } cases[] = {
        {1, 10, "1234.5", "  1,234.50"},
        {1, 10, "1,234.5", "  1,234.50"},
        {1, 10, "", ""},
        {99, 0, "1234.5", "1,234.50"},  // a data-source value: formatted, not padded
    };
    for (const Case& c : cases) {
        doc.AddToList(c.frame, "amount", "n", c.width, 2, c.value, 1, false);
        EXPECT_EQ(doc.Fieldlist.back()->value, c.printed) << c.value;
        EXPECT_TRUE(doc.Fieldlist.back()->singular);
    }
}

TEST_F(DocObjectTest, ANumberThatDoesNotReadIsRaisedAndLeavesTheListAsItWas) {
    doc.AddToList(1, "amount", "n", 10, 2, "5", 1, false);
    EXPECT_THROW(doc.AddToList(1, "amount", "n", 10, 2, "five", 1, false), EConvertError);
    // This field is new, unlike the one before. The number must be read before the list is
    // touched, or a half-made record would stay behind.
    EXPECT_THROW(doc.AddToList(1, "rate", "n", 10, 2, "x", 1, false), EConvertError);
    ASSERT_EQ(doc.Fieldlist.size(), 1u);
    EXPECT_EQ(doc.Fieldlist[0]->value, "      5.00");
}

TEST_F(DocObjectTest, SaveListTracesEveryValueOnlyWhileTracing) {
    doc.AddToList(2, "qty", "c", 5, 0, "5", 1, true);
    // Remembering the trace so far lets the test look only at what the second call adds.
    const std::string before = Read("trace.txt");
    doc.SaveList();
    EXPECT_EQ(Read("trace.txt"), before);
    dbm.gf->DoDebug().SetActive(true);
    doc.SaveList();
    const std::string trace = Read("trace.txt").substr(before.size());
    EXPECT_NE(trace.find("Print Data"), std::string::npos);
    EXPECT_NE(trace.find("qty[Frame=2,Row=1] = 5"), std::string::npos) << trace;
}

TEST_F(DocObjectTest, LongValuesContinueInRowsBelowAndLaterRowsMoveDown) {
    Template({"{TABLESTART}", "{name    }{note    }{qty}", "{TABLEEND}"});
    // The width is 10. The first piece ends after the last blank within it, giving "aaaaa ", then
    // "bbbb cccc " and "dddd eeee". One row thus becomes three, and rows 2 and 3 move to 4 and 5.
    Column("name", "c", 10, {"aaaaa bbbb cccc dddd eeee", "second", "third"});
    Column("note", "c", 10, {"xxxx yyyy zzzz", "", ""});
    Column("qty", "n", 3, {"1", "2", "3"});
    Access::PrepareFieldList(doc);
    EXPECT_EQ(Values("name"), (Lines{"aaaaa ", "bbbb cccc ", "dddd eeee", "second", "third"}));
    EXPECT_EQ(Values("note"), (Lines{"xxxx yyyy ", "zzzz", "", "", ""})) << "the second long field shares the new row";
    // The inserted rows get empty quantities, so the columns stay aligned.
    EXPECT_EQ(Values("qty"), (Lines{"  1", "", "", "  2", "  3"}));
}

TEST_F(DocObjectTest, EqualGroupingValuesMergeRowsAndSerialNumbersFollow) {
    Access::GroupFieldName(doc) = "acc";
    // "b" in row 4 equals "B" in row 2, as case does not count, and need not stand next to it. Row
    // 4 is merged away and "D" moves from row 5 to 4.
    const Lines groups{"A", "B", "C", "b", "D"};
    for (int row = 1; row <= 5; ++row) {
        doc.AddToList(0, "acc", "c", 5, 0, groups[row - 1], row, true);
        doc.AddToList(0, "s.no", "c", 3, 0, std::to_string(row), row, true);
    }
    Access::PrepareFieldList(doc);
    EXPECT_EQ(Values("acc"), (Lines{"A", "B", "C", "D"}));
    EXPECT_EQ(Values("s.no"), (Lines{"1", "2", "3", "4"})) << "row 5 became row 4";
    EXPECT_EQ(doc.Fieldlist.back()->rowno, 4);

    doc.ClearFieldList();
    doc.AddToList(0, "acc", "c", 5, 0, "A", 1, true);
    doc.AddToList(0, "acc", "c", 5, 0, "A", 2, true);
    doc.AddToList(0, "acc", "c", 5, 0, "B", 3, true);
    // Merging rows 1 and 2 moves row 3 up, so its serial number must be rewritten; a text that is
    // no number raises.
    doc.AddToList(0, "s.no", "c", 3, 0, "third", 3, true);
    EXPECT_THROW(Access::PrepareFieldList(doc), EConvertError);
}

// Nothing fills the sum columns; the test names one as a caller would.
TEST_F(DocObjectTest, MergedRowsAddUpTheSumColumns) {
    Access::GroupFieldName(doc) = "acc";
    Access::sumlist(doc).Add("amt");
    for (int row = 1; row <= 3; ++row) doc.AddToList(0, "acc", "c", 5, 0, "A", row, true);
    doc.AddToList(0, "amt", "c", 10, 2, "1,000.25", 1, true);
    // An empty amount counts as nothing: 1,000.25 + 2000.5 gives 3,000.75, formatted although the
    // column is typed as text.
    doc.AddToList(0, "amt", "c", 10, 2, "", 2, true);
    doc.AddToList(0, "amt", "c", 10, 2, "2000.5", 3, true);
    Access::PrepareFieldList(doc);
    EXPECT_EQ(Values("amt"), (Lines{"3,000.75"}));

    doc.ClearFieldList();
    for (int row = 1; row <= 2; ++row) doc.AddToList(0, "acc", "c", 5, 0, "A", row, true);
    doc.AddToList(0, "amt", "c", 10, 2, "1", 1, true);
    doc.AddToList(0, "amt", "c", 10, 2, "one", 2, true);
    EXPECT_THROW(Access::PrepareFieldList(doc), EConvertError);
}

TEST_F(DocObjectTest, RepeatedValuesOfANoRepeatColumnAreBlanked) {
    Access::SlRepeatFields(doc).Add("party");
    // A value is blanked when it equals the one in the row above; the quantities repeat as well
    // but stay, because their column is not listed.
    Column("party", "c", 5, {"A", "A", "B", "B"});
    Column("qty", "c", 5, {"1", "1", "1", "1"});
    Access::PrepareFieldList(doc);
    EXPECT_EQ(Values("party"), (Lines{"A", "", "B", ""}));
    EXPECT_EQ(Values("qty"), (Lines{"1", "1", "1", "1"}));
}

// The column definitions are found by the id bound as a number, on every kind.
TEST(DocObjectColumnDefinitions, AreReadForTheDocumentsIdOnEachServer) {
    for (Server server : {Server::PostgreSQL, Server::MariaDB}) {
        StoreSession s(server);
        s.Exec("create table doccoldef (doctableid numeric(15), columnname varchar(50), collatetype varchar(50))");
        // The names and types are uneven on purpose: " norepeat " is read without its blanks,
        // "Party" is kept in lower case, and PRINTINSTRUCTION carries its value in the type
        // column. The row of document 6 must not replace "acc".
        s.Exec("insert into doccoldef values (5, 'acc', 'group'), (5, 'PRINTINSTRUCTION', 'onlytext'), "
               "(5, 'Party', ' norepeat '), (6, 'other', 'GROUP')");
        Tprintdocument doc;
        doc.kvpro = s.store.get();
        doc.SetDocTableId(5);
        EXPECT_EQ(Access::GroupFieldName(doc), "acc") << ServerName(server);
        EXPECT_EQ(Access::PrintInstruction(doc), "onlytext") << ServerName(server);
        EXPECT_EQ(Access::SlRepeatFields(doc).CommaText(), "party") << ServerName(server);
        // An id without definitions must clear what the former id set, or one document's grouping
        // would carry over to the next.
        doc.SetDocTableId(7);
        EXPECT_EQ(Access::GroupFieldName(doc), "") << ServerName(server);
        EXPECT_EQ(Access::SlRepeatFields(doc).Count(), 0) << ServerName(server);
    }
}

}  // namespace
}  // namespace kv::test
