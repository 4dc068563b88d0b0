/*
 * Lookup yields null and creation always throws, so callers get no Application from either.
 */
#include "platform/office/Outlook.h"

namespace kv::outlook {

std::unique_ptr<Application> GetRunningApplication() { return nullptr; }

std::unique_ptr<Application> CreateApplication() {
    throw EOutlookUnavailable("No Outlook mail client can be started on this system");
}

}  // namespace kv::outlook
