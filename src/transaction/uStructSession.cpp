/*
 * Binds a structure session to one store: the callback holds that store by reference, so each
 * later definition lookup goes back through it.
 */
#include "transaction/uStructSession.h"

namespace kv {

TStructSession StructSessionOf(TKvProvider& kvp) {
    TStructSession session{*kvp.dbm->gf,
                           [&kvp](const std::string& name, const std::string& caption, const std::string& purpose) {
                               return kvp.GetStructure("tstructs", name, caption, purpose);
                           }};
    session.Connection = kvp.dbm->Connection;
    session.Provider = &kvp;
    return session;
}

}  // namespace kv
