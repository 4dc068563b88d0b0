#include "platform/db/ConnectionStock.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace kv::db {

namespace {

// Log-ins at once: the server makes a process for each, which costs it more than the
// import's first pass over its file beside them; two at once have a stock ready within the
// load of a file large enough to need one, and leave the cores to that pass.
constexpr std::size_t kLogInThreads = 2;

std::mutex gStocksLock;
std::vector<ConnectionStock*> gStocks;  // guarded by gStocksLock
std::condition_variable gStockChanged;  // a log-in ended or a connection came back
thread_local bool tLoggingIn = false;   // a stock's own log-in takes nothing from a stock

}  // namespace

ConnectionStock::ConnectionStock(const Connection& like, std::size_t count) {
    const std::optional<ConnectSettings> settings = like.OpenedWith();
    if (!settings || count == 0) return;
    fBackend = like.backend();
    fSettings = *settings;
    {
        std::lock_guard<std::mutex> hold(gStocksLock);
        gStocks.push_back(this);
        fToCome = count;
    }
    const std::size_t threads = std::min(count, kLogInThreads);
    for (std::size_t t = 0; t < threads; ++t)
        fLoggingIn.emplace_back([this, logIns = count / threads + (t < count % threads ? 1 : 0)](std::stop_token stop) {
            tLoggingIn = true;
            std::size_t n = 0;
            for (; n < logIns && !stop.stop_requested(); ++n) {
                LogIn();
                Ended(1);
            }
            Ended(logIns - n);
        });
}

ConnectionStock::~ConnectionStock() {
    // A stock ended early (its file failed to stage) logs in no more: only the log-ins
    // under way are waited for.
    for (std::jthread& thread : fLoggingIn) thread.request_stop();
    fLoggingIn.clear();
    std::vector<std::unique_ptr<Connection>> untaken;
    {
        std::lock_guard<std::mutex> hold(gStocksLock);
        gStocks.erase(std::remove(gStocks.begin(), gStocks.end(), this), gStocks.end());
        untaken.swap(fReady);
    }
    // Closed here, outside the lock.
}

void ConnectionStock::LogIn() {
    try {
        std::unique_ptr<Connection> link = CreateConnection(fBackend);
        link->Open(fSettings);
        std::lock_guard<std::mutex> hold(gStocksLock);
        fReady.push_back(std::move(link));
    } catch (const std::exception&) {
        // Left out: whoever needs this connection logs in and meets the failure itself.
    }
}

void ConnectionStock::Ended(std::size_t logIns) {
    {
        std::lock_guard<std::mutex> hold(gStocksLock);
        fToCome -= logIns;
    }
    gStockChanged.notify_all();
}

std::vector<std::unique_ptr<Connection>> ConnectionStock::Borrow(std::size_t count) {
    std::vector<std::unique_ptr<Connection>> lent;
    std::unique_lock<std::mutex> hold(gStocksLock);
    while (lent.size() < count) {
        gStockChanged.wait(hold, [this] { return !fReady.empty() || fToCome == 0; });
        if (fReady.empty()) break;
        lent.push_back(std::move(fReady.back()));
        fReady.pop_back();
    }
    return lent;
}

void ConnectionStock::Give(std::unique_ptr<Connection> used) {
    if (used->InTransaction()) return;
    try {
        // What the session set, made, prepared or locked goes: it starts as a new one would.
        used->Execute("discard all");
    } catch (const std::exception&) {
        return;
    }
    {
        std::lock_guard<std::mutex> hold(gStocksLock);
        fReady.push_back(std::move(used));
    }
    gStockChanged.notify_all();
}

std::unique_ptr<Connection> ConnectionStock::Take(Backend backend, const ConnectSettings& settings) {
    if (tLoggingIn) return nullptr;
    std::lock_guard<std::mutex> hold(gStocksLock);
    for (ConnectionStock* stock : gStocks) {
        if (stock->fBackend != backend || !(stock->fSettings == settings) || stock->fReady.empty()) continue;
        std::unique_ptr<Connection> link = std::move(stock->fReady.back());
        stock->fReady.pop_back();
        return link;
    }
    return nullptr;
}

}  // namespace kv::db
