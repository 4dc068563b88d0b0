/*
 * Supplies the default settings, as a fresh copy for each call.
 */
#include "platform/rtl/FormatSettings.h"

namespace kv {

TFormatSettings MachineFormatSettings() { return TFormatSettings{}; }

}  // namespace kv
