#include "session/uGeneralFunctions.h"

namespace kv {

TGeneralFunctions::TGeneralFunctions() : TGeneralFunctions(MachineFormatSettings()) {}

TGeneralFunctions::TGeneralFunctions(const TFormatSettings& machine)
    : FormatSettings(machine), fDoDebug(std::make_unique<TDoDebug>()), fMachineFormat(machine) {
    ShortDateFormat = machine;
    const std::string sep(1, ShortDateFormat.DateSeparator);
    DummyDate = "01" + sep + "01" + sep + "1900";
    // Each entry: a filter parameter's name prefix, "=", and the SQL operator it stands
    // for. The order matters: names are matched against the prefixes in this order.
    for (const char* key : {"ldsfrom_= >= ", "ldsto_= <= ", "ldsgt_= > ", "ldslt_= < ", "ldscontains_=c_like",
                            "ldsstarts_=s_like", "ldsends_=e_like", "ldslower_=lower", "ldsupper_=upper",
                            "ldsin_= in "})
        LDSKeys.Add(key);
}

TGeneralFunctions::~TGeneralFunctions() = default;

}  // namespace kv
