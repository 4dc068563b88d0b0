// src/transaction/uStructSession.h
//
// What a structure definition and its data store take from a connected session,
// made from the session's structure store: definitions come from the store's
// "tstructs", record ids and server time from the manager's current connection record.
//
//   TKvProvider ──GetStructure("tstructs", …)──▶ TStructSession.GetStructure
//   TDBManager.Connection ─────────────────────▶ TStructSession.Connection (GenId, ServerDateTime)
#pragma once
#include "structstore/uKvProvider.h"
#include "transaction/uStructDef.h"

namespace kv {

// The session lends the store: it must outlive every structure made with the result.
TStructSession StructSessionOf(TKvProvider& kvp);

}  // namespace kv
