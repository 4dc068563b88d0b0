// tests/transaction/StructDefFixtures.h
//
// Definition documents of tests/fixtures/structdef and a session to load them in.
#pragma once
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "platform/db/Connection.h"
#include "platform/rtl/DateTime.h"
#include "session/uGeneralFunctions.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"
#include "support/TestSettings.h"
#include "transaction/uStructDef.h"

namespace kv::test {

inline std::unique_ptr<pugi::xml_document> StructFixture(const std::string& name) {
    auto doc = std::make_unique<pugi::xml_document>();
    const std::string path = std::string(KV_SOURCE_DIR) + "/tests/fixtures/structdef/" + name + ".xml";
    const pugi::xml_parse_result parsed = doc->load_file(path.c_str());
    EXPECT_TRUE(parsed) << path << ": " << parsed.description();
    return doc;
}

// The statements of a text of several, split at each ";".
inline std::vector<std::string> SplitStatements(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t begin = 0; begin < text.size();) {
        const std::size_t end = std::min(text.find(';', begin), text.size());
        out.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return out;
}

// A service session by default, as the import runner's are: no cache files are written.
// Its trace and error log, when written, go to a folder of its own.
struct StructSessionFixture {
    TempDir logDir;
    TGeneralFunctions gf;
    TStructSession session{gf, {}};
    StructSessionFixture() {
        gf.IsService = true;
        gf.DoDebug().filename = logDir.file("tracemsg.txt");
        gf.DoDebug().Kvp_logfname = logDir.file("errors.txt");
    }

    std::unique_ptr<TStructDef> Load(const pugi::xml_document& doc, const std::string& name = "") {
        return std::make_unique<TStructDef>(session, name, "", "", &doc);
    }
    std::unique_ptr<TStructDef> Load(const std::string& fixture) { return Load(*StructFixture(fixture)); }
};

// The tables of the sales order, with the standard columns the probe looks for.
inline const char kSorderTables[] =
    "create table sorder (sorderid numeric(16), sourceid numeric(16), createdby varchar(50),"
    " createdon timestamp, modifiedon timestamp, username varchar(50), cancel varchar(1),"
    " cancelremarks varchar(100), mapname varchar(30),"
    " docno varchar(100), docdate timestamp, customer varchar(60), status varchar(10), totamount numeric(15,2));"
    "create table sorderdtl (sorderdtlid numeric(16), sorderid numeric(16), sorderdtlrow numeric(5),"
    " item varchar(5000), qty numeric(12,3), rate numeric(12,2), amount numeric(15,2))";

// A fast-import session on PostgreSQL: record ids 101, 102, …, a fixed server time,
// and a connection record that Connect() opens on a fresh database.
struct FastImportSession : StructSessionFixture {
    TRecordId nextId = 100;
    TConnection record;
    FastImportSession() {
        gf.dbase = record.DbType = "postgre";
        record.Driver = "dbx";
        gf.DbDateString = "to_timestamp(':value','dd/mm/yyyy hh24:mi:ss')";
        gf.username = "imp";
        session.GenId = [this] { return ++nextId; };
        record.ServerDateTime = [] { return EncodeDate(2026, 1, 2) + EncodeTime(3, 4, 5, 0); };
        session.Connection = &record;
    }
    void Connect(const PgTestDatabase& db) {
        const auto& s = Servers();
        record.dbx = db::CreateConnection(db::Backend::PostgreSQL);
        record.dbx->Open({s.pgHost, s.pgPort, s.pgUser, s.pgPassword, db.name(), "", 10});
    }
    std::string Date(int y, int m, int d) const { return DateToStr(EncodeDate(y, m, d), gf.FormatSettings); }
};

}  // namespace kv::test
