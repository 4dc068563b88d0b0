// kvimport <project> <user> <trace> <myjobs>: one run over the import jobs that are due.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/ui/Dialogs.h"
#include "runner/uMain.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        kv::TfmMain form;
        // An unreadable kvapps.xml has been reported; the run cannot go on.
        if (kv::ui::TerminateRequested()) return 1;
        return form.FormShow(args);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kvimport: %s\n", e.what());
        return 1;
    }
}
