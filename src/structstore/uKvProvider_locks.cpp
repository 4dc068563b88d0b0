// Record locks: a row per opened record in the lock table tells a second session who
// holds the record.
//
//   LockRecordUnlessHeld ──transaction (the caller's, else its own)──▶ named lock
//       "<lock table>:<transid>:<recordid>" ──▶ CheckExistanceInTransControl
//       ──free──▶ InsertIntoTransControl ──▶ commit lets the next opener of the record in
//
// The check and the insert are two statements: without the named lock, two sessions that
// open the same record at the same moment would both find it free and both take it.
#include "platform/db/TransactionLock.h"
#include "platform/rtl/Text.h"
#include "structstore/uKvProvider.h"

namespace kv {

bool TKvProvider::LocksApply() const {
    return LowerCase(Copy(gf().username, 1, 6)) != "portal" && gf().Kvp_LockOnRead;
}

std::string TKvProvider::LockTable() const { return gf().MobileWSFlag ? "kvmtranscontrol" : "kvtranscontrol"; }

std::string TKvProvider::LockSessionId() const {
    return gf().IsService ? gf().SessionId : IntToStr(dbm->Connection->ConnectNo);
}

bool TKvProvider::CheckExistanceInTransControl(const std::string& recid, const std::string& transid) {
    if (!LocksApply()) return false;
    Trace(">>CheckExistanceInTransControl starts");
    auto ds = BoundStatement("select username from " + LockTable() +
                                " where recordid = :recid and sessionid <> :sid and transid = :transid",
                            {{"recid", db::Value::Number(recid)},
                             {"sid", db::Value::Text(LockSessionId())},
                             {"transid", db::Value::Text(transid)}});
    ds->open();
    gf().RecordLockedBy.clear();
    const bool held = !ds->isempty();
    if (held) gf().RecordLockedBy = ds->fieldbyname("username")->value;
    ds->close();
    Trace(">>CheckExistanceInTransControl ends");
    return held;
}

void TKvProvider::InsertIntoTransControl(const std::string& transid, std::int64_t recid) {
    if (!LocksApply()) return;
    Trace(">>InsertIntoTransControl procedure starts");
    DeleteTransControl();  // a session holds one lock at a time
    TDateTime now = dbm->GetServerDateTime();
    db::DateTime loaded;
    DecodeDateTime(now, loaded.year, loaded.month, loaded.day, loaded.hour, loaded.minute, loaded.second,
                   loaded.millisecond);
    auto ds = BoundStatement("insert into " + LockTable() +
                                " (username, sessionid, transid, recordid, loadedon)"
                                " values (:username, :sid, :transid, :recid, :loadedon)",
                            {{"username", db::Value::Text(gf().username)},
                             {"sid", db::Value::Text(LockSessionId())},
                             {"transid", db::Value::Text(transid)},
                             {"recid", db::Value::Number(IntToStr(recid))},
                             {"loadedon", db::Value::Date(loaded)}});
    ds->execsql();
    Trace(">>InsertIntoTransControl procedure end.");
}

bool TKvProvider::LockRecordUnlessHeld(const std::string& transid, std::int64_t recid) {
    if (!LocksApply()) return false;
    const std::string record = IntToStr(recid);
    bool held = false;
    AllOrNothing([&] {  // it has made sure the connection has a link
        db::LockUntilTransactionEnds(*dbm->Connection->Link(), LockTable() + ":" + transid + ":" + record);
        held = CheckExistanceInTransControl(record, transid);
        if (!held) InsertIntoTransControl(transid, recid);
    });
    return held;
}

void TKvProvider::DeleteTransControl() {
    if (!LocksApply()) return;
    Trace(">>DeleteTransControl procedure starts");
    const db::Value sid = db::Value::Text(LockSessionId());
    auto ds = gf().username.empty()
                  ? BoundStatement("delete from " + LockTable() + " where sessionid = :sid", {{"sid", sid}})
                  : BoundStatement("delete from " + LockTable() + " where username = :username and sessionid = :sid",
                                  {{"username", db::Value::Text(gf().username)}, {"sid", sid}});
    ds->execsql();
    Trace(">>DeleteTransControl procedure ends");
}

void TKvProvider::DeleteTransControl(const std::string& recid, const std::string& transid, const std::string& suser) {
    if (!LocksApply()) return;
    Trace(">>DeleteTransControl (Overload) procedure starts");
    const db::Value record = db::Value::Number(recid), type = db::Value::Text(transid);
    auto ds = !suser.empty()
                  ? BoundStatement("delete from " + LockTable() + " where recordid = :recid and transid = :transid",
                                  {{"recid", record}, {"transid", type}})
                  : BoundStatement("delete from " + LockTable() +
                                      " where sessionid = :sid and recordid = :recid and transid = :transid",
                                  {{"sid", db::Value::Text(LockSessionId())}, {"recid", record}, {"transid", type}});
    ds->execsql();
    Trace(">>DeleteTransControl (Overload) procedure ends");
}

// Transaction checks are kept for their callers; there is nothing to check.
void TKvProvider::InsertIntoTransCheck() {}
void TKvProvider::DeleteFromTransCheck() {}
bool TKvProvider::ValidateTransCheck() { return true; }

}  // namespace kv
