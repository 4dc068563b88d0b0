// kvimport <project> <user> <trace> <myjobs>: one run over the import jobs that are due.
// The entry binds each subsystem to the higher ones it calls through events, so no
// library below reaches up by an include.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "actions/uDoCoreAction.h"
#include "documents/uActionMailer.h"
#include "documents/uXSMTP.h"
#include "engine/uDbCall.h"
#include "import/uImportSqlPost.h"
#include "platform/ui/Dialogs.h"
#include "reportdefs/uActionReportDefs.h"
#include "runner/uMain.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        // The transaction engine runs a definition's event actions through the action engine.
        kv::DbCallBindings().CreateAction = [](kv::TKvProvider& kvp) { return std::make_unique<kv::TDoCoreAction>(kvp); };
        // Its scripts' and event actions' SQL posts go through the import engine.
        kv::DbCallBindings().CreateSqlPost = [](kv::TKvProvider& kvp) {
            return std::make_unique<kv::TImportSqlPost>(kvp);
        };
        kv::DbCallBindings().CreateMailSender = [] { return std::make_unique<kv::TXSMTP>(); };
        // The approval mails' print forms and PDF forms come from the documents' print objects.
        kv::DbCallBindings().BindWorkflowPrints = kv::BindWorkflowPrints;
        // The action engine's mail task and "sendemail" event go through the same mailer.
        kv::BindActionMail();
        // Its report events create, save and delete reports through the definition builders.
        kv::BindActionReportDefs();
        // What the session says while it is made (an unreadable kvapps.xml) is shown as
        // ever and kept for the run's error log.
        std::string shown;
        kv::ui::MessageSink previous = kv::ui::SetMessageSink([&shown](const std::string& text) {
            shown += (shown.empty() ? "" : "\n") + text;
            std::fprintf(stderr, "%s\n", text.c_str());
        });
        kv::TfmMain form;
        kv::ui::SetMessageSink(previous);
        if (kv::ui::TerminateRequested()) form.ConnectionsError = shown;
        // Each worker posts its staged rows through the action engine's upload job.
        form.CreateUpload = [](kv::TKvProvider& kvp) { return std::make_unique<kv::TDoCoreAction>(kvp); };
        return form.FormShow(args);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kvimport: %s\n", e.what());
        return 1;
    }
}
