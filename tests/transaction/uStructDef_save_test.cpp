/*
 * Checks the SQL a structure queues when it is saved. Values go in through SetFieldValue,
 * KestoSaveRow turns them into statements in QueryStrList and notes the records in RecordIdList,
 * and nothing reaches a database until a test runs the texts itself. New orders become inserts,
 * loaded ones updates and deletes. Record ids come from the session's counter, the header's before
 * those of its rows, so most expected texts start at 101. TSecondTexts, which makes the texts of
 * times, is compared with DateTimeToStr on its own.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "support/TestDatabase.h"
#include "transaction/StructDefFixtures.h"
#include "transaction/uStructDef.h"

namespace kv {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr int kLines = 2;  // the grid frame of the sales order

using test::kSorderTables;

struct SaveSession : test::FastImportSession {
    // No database is connected here whose table could be probed, so the flags are set by hand.
    // They decide which bookkeeping columns, such as createdby or cancel, the header statement
    // gets.
    std::unique_ptr<TStructDef> Order() {
        auto sd = Load("sorder");
        sd->IsCreatedOnDefined = sd->IsModifiedOnDefined = sd->IsUserNameDefined = sd->IsCancelDefined = true;
        return sd;
    }
};

// Leaves status and the amount of row 2 unset on purpose, to show what an insert writes for an
// empty text and an empty number.
void SetOrder(SaveSession& s, TStructDef& sd) {
    sd.SetFieldValue("docno", 1, "SO-1", "", 0, 0, 0);
    sd.SetFieldValue("docdate", 1, s.Date(2026, 3, 5), "", 0, 0, 0);
    sd.SetFieldValue("customer", 1, "O'Brien", "", 0, 0, 0);
    sd.SetFieldValue("totamount", 1, "30.5", "", 0, 0, 0);
    sd.SetFieldValue("item", 1, "pen", "", 0, 0, 0);
    sd.SetFieldValue("qty", 1, "2", "", 0, 0, 0);
    sd.SetFieldValue("rate", 1, "10", "", 0, 0, 0);
    sd.SetFieldValue("amount", 1, "20", "", 0, 0, 0);
    sd.SetFieldValue("item", 2, "ink", "", 0, 0, 0);
    // The second call for the same row replaces the value, so "1,5" never reaches the number check
    // or the statement.
    sd.SetFieldValue("qty", 2, "1,5", "", 0, 0, 0);
    sd.SetFieldValue("qty", 2, "1.5", "", 0, 0, 0);
    sd.SetFieldValue("rate", 2, "7", "", 0, 0, 0);
}

// The statements of the save as the texts they stand for.
std::vector<std::string> Texts(const TStructDef& sd) { return sd.QueryStrList.Texts(*sd.SaveXDS); }

// Runs the statements in queue order and leaves them in the queue, so a test can still look at
// them afterwards.
void RunAll(const test::PgTestDatabase& db, const TStructDef& sd) {
    for (const std::string& sql : Texts(sd)) db.Exec(sql);
}

TEST(TStructDefSave, ANewOrderIsOneHeaderInsertAndOneInsertPerGridRow) {
    SaveSession s;
    auto sd = s.Order();
    SetOrder(s, *sd);
    sd->KestoSaveRow();
    // The unset status becomes null but the unset amount of row 2 becomes 0, and the apostrophe in
    // O'Brien is doubled. Both rows name the header's id 101 as their parent, followed by their
    // row number.
    EXPECT_THAT(Texts(*sd),
                ElementsAre("insert into sorder (sorderid,createdby,createdon,username,cancel,modifiedon,sourceid,"
                            "docno,docdate,customer,status,totamount) values (101,'imp',"
                            "to_timestamp('02/01/2026 03:04:05','dd/mm/yyyy hh24:mi:ss'),'imp','F',"
                            "to_timestamp('02/01/2026 03:04:05','dd/mm/yyyy hh24:mi:ss'),0,'SO-1',"
                            "to_timestamp('05/03/2026 00:00:00','dd/mm/yyyy hh24:mi:ss'),'O''Brien',null,30.5);",
                            "insert into sorderdtl (sorderdtlid,sorderid,sorderdtlrow,item,qty,rate,amount) "
                            "values (102,101,1,'pen',2,10,20);",
                            "insert into sorderdtl (sorderdtlid,sorderid,sorderdtlrow,item,qty,rate,amount) "
                            "values (103,101,2,'ink',1.5,7,0);"));
    EXPECT_THAT(sd->RecordIdList.Items(),
                ElementsAre("1  1    101            sorder", "2  1    102            sorderdtl",
                            "2  2    103            sorderdtl"));
    EXPECT_TRUE(sd->NewTrans);
    // This is the header's id, not 103, the last one handed out.
    EXPECT_EQ(sd->LastSavedRecordid, 101);

    test::PgTestDatabase db;
    db.Exec(kSorderTables);
    RunAll(db, *sd);
    // Running the statements shows what their text alone can't: the doubled apostrophe is stored
    // as one, and day and month are not swapped, since 05/03/2026 arrives as 5 March.
    EXPECT_EQ(db.Rows("select customer, docdate, status is null from sorder"),
              (std::vector<std::vector<std::string>>{{"O'Brien", "2026-03-05 00:00:00", "t"}}));
    EXPECT_EQ(db.Rows("select sorderdtlrow, item, qty from sorderdtl order by 1"),
              (std::vector<std::vector<std::string>>{{"1", "pen", "2.000"}, {"2", "ink", "1.500"}}));
}

TEST(TStructDefSave, TheRowsTraceLinesAreKeptOnlyWhereATraceKeepsThem) {
    SaveSession s;
    TDoDebug& debug = s.gf.DoDebug();
    debug.isservice = false;
    // An empty component keeps no trace lines, while the name of the structure being saved does.
    // The trace is cleared each round so that one round's lines can't count for the next.
    for (const std::string component : {"", "sorder"}) {
        debug.debugcomp = component;
        debug.tracefile.Clear();
        auto sd = s.Order();
        SetOrder(s, *sd);
        sd->KestoSaveRow();
        const std::vector<std::string>& lines = debug.tracefile.Items();
        if (component.empty()) {
            EXPECT_THAT(lines, ::testing::IsEmpty());
        } else {
            const std::vector<std::string> rowLines = {
                "CurTableName =sorderdtl", "Frame no.=2 Rowcount=2", "Submitting value for rowno. 2",
                "RecordId = " + std::to_string(sd->LastSavedRecordid), "Generating script for tablename sorder"};
            // Only these lines are required; others may stand around them and their order is free.
            EXPECT_THAT(lines, ::testing::IsSupersetOf(rowLines));
        }
    }
}

TEST(TStructDefSave, AMariadbProjectWritesDatesInTheMysqlForm) {
    SaveSession s;
    s.gf.dbase = "mariadb";
    s.record.DbType = "mysql";
    // The save puts the date in place of :value, and here it must be in year-month-day order,
    // 2026-03-05, not the 05/03/2026 of the PostgreSQL statements.
    s.gf.DbDateString = "date_format(':value', '%Y-%m-%d %T')";
    auto sd = s.Order();
    SetOrder(s, *sd);
    sd->KestoSaveRow();
    ASSERT_GE(sd->QueryStrList.Count(), 1);
    EXPECT_THAT(Texts(*sd)[0], HasSubstr("'SO-1',date_format('2026-03-05', '%Y-%m-%d %T'),"));
}

// As the direct load leaves a stored order: values with their old values and record ids.
void LoadStoredOrder(TStructDef& sd) {
    // While Loading is set, the fourth argument is kept as the old value and the last one as the
    // record id. It has to be switched off again, or the edits that follow would count as loaded
    // values too.
    sd.Loading = true;
    sd.SetFieldValue("docno", 1, "SO-1", "SO-1", 0, 0, 101);
    sd.SetFieldValue("customer", 1, "Ann", "Ann", 0, 0, 101);
    const char* items[] = {"pen", "ink", "pad"};
    for (int row = 1; row <= 3; ++row)
        sd.SetFieldValue("item", row, items[row - 1], items[row - 1], 0, 0, 101 + row);
    sd.Loading = false;
}

TEST(TStructDefSave, AStoredOrderIsUpdatedAndItsDroppedRowsDeleted) {
    SaveSession s;
    auto sd = s.Order();
    test::PgTestDatabase db;
    db.Exec(kSorderTables);
    // The ids match those LoadStoredOrder gives, so the statements hit these rows. The createdby
    // 'first' differs from the session's 'imp' and would reveal an update that overwrote it.
    db.Exec("insert into sorder (sorderid, docno, customer, createdby) values (101, 'SO-1', 'Ann', 'first');"
            "insert into sorderdtl (sorderdtlid, sorderid, sorderdtlrow, item) values"
            " (102, 101, 1, 'pen'), (103, 101, 2, 'ink'), (104, 101, 3, 'pad')");
    LoadStoredOrder(*sd);
    sd->SetFieldValue("customer", 1, "", "", 0, 0, 0);
    sd->SetFieldValue("item", 1, "two\nlines\t'x'\\", "", 0, 0, 0);
    // Going from the last row upwards keeps number 2 pointing at the same row, whatever a deletion
    // does to the rows after it. The deletes are queued in the same order, 104 and then 103.
    sd->DeleteRow(kLines, 3);
    sd->DeleteRow(kLines, 2);
    sd->DeleteExtraRows();
    sd->KestoSaveRow();
    EXPECT_FALSE(sd->NewTrans);
    // Two deletes, one update of the header and one of the remaining row.
    ASSERT_EQ(sd->QueryStrList.Count(), 4);
    EXPECT_EQ(Texts(*sd)[0], "Delete from sorderdtl where sorderdtlid=104");
    EXPECT_EQ(Texts(*sd)[1], "Delete from sorderdtl where sorderdtlid=103");
    EXPECT_THAT(Texts(*sd)[2], HasSubstr("update sorder set username='imp',cancel='F',modifiedon="));
    // An update writes fields that were never changed too. Empty texts become '' here, where an
    // insert writes null, while an empty date is null in both.
    EXPECT_THAT(Texts(*sd)[2], HasSubstr(",docdate=null,customer='',status='',totamount=0 where sorderid=101"));
    EXPECT_THAT(Texts(*sd)[2], ::testing::Not(HasSubstr("created")));
    // Line break, tab and backslash are written as chr(10), chr(9) and chr(92) joined with ||, and
    // each quote is doubled. The statement thus stays on one line and doesn't depend on how the
    // server reads a backslash.
    EXPECT_EQ(Texts(*sd)[3],
              "update sorderdtl set sorderdtlrow=1,"
              "item='two'||chr(10)||'lines'||chr(9)||'''x'''||chr(92),qty=0,rate=0,amount=0 where sorderdtlid=102");

    RunAll(db, *sd);
    EXPECT_EQ(db.Rows("select customer, createdby from sorder"),
              (std::vector<std::vector<std::string>>{{"", "first"}}));
    EXPECT_EQ(db.Rows("select sorderdtlid, item from sorderdtl"),
              (std::vector<std::vector<std::string>>{{"102", "two\nlines\t'x'\\"}}));
}

TEST(TStructDefSave, ABadValueFailsTheWholeTransactionNamingFieldAndRow) {
    SaveSession s;
    struct Case {
        const char* field;
        int row;
        const char* value;
        const char* message;
    } cases[] = {
        {"qty", 2, "1.5; delete from sorder", "Field qty: '1.5; delete from sorder' is not a valid number in row 2"},
        {"totamount", 1, "12abc", "Field totamount: '12abc' is not a valid number in row 1"},
        {"docdate", 1, "not a date", "Field docdate: 'not a date' is not a valid date in row 1"},
    };
    for (const Case& c : cases) {
        auto sd = s.Order();
        SetOrder(s, *sd);
        // Stands for work already queued when the save begins. A failing save must leave it alone
        // and add nothing of its own, not even the header insert.
        sd->QueryStrList.Add("statement of an earlier transaction");
        sd->SetFieldValue(c.field, c.row, c.value, "", 0, 0, 0);
        try {
            sd->KestoSaveRow();
            ADD_FAILURE() << c.value;
        } catch (const EConvertError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_THAT(Texts(*sd), ElementsAre("statement of an earlier transaction"));
    }
}

TEST(TStructDefSave, AChildTakesTheMarkedIdsAndForgetsItsContextAfterwards) {
    SaveSession s;
    auto sd = s.Order();
    sd->IsCreatedOnDefined = sd->IsModifiedOnDefined = sd->IsUserNameDefined = sd->IsCancelDefined = false;
    sd->IsMapNameDefined = true;
    // These two words are markers: the save replaces them with the source id 555 and the primary
    // id 777 passed below. That is why one of them can stand in rate, a number field.
    sd->SetFieldValue("docno", 1, "sourcerecordid", "", 0, 0, 0);
    sd->SetFieldValue("rate", 1, "primaryrecordid", "", 0, 0, 0);
    sd->KestoStoreChildTrans("gm1", 555, 777);
    // An id put in for a marker is written as a number, so docno gets 555 without the quotes a
    // typed text would have.
    EXPECT_THAT(Texts(*sd),
                ElementsAre("insert into sorder (sorderid,mapname,sourceid,docno,docdate,customer,status,totamount) "
                            "values (101,'gm1',555,555,null,null,null,0);",
                            "insert into sorderdtl (sorderdtlid,sorderid,sorderdtlrow,item,qty,rate,amount) "
                            "values (102,101,1,null,0,777,0);"));
    // The marker is replaced in the field itself as well as in the statement.
    EXPECT_EQ(sd->GetFieldValue("rate", 1), "777");
    // The context is dropped after the save, so the next one on this structure isn't stored as a
    // child of 555.
    EXPECT_EQ(sd->MapName, "");
    EXPECT_EQ(sd->SourceId, 0);
    EXPECT_EQ(sd->SourcePrimaryId, 0);
}

// createdon and modifiedon each take the server's time when they are submitted: the
// same text when the clock stays within the second, their own when it moves on.
TEST(TStructDefSave, CreatedAndModifiedTakeTheServerTimeEachWasSubmittedAt) {
    struct Case {
        int secondMs;  // the second reading's milliseconds past 03:04:05.000
        const char* modified;
    } cases[] = {{0, "03:04:05"}, {400, "03:04:05"}, {1200, "03:04:06"}};
    for (const Case& c : cases) {
        SaveSession s;
        int reads = 0;
        s.record.ServerDateTime = [&] {
            // The first reading is exactly 03:04:05 and each later one is secondMs after it. A
            // TDateTime counts days, hence the division by the 86400000 milliseconds of a day:
            // 1200 gives 03:04:06, while 400 stays within the second.
            return EncodeDate(2026, 1, 2) + EncodeTime(3, 4, 5, 0) + (reads++ == 0 ? 0 : c.secondMs / 86400000.0);
        };
        auto sd = s.Order();
        sd->SetFieldValue("docno", 1, "SO-1", "", 0, 0, 0);
        sd->KestoSaveRow();
        EXPECT_THAT(Texts(*sd)[0], HasSubstr("'imp',to_timestamp('02/01/2026 03:04:05','dd/mm/yyyy hh24:mi:ss'),'imp','F',"
                                             "to_timestamp('02/01/2026 " + std::string(c.modified) +
                                             "','dd/mm/yyyy hh24:mi:ss'),0,"))
            << c.secondMs;
        EXPECT_EQ(sd->SModifiedOn, "02/01/2026 " + std::string(c.modified)) << c.secondMs;
    }
}

// The texts made once a second read as DateTimeToStr's whatever the formats: one object
// is given times in and out of the same second, and settings changed between them.
TEST(TSecondTexts, EveryTextIsDateTimeToStrs) {
    const TDateTime at = EncodeDate(2026, 1, 2) + EncodeTime(3, 4, 5, 0);
    const TDateTime midnight = EncodeDate(2026, 1, 3);
    const double ms = 1 / 86400000.0;
    const auto with = [](auto change) {
        TFormatSettings fs;
        change(fs);
        return fs;
    };
    const TFormatSettings plain;
    // With milliseconds in the format, two times in one second have different texts, so a text
    // kept for the whole second would be wrong.
    const TFormatSettings millis = with([](TFormatSettings& fs) { fs.LongTimeFormat = "hh:nn:ss.zzz"; });
    const TFormatSettings names = with([](TFormatSettings& fs) { fs.ShortDateFormat = "dd-mmm-yyyy"; });
    // Has the same pattern as names but another name for January. Comparing the patterns alone
    // would give back the text made with the old month name.
    const TFormatSettings renamed = with([](TFormatSettings& fs) {
        fs.ShortDateFormat = "dd-mmm-yyyy";
        fs.ShortMonthNames[0] = "Jnv";
    });
    const TFormatSettings twelve = with([](TFormatSettings& fs) { fs.LongTimeFormat = "hh:nn:ss am/pm"; });
    const TFormatSettings quoted = with([](TFormatSettings& fs) { fs.LongTimeFormat = "hh'h'nn"; });
    const TFormatSettings dashes = with([](TFormatSettings& fs) { fs.DateSeparator = '-'; });
    const TFormatSettings shortYear = with([](TFormatSettings& fs) { fs.ShortDateFormat = "yy/m/d"; });
    // The order of the cases matters, because each one meets what the previous one left in the
    // shared object. The list goes forward and back in time, and returns to plain after other
    // settings.
    const struct {
        const TFormatSettings& fs;
        TDateTime time;
    } cases[] = {
        {plain, at},          {plain, at + 400 * ms},   {plain, at + 1200 * ms},  {plain, at},
        {plain, midnight},    {plain, midnight + 500 * ms}, {plain, midnight},   {millis, at},
        {millis, at + 400 * ms}, {names, at},           {renamed, at},           {twelve, at + 13 * 3600000 * ms},
        {twelve, at + 13 * 3600000 * ms + 100 * ms},    {quoted, at},            {dashes, at},
        {plain, at},          {shortYear, at},          {shortYear, at + 999 * ms}, {plain, at + 999 * ms},
    };
    // One object serves all the cases; a new one for each would have nothing kept and prove
    // nothing.
    TSecondTexts texts;
    for (const auto& c : cases)
        EXPECT_EQ(texts.Text(c.time, c.fs), DateTimeToStr(c.time, c.fs))
            << c.fs.ShortDateFormat << " " << c.fs.LongTimeFormat << " " << c.time;
}

// Load is used directly, without the flags Order sets, so the insert has no bookkeeping columns
// beyond the id and sourceid.
TEST(TStructDefSave, AnOrderWithoutGridRowsIsTheHeaderAlone) {
    SaveSession s;
    auto sd = s.Load("sorder");
    sd->SetFieldValue("docno", 1, "SO-9", "", 0, 0, 0);
    sd->KestoSaveRow();
    EXPECT_THAT(Texts(*sd),
                ElementsAre("insert into sorder (sorderid,sourceid,docno,docdate,customer,status,totamount) "
                            "values (101,0,'SO-9',null,null,null,0);"));
    // A save lists only records it wrote, so the empty grid has no line here, unlike after a load,
    // which lists it with id 0.
    EXPECT_EQ(sd->RecordIdList.Count(), 1);
}

// A table none of whose fields is saved, a header's or a grid's, has no record: nothing
// of the table before it may be written again under its name.
TEST(TStructDefSave, ATableWithoutASavedFieldGivesNoStatement) {
    SaveSession s;
    auto sd = s.Load("unsaved");
    sd->SetFieldValue("hno", 1, "H-1", "", 0, 0, 0);
    sd->SetFieldValue("note", 1, "seen", "", 0, 0, 0);
    sd->SetFieldValue("shown", 1, "a", "", 0, 0, 0);
    sd->SetFieldValue("shown", 2, "b", "", 0, 0, 0);
    sd->SetFieldValue("qty", 1, "2", "", 0, 0, 0);
    sd->SetFieldValue("qty", 2, "3", "", 0, 0, 0);
    sd->KestoSaveRow();
    // Nothing is written for note or shown, and no id is spent on them: the rows of l follow the
    // header directly with 102 and 103, and name 101 as their parent.
    EXPECT_THAT(Texts(*sd), ElementsAre("insert into h (hid,sourceid,hno) values (101,0,'H-1');",
                                        "insert into l (lid,hid,lrow,qty) values (102,101,1,2);",
                                        "insert into l (lid,hid,lrow,qty) values (103,101,2,3);"));

    test::PgTestDatabase db;
    db.Exec("create table h (hid numeric(16), sourceid numeric(16), hno varchar(10));"
            "create table n (nid numeric(16), hid numeric(16), note varchar(10));"
            "create table g (gid numeric(16), hid numeric(16), grow numeric(5), shown varchar(10));"
            "create table l (lid numeric(16), hid numeric(16), lrow numeric(5), qty numeric(10,2))");
    RunAll(db, *sd);
    EXPECT_EQ(db.Rows("select hid, hno from h"), (std::vector<std::vector<std::string>>{{"101", "H-1"}}));
    EXPECT_EQ(db.Rows("select lrow, qty from l order by 1"),
              (std::vector<std::vector<std::string>>{{"1", "2.00"}, {"2", "3.00"}}));
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

using ::testing::ThrowsMessage;

// Site 1000, slot 12, counter 5: an id of sixteen digits reaches the statements whole.
TEST(TStructDefSave, RecordIdsOfSixteenDigitsAreWrittenWhole) {
    SaveSession s;
    // The counter is raised before use, so the header gets the number ending in 05 and the row the
    // one ending in 06. A conversion that keeps fifteen digits would lose the last one, the only
    // digit that tells them apart.
    s.nextId = 1000012200000004;
    auto sd = s.Order();
    sd->SetFieldValue("docno", 1, "SO-9", "", 0, 0, 0);
    sd->SetFieldValue("item", 1, "pen", "", 0, 0, 0);
    sd->KestoSaveRow();
    EXPECT_THAT(Texts(*sd)[0], HasSubstr("values (1000012200000005,"));
    EXPECT_THAT(Texts(*sd)[1], HasSubstr("values (1000012200000006,1000012200000005,1,"));
    // For a grid row this returns the id of the row's own record, not that of the header.
    EXPECT_EQ(sd->GetParentDocId(kLines, 1), 1000012200000006);
}

// Without a counter of its own, a session takes its ids from the connection's slot.
TEST(TStructDefSave, RecordIdsComeFromTheConnectionWhenTheSessionHasNoCounter) {
    SaveSession s;
    // With the session's counter emptied, the save turns to the connection record, which has none
    // yet either, and must fail instead of writing a record without an id.
    s.session.GenId = {};
    auto sd = s.Order();
    sd->SetFieldValue("docno", 1, "SO-9", "", 0, 0, 0);
    EXPECT_THAT([&] { sd->KestoSaveRow(); },
                ThrowsMessage<Exception>("No record ids for sorder: the session has no connection slot"));
    // The same structure can be saved again once ids are available. The fixed 777 is enough
    // because there are no grid rows that would need an id of their own.
    s.record.GenId = [] { return std::int64_t{777}; };
    sd->KestoSaveRow();
    EXPECT_THAT(Texts(*sd)[0], HasSubstr("values (777,"));
}

}  // namespace
}  // namespace kv
