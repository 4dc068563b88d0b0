// The server's clock read once a minute: between two readings the local steady clock
// carries it on, so the stamps keep the server's time without a round trip per row.
#include "import/uBulkSession.h"

#include <chrono>
#include <memory>

namespace kv {

namespace {

constexpr auto kClockReading = std::chrono::minutes(1);
constexpr double kSecondsPerDay = 86400.0;

class TServerClock {
public:
    explicit TServerClock(std::function<TDateTime()> server) : fServer(std::move(server)) {}

    TDateTime Now() {
        const auto now = std::chrono::steady_clock::now();
        if (!fRead || now - fReadAt >= kClockReading) {
            fBase = fServer();
            fReadAt = now;
            fRead = true;
            return fBase;
        }
        return fBase + std::chrono::duration<double>(now - fReadAt).count() / kSecondsPerDay;
    }

private:
    std::function<TDateTime()> fServer;
    bool fRead = false;
    TDateTime fBase = 0;
    std::chrono::steady_clock::time_point fReadAt;
};

}  // namespace

TBulkSession::TBulkSession(TConnection& connection)
    : fConnection(connection), fIdBlock(connection.IdBlock), fServerDateTime(connection.ServerDateTime) {
    fConnection.IdBlock = kIdBlock;
    if (fServerDateTime)
        fConnection.ServerDateTime = [clock = std::make_shared<TServerClock>(fServerDateTime)] { return clock->Now(); };
}

TBulkSession::~TBulkSession() {
    fConnection.IdBlock = fIdBlock;
    fConnection.ServerDateTime = fServerDateTime;
}

}  // namespace kv
