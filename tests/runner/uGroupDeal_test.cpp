// Dealing group values to workers in the database's order: bytes for a C collation, the
// database's own sort for any other, nulls last, round-robin over the workers; a set
// beyond its memory budget sorted in runs (merged here, or ranked by the database for any
// other collation) and looked up in its spill file.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "platform/db/Connection.h"
#include "runner/uGroupDeal.h"
#include "support/TestDatabase.h"
#include "support/TestSettings.h"

namespace kv {
namespace {

std::unique_ptr<db::Connection> Open(const std::string& database) {
    const auto& s = test::Servers();
    auto link = db::CreateConnection(db::Backend::PostgreSQL);
    link->Open({s.pgHost, s.pgPort, s.pgUser, s.pgPassword, database, "", 10});
    return link;
}

// Each value's worker by the thread-numbering rule, computed by the database itself.
std::map<std::string, std::string> DealtBySql(db::Connection& link, const std::vector<CsvField>& values, int workers) {
    link.Execute("create temporary table v (g text)");
    for (const CsvField& f : values) {
        db::Params p;
        p.Set("g", f.quoted || !f.text.empty() ? db::Value::Text(f.text) : db::Value());
        link.Execute("insert into v values (:g)", p);
    }
    const auto r = link.Query("select coalesce(g, '<null>'), ((row_number() over (order by g) - 1) % " +
                              std::to_string(workers) + ")::text from (select distinct g from v) d");
    std::map<std::string, std::string> dealt;
    for (const auto& row : r->rows) dealt[*row[0]] = *row[1];
    link.Execute("drop table v");
    return dealt;
}

TEST(GroupDeal, WorkersFollowTheDatabaseOrderOfTheValues) {
    const std::vector<CsvField> values = {{"b"},  {"B"},      {"a"},  {"\xC3\xA4"}, {"Z"},   {"a b"}, {"\"q\""},
                                          {"", true}, {""}, {"10"}, {"9"},  {" a"},       {"a "}, {"b"}, {"\xC3\xA9t\xC3\xA9"}};
    test::PgTestDatabase plain;
    // A collation that does not order by bytes: the database sorts the values.
    const std::string icu = test::UniqueDatabaseName();
    plain.Exec("create database " + icu +
               " template template0 locale_provider icu icu_locale 'en' lc_collate 'C.UTF-8' lc_ctype 'C.UTF-8'");
    for (const std::string& database : {plain.name(), icu}) {
        auto link = Open(database);
        // No budget at all spills after every value: each value is then sent on its own.
        for (std::size_t budget : {TGroupDeal::kMemoryBudget, std::size_t{0}}) {
            for (int workers : {1, 3, 4}) {
                SCOPED_TRACE(database + " budget " + std::to_string(budget) + " workers " + std::to_string(workers));
                TGroupDeal deal(*link, budget);
                for (const CsvField& f : values) deal.Add(f);
                deal.Rank(workers);
                EXPECT_EQ(deal.Groups(), 14u);
                EXPECT_EQ(deal.Spilled(), budget == 0);
                const auto expected = DealtBySql(*link, values, workers);
                TGroupDeal::Reader reader(deal);
                for (const CsvField& f : values)
                    EXPECT_EQ(reader.WorkerOf(f), expected.at(f.quoted || !f.text.empty() ? f.text : "<null>")) << f.text;
            }
        }
    }
    plain.Exec("drop database " + icu);
}

// Enough values for the spill file to hold many blocks, each value looked up after the
// ranking in an order unlike the file's, by readers in threads of their own at once (as
// the parts of a file are loaded): the spilled deal gives every value the worker that the
// set held in memory gives it.
TEST(GroupDeal, ASpilledSetDealsAsTheSetInMemory) {
    test::PgTestDatabase db;
    auto link = Open(db.name());
    std::vector<CsvField> values;
    for (int n = 0; n < 20000; ++n)
        values.push_back({"group " + std::to_string((n * 7919) % 15000) + std::string(n % 40, 'x')});
    TGroupDeal inMemory(*link), spilled(*link, 64 << 10);
    for (const CsvField& f : values) {
        inMemory.Add(f);
        spilled.Add(f);
    }
    inMemory.Rank(5);
    spilled.Rank(5);
    ASSERT_TRUE(spilled.Spilled());
    EXPECT_EQ(spilled.Groups(), inMemory.Groups());
    TGroupDeal::Reader memory(inMemory);
    std::vector<std::string> expected;
    for (const CsvField& f : values) expected.push_back(memory.WorkerOf(f));
    std::vector<std::size_t> wrong(3);
    std::vector<std::thread> readers;
    for (std::size_t t = 0; t < wrong.size(); ++t)
        readers.emplace_back([&, t] {
            TGroupDeal::Reader reader(spilled);
            for (std::size_t i = t; i < values.size(); i += 1 + (i + t) % 3) {
                const std::size_t at = values.size() - 1 - i;
                if (reader.WorkerOf(values[at]) != expected[at]) ++wrong[t];
            }
        });
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(wrong, std::vector<std::size_t>(3, 0));
}

}  // namespace
}  // namespace kv
