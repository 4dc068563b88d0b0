#include "import/uWorkTableLoader.h"

#include "import/uRowFetcher.h"

namespace kv {

namespace {

// Unlogged work tables named after a server process that no session has any more.
constexpr char kLeftovers[] =
    "select format('%I.%I', n.nspname, c.relname) from pg_class c join pg_namespace n on n.oid = c.relnamespace "
    "where c.relkind = 'r' and c.relpersistence = 'u' and c.relname ~ '^kvp_w[0-9]+_[0-9]+$' "
    "and substring(c.relname from '[0-9]+$') not in "
    "(select pid::text from pg_stat_activity where pid <> pg_backend_pid())";

// The COPY reader over one text, handed out in the pieces the connection asks for.
db::CopyReader ReadOf(const std::string& rows) {
    return [&rows, at = std::size_t{0}](char* buffer, std::size_t capacity) mutable {
        const std::size_t n = rows.copy(buffer, capacity, at);
        at += n;
        return n;
    };
}

}  // namespace

TWorkTableLoader::TWorkTableLoader(db::Connection& link) : fLink(OpenBeside(link)) {
    // Dropping a table that the worker's session dropped first is no news.
    fLink->Execute("set client_min_messages = warning");
    fPid = fLink->Query("select pg_backend_pid()")->rows.at(0).at(0).value_or("");
    DropLeftovers();
    fWriter = std::jthread([this] { Write(); });
}

TWorkTableLoader::~TWorkTableLoader() {
    {
        std::lock_guard lock(fMutex);
        fClosing = true;
    }
    fQueued.notify_one();
    fWriter.join();
    try {
        // The worker's session may still hold a table in a transaction of its own: rather
        // than wait for it, the table is left for the next loader to sweep.
        fLink->Execute("set lock_timeout = '5s'");
        for (const std::string& table : fTables) fLink->Execute("drop table if exists " + table);
    } catch (const Exception&) {
    }
}

std::string TWorkTableLoader::TableName(int number) const { return "kvp_w" + std::to_string(number) + "_" + fPid; }

void TWorkTableLoader::Create(const std::string& name, const std::string& sql) {
    fTables.push_back(name);
    Push({name, sql, {}});
    // The planner needs no more than the key's bounds and order, which a few hundred rows
    // give at once.
    Push({name, "alter table " + name + " add primary key (kvp_row), alter kvp_row set statistics 1", {}});
}

void TWorkTableLoader::Copy(const std::string& table, std::string rows) { Push({table, {}, std::move(rows)}); }

void TWorkTableLoader::Finish() {
    // Without figures of their own the planner takes a range of a table for a few rows and
    // sorts them, where the index gives them in order.
    for (const std::string& table : fTables) Push({table, "analyze " + table + " (kvp_row)", {}});
    std::unique_lock lock(fMutex);
    fRoom.wait(lock, [this] { return fQueue.empty() && !fBusy; });
    if (fFailure) std::rethrow_exception(fFailure);
}

void TWorkTableLoader::Push(TItem item) {
    {
        std::unique_lock lock(fMutex);
        fRoom.wait(lock, [this] { return fQueue.size() < kQueued; });
        // After a failure nothing more reaches the server; Finish raises it.
        if (fFailure) return;
        fQueue.push_back(std::move(item));
    }
    fQueued.notify_one();
}

void TWorkTableLoader::Write() {
    for (;;) {
        TItem item;
        {
            std::unique_lock lock(fMutex);
            fQueued.wait(lock, [this] { return !fQueue.empty() || fClosing; });
            if (fQueue.empty()) return;
            item = std::move(fQueue.front());
            fQueue.pop_front();
            fBusy = true;
        }
        std::exception_ptr failure;
        try {
            Run(item);
        } catch (...) {
            failure = std::current_exception();
        }
        {
            std::lock_guard lock(fMutex);
            fBusy = false;
            if (failure) {
                fFailure = failure;
                fQueue.clear();
            }
        }
        fRoom.notify_all();
    }
}

void TWorkTableLoader::Run(const TItem& item) {
    if (!item.Sql.empty()) fLink->Execute(item.Sql);
    else fLink->CopyFromStdin("COPY " + item.Table + " FROM STDIN", ReadOf(item.Rows));
}

void TWorkTableLoader::DropLeftovers() {
    const auto leftovers = fLink->Query(kLeftovers);
    for (const auto& row : leftovers->rows) {
        try {
            fLink->Execute("drop table if exists " + row.at(0).value_or(""));
        } catch (const db::Error&) {
            // Another user's table, or one another loader dropped first.
        }
    }
}

}  // namespace kv
