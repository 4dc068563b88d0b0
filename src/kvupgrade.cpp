// kvupgrade <project> <user>: brings the project's tables and stored definitions up to
// this program's version (see upgrade/uUpgradeHost.h).
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "platform/db/ProgramName.h"
#include "upgrade/uUpgradeHost.h"

int main(int argc, char** argv) {
    // A second run names the holder of the upgrade lock by this name.
    kv::db::SetProgramName("kvupgrade");
    try {
        return kv::TUpgradeHost().Run(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kvupgrade: %s\n", e.what());
        return 1;
    }
}
