/*
 * Checks that a provider whose session has RemoteLogin set leaves the database alone. The first
 * test compares the schema before and after a series of change calls; the second calls the remote
 * operations and looks for empty answers and no downloaded file.
 */
#include <gtest/gtest.h>

#include "KvProviderSession.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"

namespace kv {
namespace {

using test::Server;
using test::StoreSession;

TEST(RemoteLogin, SchemaChangesLeaveTheDatabaseAsItWas) {
    StoreSession s(Server::PostgreSQL);
    s.Exec("create table head (id integer not null, code varchar(10), constraint pk_head primary key (id))");
    s.Exec("create table line (id integer, headid integer, constraint fk_line foreign key (headid) references head (id))");
    // Puts the sorted constraint names of both tables and the type of head.code on one line, so a
    // single comparison catches any of the four changes tried below.
    const auto schema = [&] {
        return s.Scalar("select string_agg(conname, ',' order by conname) from pg_constraint"
                        " where conrelid in ('head'::regclass, 'line'::regclass)") +
               " " +
               s.Scalar("select data_type || coalesce(character_maximum_length::text, '') from information_schema.columns"
                        " where table_name = 'head' and column_name = 'code'");
    };
    const std::string before = schema();
    ASSERT_EQ(before, "fk_line,pk_head character varying10");

    // Set only after the tables exist. The foreign key is dropped before the primary key it
    // depends on, an order PostgreSQL would accept, so an unchanged schema is not the result of a
    // rejected statement.
    s.dbm->gf->RemoteLogin = true;
    s.store->AddConstraint("line", "pk_line primary key (id)");
    s.store->DropConstraint("line", "fk_line");
    s.store->DropConstraint("head", "pk_head");
    EXPECT_EQ(s.store->EditField("head", "code", "n", 10, 2), "");

    EXPECT_EQ(schema(), before);
    EXPECT_EQ(s.ErrorLog(), "");
}

TEST(RemoteLogin, PublicOperationsAnswerEmptyAndWriteNothing) {
    StoreSession s(Server::PostgreSQL);
    TKvProvider& p = *s.store;
    EXPECT_EQ(p.RemoteReadMemo("wfname", "axworkflow", "name='w1'"), "");
    p.DownLoadFile("/server/w1.xml", s.dir.file("w1.xml"));
    EXPECT_FALSE(s.dir.exists("w1.xml"));
    pugi::xml_document workflow;
    workflow.load_string("<root><level no=\"1\"/></root>");
    p.RemoteSaveWorkflow("w1", "Workflow 1", workflow);
    p.RemoteSetPrefix("sales", "docno", "SO/");
    // The answer does not parse as a date, so a caller converting it gets an exception.
    EXPECT_THROW(StrToDateTime(p.RemoteServerDateTime(), s.dbm->gf->FormatSettings), EConvertError);
}

}  // namespace
}  // namespace kv
