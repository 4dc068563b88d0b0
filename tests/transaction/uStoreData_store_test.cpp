// Storing, loading, deleting and cancelling a purchase order through the data store,
// on PostgreSQL and MariaDB, with record ids from the session's connection slot.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "expr/UParse.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "structstore/KvProviderSession.h"
#include "transaction/StructDefFixtures.h"
#include "transaction/uMDMap.h"
#include "transaction/uStoreData.h"
#include "transaction/uStructSession.h"

namespace kv {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using test::Server;
using Rows = std::vector<std::vector<std::string>>;

constexpr int kLines = 2;  // the grid frame of the purchase order

const char kPorderTables[] =
    "create table porder (porderid numeric(20), sourceid numeric(20), createdby varchar(50),"
    " createdon timestamp null, modifiedon timestamp null, username varchar(50), cancel varchar(1),"
    " cancelremarks varchar(100), mapname varchar(30), approval numeric(3), approvalstatus varchar(1),"
    " maxapproved numeric(3), docno varchar(20), docdate timestamp null, supplier numeric(20), total numeric(15,2));"
    "create table porderdtl (porderdtlid numeric(20), porderid numeric(20), porderdtlrow numeric(5),"
    " item varchar(5), qty numeric(12,3), rate numeric(12,2));"
    "create table supplier (supplierid numeric(20), suppname varchar(40));"
    "insert into supplier values (7, 'Acme')";

class StoreData : public ::testing::TestWithParam<Server> {
protected:
    StoreData() : s(GetParam()) {
        gf().IsService = true;  // no structure cache files
        for (const std::string& sql : test::SplitStatements(kPorderTables)) s.Exec(sql);
        doc = test::StructFixture("porder");
        sd = std::make_unique<TStructDef>(session, "porder", "", "", doc.get());
        store = NewStore();
        // A fixed server time, so that the stamps can be checked.
        s.dbm->Connection->ServerDateTime = [] { return EncodeDate(2026, 1, 2) + EncodeTime(3, 4, 5, 0); };
    }
    TGeneralFunctions& gf() { return *s.dbm->gf; }
    std::unique_ptr<TStoreData> NewStore() {
        auto st = std::make_unique<TStoreData>(*sd, "porder");
        st->SetPrimaryTableName("porder");
        st->UserName = "ann";
        return st;
    }
    std::string Date(int y, int m, int d) { return DateToStr(EncodeDate(y, m, d), gf().FormatSettings); }
    // A new order: header, supplier 7, lines pen (2.5 at 4) and ink.
    void FillOrder(TStoreData& st) {
        st.SubmitValue("docno", 1, "PO-1", "", 0, 0, 0);
        st.SubmitValue("docdate", 1, Date(2026, 3, 5), "", 0, 0, 0);
        st.SubmitValue("supplier", 1, "Acme", "", 7, 0, 0);
        st.SubmitValue("total", 1, "1,012.50", "", 0, 0, 0);
        st.SubmitValue("item", 1, "pen", "", 0, 0, 0);
        st.SubmitValue("qty", 1, "2.5", "", 0, 0, 0);
        st.SubmitValue("rate", 1, "4", "", 0, 0, 0);
        st.SubmitValue("item", 2, "ink", "", 0, 0, 0);
    }
    Rows Query(const std::string& sql) {
        return s.pg ? s.pg->Rows(sql) : s.my->Rows(sql);
    }
    std::string Time(const std::string& column) {
        return s.Scalar(s.pg ? "select to_char(" + column + ", 'YYYY-MM-DD HH24:MI:SS') from porder"
                             : "select date_format(" + column + ", '%Y-%m-%d %H:%i:%s') from porder");
    }

    test::StoreSession s;
    TStructSession session = StructSessionOf(*s.store);
    std::unique_ptr<pugi::xml_document> doc;
    std::unique_ptr<TStructDef> sd;
    std::unique_ptr<TStoreData> store;
};

TEST_P(StoreData, ANewOrderIsWrittenHeaderFirstWithIdsStandardColumnsAndRowNumbers) {
    FillOrder(*store);
    store->ApprovalDefined = true;
    store->ApprovalStatus = "e";
    store->timezone_diff = 0.5;
    store->StoreTrans();
    const TRecordId h = store->PrimaryTableId;
    EXPECT_GT(h, 0);
    EXPECT_TRUE(store->NewTrans);
    EXPECT_EQ(Query("select docno, supplier, total, createdby, username, approvalstatus, cancel from porder"),
              (Rows{{"PO-1", "7", "1012.50", "ann", "ann", "W", "F"}}));
    EXPECT_EQ(Time("createdon"), "2026-01-02 15:04:05");  // twelve hours after the server's time
    EXPECT_EQ(Time("modifiedon"), "2026-01-02 15:04:05");
    EXPECT_EQ(Query("select porderdtlid, porderid, porderdtlrow, item, qty from porderdtl order by porderdtlrow"),
              (Rows{{IntToStr(h + 1), IntToStr(h), "1", "pen", "2.500"},
                    {IntToStr(h + 2), IntToStr(h), "2", "ink", ""}}));  // no value given: none written
    EXPECT_THAT(store->RecordIdList.Items(),
                ElementsAre(RecordIdLine(1, 1, h, "PORDER"), RecordIdLine(2, 1, h + 1, "PORDERDTL"),
                            RecordIdLine(2, 2, h + 2, "PORDERDTL")));
    store->EndSave();
    EXPECT_EQ(store->GetFieldRec("item", 2)->RecordId, h + 2);
    EXPECT_EQ(store->GetFieldRec("total", 1)->OldValue, "1012.50");
}

TEST_P(StoreData, AStoredOrderLoadsBackAsItWasEntered) {
    FillOrder(*store);
    store->StoreTrans();
    const TRecordId h = store->PrimaryTableId;
    auto loaded = NewStore();
    loaded->LoadTrans(h);
    TStoreData& l = *loaded;
    EXPECT_TRUE(l.EntryDocLoaded);
    EXPECT_EQ(l.GetFieldValue("docno", 1), "PO-1");
    EXPECT_EQ(l.GetFieldValue("docdate", 1), Date(2026, 3, 5));
    EXPECT_EQ(l.GetFieldValue("total", 1), "1012.5");  // no trailing zeros
    EXPECT_EQ(l.GetFieldValue("supplier", 1), "Acme");  // the display text, the id beside it
    EXPECT_EQ(l.GetFieldRec("supplier", 1)->IdValue, 7);
    EXPECT_EQ(l.GetFieldValue("qty", 1), "2.5");
    EXPECT_EQ(l.GetFieldValue("qty", 2), "0");
    EXPECT_EQ(l.GetFieldValue("oldqty", 1), "2.5");  // a no-save "old" field shows the stored value
    EXPECT_EQ(l.GetFieldValue("oldqty", 2), "0");
    EXPECT_EQ(l.GetFieldRec("note", 1)->Value, "");
    EXPECT_EQ(l.GetFieldRec("item", 2)->OldValue, "ink");
    EXPECT_EQ(l.GetFieldRec("item", 2)->RecordId, h + 2);
    EXPECT_EQ(l.RowCount(kLines), 2);
    EXPECT_EQ(l.CreatedBy, "ann");
    EXPECT_EQ(l.LastSavedRecordId, h);
    EXPECT_THAT(l.RecordIdList.Items(),
                ElementsAre(RecordIdLine(1, 1, h, "porder"), RecordIdLine(2, 1, h + 1, "porderdtl"),
                            RecordIdLine(2, 2, h + 2, "porderdtl")));
    EXPECT_EQ(sd->GetFieldIndex("docno"), 0);  // the structure's fields back in frame order

    // The web load reads whole rows and hands each value to the evaluator.
    TEVAL ev{TEvalServices{gf()}};
    auto web = NewStore();
    web->Parser = &ev;
    sd->frames[1]->StartIndex = 0;  // as a field created on demand in the first frame leaves it
    web->LoadTransForWeb(h);
    EXPECT_EQ(sd->frames[1]->StartIndex, sd->frames[0]->FieldCount);
    EXPECT_EQ(web->GetFieldValue("total", 1), "1012.5");
    EXPECT_EQ(web->GetFieldValue("supplier", 1), "Acme");
    EXPECT_EQ(web->GetFieldValue("item", 2), "ink");
    EXPECT_EQ(ev.GetVarValue("docno"), "PO-1");
    EXPECT_EQ(web->GetFieldIndex("oldqty", 1), -1);  // the web load makes no no-save entries
}

TEST_P(StoreData, AChangedOrderUpdatesItsRecordsAndDeletesTheRowsTakenOut) {
    FillOrder(*store);
    store->SubmitValue("item", 3, "pad", "", 0, 0, 0);
    store->StoreTrans();
    const TRecordId h = store->PrimaryTableId;
    auto st = NewStore();
    st->LoadTrans(h);
    st->DeleteRow(kLines, 2);
    st->SubmitValue("total", 1, "9", "", 0, 0, 0);
    st->StoreTrans();
    EXPECT_FALSE(st->NewTrans);
    EXPECT_EQ(Query("select porderid, total, createdby from porder"), (Rows{{IntToStr(h), "9.00", "ann"}}));
    EXPECT_EQ(Query("select porderdtlid, porderdtlrow, item from porderdtl order by porderdtlrow"),
              (Rows{{IntToStr(h + 1), "1", "pen"}, {IntToStr(h + 3), "2", "pad"}}));
}

// A preset key column gives a new record its id: here one of seventeen digits.
TEST_P(StoreData, APresetKeyColumnIsTheIdOfTheNewRecord) {
    FillOrder(*store);
    store->SubmitValue("porderid", 1, "10000122000000005", "", 0, 0, 0);
    store->StoreTrans();
    EXPECT_EQ(store->PrimaryTableId, 10000122000000005);
    EXPECT_EQ(s.Scalar("select count(*) from porderdtl where porderid = 10000122000000005"), "2");
    auto loaded = NewStore();
    loaded->LoadTrans(10000122000000005);
    EXPECT_EQ(loaded->GetFieldValue("docno", 1), "PO-1");
}

TEST_P(StoreData, AValueTooWideForItsColumnFailsWithTheServersTextAndIsRolledBack) {
    FillOrder(*store);
    store->SubmitValue("item", 2, "pencils", "", 0, 0, 0);
    s.dbm->StartTransaction("proj");
    try {
        store->StoreTrans();
        ADD_FAILURE() << "stored";
    } catch (const EDatabaseError& e) {
        EXPECT_THAT(e.Message(), HasSubstr(s.pg ? "value too long" : "Data too long"));
        EXPECT_THAT(e.Message(), HasSubstr("(table PORDERDTL, row 2, field item)"));
    }
    s.dbm->RollBack("proj");
    EXPECT_EQ(s.Scalar("select count(*) from porder"), "0");
    EXPECT_EQ(s.Scalar("select count(*) from porderdtl"), "0");
}

TEST_P(StoreData, LoadsOfAMissingOrderOrOfLinesWithoutTheirHeaderFail) {
    s.Exec("insert into porderdtl (porderdtlid, porderid, porderdtlrow, item) values (56, 55, 1, 'pen')");
    for (TRecordId id : {TRecordId{999}, TRecordId{55}}) {
        try {
            store->LoadTrans(id);
            ADD_FAILURE() << id << " loaded";
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(e.Message(), "Data stored in porder is improper. Cannot load transaction");
        }
        EXPECT_FALSE(store->EntryDocLoaded);
        EXPECT_EQ(store->GetFieldIndex("item", 1), -1);
    }
    EXPECT_EQ(sd->GetFieldIndex("docno"), 0);
}

TEST_P(StoreData, ASubFormRowWithoutItsParentsRecordIsRefused) {
    FillOrder(*store);
    store->SubFrames.Add("2");
    store->SubFramesParent.Add("1");
    for (const auto& e : store->FieldList)
        if (e->FrameNo == kLines) e->ParentRowNo = 3;  // frame 1 has no row 3
    s.dbm->StartTransaction("proj");
    try {
        store->StoreTrans();
        ADD_FAILURE() << "stored";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "ParentRecordId improper");
    }
    s.dbm->RollBack("proj");
}

TEST_P(StoreData, WithoutValidationAnApprovedOrderIsStored) {
    FillOrder(*store);
    store->Approval = 2;
    store->ApprovalNo = 1;
    store->DataValidate = false;
    store->StoreTrans();
    EXPECT_EQ(s.Scalar("select count(*) from porder"), "1");
}

// A new node of a tree gets the links of the node its parent field stands for.
TEST_P(StoreData, ANewPrimaryRecordTakesTheTreeLinksOfItsParent) {
    s.Exec("create table plink (parent numeric(20), child numeric(20))");
    s.Exec("insert into plink values (5, 0), (9, 0), (4, 8)");
    sd->treetables = "plink";
    sd->treeparents = "docno";
    FillOrder(*store);
    store->StoreTrans();
    EXPECT_EQ(Query("select parent from plink where child = " + IntToStr(store->PrimaryTableId) + " order by parent"),
              (Rows{{"5"}, {"9"}}));
}

// The master-detail maps read the store's lines: storing posts them, deleting a
// stored line takes its posting back.
TEST_P(StoreData, MastersDetailMapsPostTheLinesOfTheStoredOrder) {
    s.Exec("create table kvschema (schemaname varchar(30), transid varchar(30))");
    s.Exec("create table itembal (itembalid numeric(16), item varchar(30), balqty numeric(12,3))");
    sd->ExprSetList.SetText("{mdmap\ntransid=porder\nsourceframe=2\ntablename=itembal\nappend=true\n"
                            "@item=item\n+balqty=qty,3");
    TMDMap map(*s.store);
    map.LoadDef(*sd);
    store->MDMap = &map;
    FillOrder(*store);
    store->SubmitValue("qty", 2, "1", "", 0, 0, 0);
    store->StoreTrans();
    map.DoUpdate();
    EXPECT_EQ(Query("select item, balqty from itembal order by item"), (Rows{{"ink", "1.000"}, {"pen", "2.500"}}));

    auto st = NewStore();
    st->MDMap = &map;
    st->LoadTrans(store->PrimaryTableId);
    st->DeleteRow(kLines, 1);
    st->StoreTrans();
    map.DoUpdate();
    EXPECT_EQ(Query("select item, balqty from itembal order by item"), (Rows{{"ink", "1.000"}, {"pen", "0.000"}}));
}

// ---- Outbound exchange rows

TEST_P(StoreData, AnExportedTypeKeepsOneUnsentOutboundRowPerRecord) {
    s.Exec(s.pg ? "create table outbound (outboundid serial, transid varchar(10), recordid numeric(20),"
                  " oaction varchar(1), username varchar(20), modifiedon timestamp null, senton timestamp null)"
                : "create table outbound (outboundid int auto_increment primary key, transid varchar(10),"
                  " recordid numeric(20), oaction varchar(1), username varchar(20), modifiedon timestamp null,"
                  " senton timestamp null)");
    s.Exec("create table kvpexchange (transid varchar(10), zuvinout varchar(1))");
    s.Exec("insert into kvpexchange values ('porder', 'o'), ('pinv', 'i')");
    gf().kvpdataexchange = true;
    EXPECT_TRUE(store->IsOutboundTransType("porder"));
    EXPECT_FALSE(store->IsOutboundTransType("pinv"));

    store->InsertinOutboundTable("porder", 41);
    EXPECT_EQ(Query("select transid, recordid, username, coalesce(oaction, '-') from outbound"),
              (Rows{{"porder", "41", "ann", "-"}}));
    EXPECT_EQ(s.Scalar("select count(*) from outbound where modifiedon is null"), "1");
    store->UserName = "bob";
    store->InsertinOutboundTable("porder", 41);
    EXPECT_EQ(Query("select username from outbound"), (Rows{{"bob"}}));
    EXPECT_EQ(s.Scalar("select count(*) from outbound where modifiedon is not null"), "1");
    s.Exec("update outbound set senton = modifiedon");
    store->InsertinOutboundTable("porder", 41);
    EXPECT_EQ(s.Scalar("select count(*) from outbound"), "2");

    s.Exec("drop table outbound");
    EXPECT_NO_THROW(store->InsertinOutboundTable("porder", 41));  // logged only
    EXPECT_NE(s.ErrorLog().find("\\uStoreData\\InsertinOutboundTable - "), std::string::npos) << s.ErrorLog();
}

INSTANTIATE_TEST_SUITE_P(Servers, StoreData, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return test::ServerName(info.param); });

// ---- Deleting and cancelling a stored order

class RemoveOrder : public StoreData {
protected:
    // Two stored orders; `store` holds the first one, loaded again.
    void SetUp() override {
        FillOrder(*store);
        store->StoreTrans();
        id = store->PrimaryTableId;
        auto other = NewStore();
        FillOrder(*other);
        other->StoreTrans();
        otherId = other->PrimaryTableId;
        store = NewStore();
        store->LoadTrans(id);
    }
    void SetEntry(const std::string& field, const std::string& value) {
        store->SetFieldValue(field, "c", "", value, "", 1, 0, 0, 1, 0, false);
    }
    std::string Count(const std::string& table) {
        return s.Scalar("select count(*) from " + table + " where porderid = " + IntToStr(id));
    }
    TRecordId id = 0, otherId = 0;
};

TEST_P(RemoveOrder, DeletingRemovesTheLinesAndTheHeaderOfThatOrderOnly) {
    store->DeleteTrans(id);
    EXPECT_TRUE(store->Deleted);
    EXPECT_EQ(Count("porder"), "0");
    EXPECT_EQ(Count("porderdtl"), "0");
    EXPECT_EQ(s.Scalar("select count(*) from porderdtl where porderid = " + IntToStr(otherId)), "2");
}

TEST_P(RemoveOrder, DeleteAndCancelControlsRefuseAndLeaveTheOrder) {
    struct Case {
        std::string control, value, parentControl;
        int approval;
        std::string deleteError, cancelError;
    } cases[] = {
        {"", "", "", 2, "EntryDoc has been approved by higher authority. Cannot delete", ""},
        {"nosuch", "", "", 0, "Invalid control field", "Invalid control field"},
        {"docno", "f", "", 0, "Deleting this document is not allowed.", "Cancelling this document is not allowed."},
        {"docno", "maybe", "", 0, "maybe", "Cancelling this document is not allowed."},
        {"", "", "2", 0, "Transaction has been exported. Cannot Delete/Cancel.",
         "Transaction has been exported. Cannot Delete/Cancel."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deleteError);
        store = NewStore();
        store->LoadTrans(id);
        store->DeleteControl = c.control;
        if (!c.value.empty()) store->SubmitValue("docno", 1, c.value, "PO-1", 0, 0, 0);
        if (!c.parentControl.empty()) SetEntry("kvp_parentcontrol", c.parentControl);
        store->Approval = c.approval;
        for (bool cancel : {false, true}) {
            const std::string& expected = cancel ? c.cancelError : c.deleteError;
            try {
                cancel ? store->CancelTrans("no") : store->DeleteTrans(id);
                EXPECT_TRUE(expected.empty()) << "passed";
                if (cancel) s.Exec("update porder set cancel = 'F'");
            } catch (const EDatabaseError& e) {
                EXPECT_EQ(e.Message(), expected);
            }
        }
        EXPECT_EQ(Count("porder"), "1");
        EXPECT_EQ(s.Scalar("select cancel from porder where porderid = " + IntToStr(id)), "F");
    }
}

// The lines table has no cancel columns: it is passed over, also inside an open
// transaction of the server, which must stay usable for the header's update.
TEST_P(RemoveOrder, CancellingMarksTheHeaderAndPassesOverATableWithoutCancelColumns) {
    s.dbm->StartTransaction("proj");
    store->CancelTrans("wrong supplier");
    s.dbm->Commit("proj");
    EXPECT_TRUE(store->CancelledTrans);
    EXPECT_EQ(store->CancelRemarks, "wrong supplier");
    EXPECT_EQ(Query("select cancel, cancelremarks, username from porder where porderid = " + IntToStr(id)),
              (Rows{{"T", "wrong supplier", "ann"}}));
    EXPECT_EQ(s.Scalar("select count(*) from porder where cancel = 'F'"), "1");
    EXPECT_EQ(Count("porderdtl"), "2");
}

TEST_P(RemoveOrder, ACancelThatFindsNoHeaderOrNoCancelColumnsFails) {
    s.Exec("delete from porder where porderid = " + IntToStr(id));
    try {
        store->CancelTrans("x");
        ADD_FAILURE() << "cancelled";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "Error in cancellation. \rNo record " + IntToStr(id) + " in porder");
    }
    // The lines could take the marks, the header cannot: nothing is cancelled.
    s.Exec("alter table porderdtl add cancel varchar(1), add cancelremarks varchar(100), add username varchar(50), "
           "add modifiedon timestamp null");
    s.Exec("alter table porder drop column cancelremarks");
    const auto again = NewStore();
    try {
        again->CancelTrans("x");
        ADD_FAILURE() << "cancelled";
    } catch (const EDatabaseError& e) {
        EXPECT_THAT(e.Message(), HasSubstr("Error in cancellation. \r"));
        EXPECT_THAT(e.Message(), HasSubstr("cancelremarks"));
    }
    EXPECT_FALSE(again->CancelledTrans);
}

INSTANTIATE_TEST_SUITE_P(Servers, RemoveOrder, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return test::ServerName(info.param); });

// ---- Change history

const char kTextHistory[] =
    "create table porderhistory (recordid numeric(20), modno varchar(10), transdeleted varchar(1),"
    " changedvalue text, blobno numeric(5))";
const char kRowHistory[] =
    "create table porderhistory (modifieddate timestamp null, recordid numeric(20), username varchar(20),"
    " fieldname varchar(30), modno varchar(10), frameno numeric(3), parentrow numeric(5), rowno numeric(5),"
    " tablerecid numeric(20), idvalue numeric(20), oldidvalue numeric(20), newvalue varchar(100),"
    " oldvalue varchar(100), delflag varchar(1), newtrans varchar(1), canceltrans varchar(1),"
    " cancelremarks varchar(100), transdeleted varchar(1))";

class History : public RemoveOrder {
protected:
    void SetUp() override {
        RemoveOrder::SetUp();
        store->TrackChanges = true;
        store->TrackFieldsList.SetCommaText("total,item,qty");
    }
    // The stored order changed: total the same number, line 1's quantity 3, line 2 taken out.
    void Amend() {
        store->SubmitValue("total", 1, "1012.5", "", 0, 0, 0);
        store->SubmitValue("qty", 1, "3", "", 0, 0, 0);
        store->DeleteRow(kLines, 2);
    }
    // A store whose last save created the first order.
    std::unique_ptr<TStoreData> JustCreated() {
        auto st = NewStore();
        st->TrackChanges = true;
        st->NewTrans = true;
        st->LastSavedRecordId = id;
        return st;
    }
    std::string Head() { return DateTimeToStr(EncodeDate(2026, 1, 2) + EncodeTime(3, 4, 5, 0), gf().FormatSettings) + ",ann"; }
    std::vector<std::string> ChangedValue() {
        TStringList lines;
        lines.SetText(s.Scalar("select changedvalue from porderhistory"));
        return lines.Items();
    }
};

TEST_P(History, TheTextFormKeepsOneRowWithTheNewestChangesFirst) {
    s.Exec(kTextHistory);
    auto fresh = JustCreated();
    fresh->MakeList(false);
    fresh->SaveHistoryToTable(false);
    EXPECT_EQ(Query("select modno, transdeleted from porderhistory"), (Rows{{"1", "f"}}));
    EXPECT_THAT(ChangedValue(), ElementsAre("<d>", Head(), "<nt>"));

    Amend();
    store->MakeList(false);
    store->SaveHistoryToTable(false);
    EXPECT_EQ(Query("select modno, transdeleted from porderhistory"), (Rows{{"2", "f"}}));
    // 1012.50 and 1012.5 are one number; every tracked field of the deleted line is listed.
    EXPECT_THAT(ChangedValue(), ElementsAre("<d>", Head(), "<f>", "Quantity*,1,f", "<o>", "2.5", "<n>", "3", "<f>",
                                            "Item*,2,t", "<o>", "ink", "<n>", "ink", "<f>", "Quantity*,2,t", "<o>",
                                            "0", "<n>", "0", "<d>", Head(), "<nt>"));

    // Not an amendment: nothing is listed.
    store->tracklist->Clear();
    SetEntry("TransAmended", "no");
    store->MakeList(false);
    EXPECT_EQ(store->tracklist->Count(), 0);
}

TEST_P(History, TheRowFormWritesOneRowPerChangedFieldAndSave) {
    s.Exec(kRowHistory);
    auto fresh = JustCreated();
    fresh->PrepareHistoryDetails(false);
    EXPECT_EQ(Query("select recordid, tablerecid, username, newtrans, canceltrans from porderhistory"),
              (Rows{{IntToStr(id), IntToStr(id), "ann", "t", "f"}}));

    Amend();
    store->PrepareHistoryDetails(false);
    const std::string dtl = IntToStr(id + 2);
    EXPECT_EQ(Query("select fieldname, modno, rowno, coalesce(newvalue, '-'), oldvalue, delflag, tablerecid"
                    " from porderhistory where newtrans = 'f' order by fieldname"),
              (Rows{{"item", "1", "2", "-", "ink", "t", dtl}, {"qty", "1", "1", "3", "2.5", "f", IntToStr(id + 1)}}));
    EXPECT_EQ(s.Scalar("select count(*) from porderhistory where modifieddate is null"), "0");
}

TEST_P(History, TheLastSaveNumberIsTheLargestNumberNotTheLargestText) {
    s.Exec(kRowHistory);
    for (const char* modno : {"9", "10", "2"})
        s.Exec("insert into porderhistory (recordid, modno) values (" + IntToStr(id) + ", '" + modno + "')");
    EXPECT_EQ(store->GetLastModNo(id), 10);
    EXPECT_EQ(store->GetLastModNo(otherId), 0);
}

TEST_P(History, ARowHistoryTableWithoutItsValueColumnsFails) {
    s.Exec(kRowHistory);
    s.Exec("alter table porderhistory drop column newvalue");
    Amend();
    try {
        store->PrepareHistoryDetails(false);
        ADD_FAILURE() << "written";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "The history table porderhistory has no column newvalue");
    }
}

TEST_P(History, ACancellationIsRecordedInEitherForm) {
    s.Exec(kRowHistory);
    store->CancelTrans("late");
    EXPECT_EQ(Query("select canceltrans, cancelremarks, newtrans from porderhistory"), (Rows{{"t", "late", "f"}}));

    s.Exec("drop table porderhistory");
    s.Exec(kTextHistory);
    s.Exec("update porder set cancel = 'F'");
    auto again = NewStore();
    again->LoadTrans(id);
    again->TrackChanges = true;
    again->CancelTrans("later");
    EXPECT_EQ(Query("select modno, transdeleted from porderhistory"), (Rows{{"1", "t"}}));
    EXPECT_THAT(ChangedValue(), ElementsAre("<d>", Head(), "<cr>", "later"));
}

TEST_P(History, ADetailStructureListsEveryChangeIntoItsParentsList) {
    TStringList parentList;
    parentList.Add("<d>");
    parentList.Add("the parent's head");
    store->DetailStruct = true;
    store->Parent_Row_Field_Caption = ",Lines 1";
    store->SetChildTrackListToParent(&parentList);
    store->SubmitValue("rate", 1, "5", "", 0, 0, 0);  // not a tracked field: a detail lists it all the same
    store->MakeList(false);
    EXPECT_THAT(parentList.Items(),
                ElementsAre("<d>", "the parent's head", "<f>", "Rate*,1,f,Lines 1", "<o>", "4", "<n>", "5"));
    EXPECT_NO_THROW(store->SaveHistoryToTable(false));  // the parent writes it: this store has no table
}

INSTANTIATE_TEST_SUITE_P(Servers, History, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return test::ServerName(info.param); });

// ---- Images of an image-list field

class Images : public StoreData {
protected:
    // The order's lines get a list of picture files, kept in the table porderdc2_image.
    void SetUp() override {
        pugi::xml_node f = doc->document_element().append_child("dc2_image");
        f.append_attribute("cat") = "field";
        for (const auto& [code, value] : std::vector<std::pair<const char*, const char*>>{
                 {"a1", "dc2_image"}, {"a2", "Pictures"}, {"a3", "Character"}, {"a4", "200"}, {"a5", "0"},
                 {"a6", "To be entered"}, {"a12", "True"}, {"a15", "True"}})
            f.append_child(code).text() = value;
        s.Exec("alter table porderdtl add dc2_image varchar(200)");
        s.Exec(std::string("create table porderdc2_image (recordid numeric(20), blobno numeric(5),"
                           " filename varchar(50), img ") + (s.pg ? "bytea)" : "longblob)"));
        sd = std::make_unique<TStructDef>(session, "porder", "", "", doc.get());
        store = Picturing(NewStore());
        for (const char* name : {"a.png", "b.png", "c.png"}) s.dir.write(name, std::string("bytes of ") + name);
    }
    std::unique_ptr<TStoreData> Picturing(std::unique_ptr<TStoreData> st) {
        st->ImgPath = s.dir.path() + "/";
        return st;
    }
    Rows Stored() { return Query("select filename, recordid from porderdc2_image order by filename"); }
};

TEST_P(Images, NamedFilesAreStoredAndThoseOfADeletedRowGo) {
    FillOrder(*store);
    store->SubmitValue("dc2_image", 1, "a.png, b.png", "", 0, 0, 0);
    store->SubmitValue("dc2_image", 2, "c.png", "", 0, 0, 0);
    store->StoreTrans();
    const std::string h = IntToStr(store->PrimaryTableId);
    EXPECT_EQ(Stored(), (Rows{{"a.png", h}, {"b.png", h}, {"c.png", h}}));
    EXPECT_EQ(s.Scalar("select count(*) from porderdc2_image where img is null"), "0");

    auto loaded = Picturing(NewStore());
    loaded->LoadTrans(store->PrimaryTableId);
    loaded->DeleteRow(kLines, 1);
    loaded->StoreTrans();
    EXPECT_EQ(Stored(), (Rows{{"c.png", h}}));
}

TEST_P(Images, AMissingFileOrANameWithAFolderFailsTheStore) {
    for (const std::string name : {"gone.png", "../a.png", "sub/a.png"}) {
        auto st = Picturing(NewStore());
        FillOrder(*st);
        st->SubmitValue("dc2_image", 1, name, "", 0, 0, 0);
        try {
            st->StoreTrans();
            ADD_FAILURE() << name << " stored";
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(e.Message(), "Error in saving images. File " + s.dir.path() + "/" + name +
                                       " not found. Please attach the file once again and save.");
        }
    }
    EXPECT_EQ(Stored(), Rows{});
}

TEST(ImageFileNames, TheNamesFollowTheLastMarkedSegment) {
    EXPECT_EQ(TStoreData::GetImageFileNames(" a.png,b.png "), "a.png,b.png");
    EXPECT_EQ(TStoreData::GetImageFileNames("front,1(x.png)@side,2(y.png)@a.png,b.png"), "a.png,b.png");
    EXPECT_THROW(TStoreData::GetImageFileNames("front,one(x.png)@a.png"), EConvertError);
}

INSTANTIATE_TEST_SUITE_P(Servers, Images, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return test::ServerName(info.param); });

// ---- Site packets

class SitePackets : public StoreData {
protected:
    void SetUp() override {
        s.Exec("create table sendpkts (pktdate varchar(40), tosite numeric(5), transid varchar(10),"
               " username varchar(20), action varchar(1), totransid varchar(10), recordid numeric(20),"
               " pktid varchar(20), pktpriority numeric(3), status varchar(10))");
        gf().LenMaxSiteNo = 3;
        gf().SiteNo = 2;  // the packet key's own site
        store->LastSavedRecordId = 41;
    }
    void Send(const std::string& sites, int ownSite, TSend op = TSend::NewTran) {
        store->SetFieldValue("sendtosite", "c", "", sites, "", 1, 0, 0, 1, 0, false);
        store->Setsiteno(ownSite);
        store->SendToSites(op);
    }
    Rows Packets() {
        return Query("select tosite, action, transid, totransid, recordid, pktpriority, coalesce(status, '-')"
                     " from sendpkts order by tosite, action");
    }
};

TEST_P(SitePackets, EachNamedSiteButOurOwnGetsOnePacket) {
    store->NewTrans = true;
    Send("*3", 2);
    EXPECT_EQ(Packets(), (Rows{{"1", "a", "porder", "porder", "41", "99", "-"}, {"3", "a", "porder", "porder", "41", "99", "-"}}));
    const std::string key = s.Scalar("select pktdate from sendpkts where tosite = 3");
    EXPECT_EQ(key.size(), 14u + 4 + 4 + 3 + 3 + 3);
    EXPECT_EQ(key.substr(key.size() - 9), "099002003");
    s.Exec("delete from sendpkts");
    Send("1,4", 4, TSend::DelTran);
    EXPECT_EQ(Packets(), (Rows{{"1", "d", "porder", "porder", "41", "99", "-"}}));
}

TEST_P(SitePackets, AModifiedRecordAbandonsItsUnsentPacketsFirst) {
    store->NewTrans = true;
    Send("1", 2);
    s.Exec("insert into sendpkts (tosite, transid, recordid, status) values (1, 'porder', 41, 'sent')");
    store->NewTrans = false;
    Send("1", 2);
    EXPECT_EQ(Query("select action, coalesce(status, '-') from sendpkts where action is not null order by action"),
              (Rows{{"a", "abdn"}, {"m", "-"}}));
    EXPECT_EQ(s.Scalar("select status from sendpkts where action is null"), "sent");
}

TEST_P(SitePackets, ASiteThatIsNotANumberFails) {
    EXPECT_THROW(Send("1,x", 2), Exception);
}

INSTANTIATE_TEST_SUITE_P(Servers, SitePackets, ::testing::Values(Server::PostgreSQL, Server::MariaDB),
                         [](const auto& info) { return test::ServerName(info.param); });

}  // namespace
}  // namespace kv
