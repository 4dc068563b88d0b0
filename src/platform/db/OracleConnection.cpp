// The Oracle backend. This platform has no Oracle client library, so a connect
// reports the missing client (with the client's "library not found" code) and
// nothing else can run; the Oracle statements of the system stay plain texts.
#include "platform/db/Backends.h"

namespace kv::db {

namespace {

class OracleConnection final : public Connection {
public:
    Backend backend() const override { return Backend::Oracle; }

    void Open(const ConnectSettings&) override {
        throw Error("Oracle client library (OCI) not found: no Oracle client is installed on this system", "08001",
                    kOracleClientMissingCode);
    }
    void Close() override {}
    bool Connected() const override { return false; }

    long long Execute(const std::string&, const Params&) override { NotConnected(); }
    std::shared_ptr<Result> Query(const std::string&, const Params&) override { NotConnected(); }
    std::vector<std::string> CallProcedure(const std::string&, const std::vector<Value>&, int) override {
        NotConnected();
    }
    void DoStartTransaction() override { NotConnected(); }
    void DoCommit() override { NotConnected(); }
    void DoRollback() override { NotConnected(); }
    bool InTransaction() const override { return false; }
    void ReleaseSavepoint(const std::string&) override {}  // Oracle has no release
    DateTime ServerTime() override { NotConnected(); }

private:
    [[noreturn]] static void NotConnected() { throw Error("Not connected to an Oracle server", "08003"); }
};

}  // namespace

std::unique_ptr<Connection> CreateOracleConnection() { return std::make_unique<OracleConnection>(); }

}  // namespace kv::db
