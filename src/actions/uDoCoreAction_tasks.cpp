// The task table: the Do step's task element, its handler and what it leaves in the
// result texts.
//
//   step i ──localnum? step i : root──▶ task element: "task" (lower-cased) ──▶ act
//                                       first child (or itself) ──▶ the handler's node
//   act ──table──▶ handler ──▶ result, command and message entries
//   handler error ──"@error*…"──▶ the task's result, the walk goes on
//                 └─any other (or breakonerror)──▶ raised to Execute
#include <filesystem>
#include <functional>
#include <map>

#include "actions/uDoCoreAction.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uDoDebug.h"

namespace kv {
namespace {

// The result of a task that hands its outcome to the client as a message as well.
std::string WithMessage(TDoCoreAction& a, std::string result) {
    // The text goes to the client as a message and also comes back as the task's result, so a
    // handler wrapped this way must return wording fit for a user to read.
    a.createmsgnode(result);
    return result;
}

}  // namespace

// Runs one task and leaves its outcome in `result`. Both texts are cleared first, so when an error
// is raised the caller finds `result` empty and Error_msg filled, never the leftovers of the
// previous task.
void TDoCoreAction::ExecTask(int i, std::string& result) {
    Error_msg.clear();
    result.clear();
    // With "localnum" on the root, `i` picks the step, and an index out of range throws here,
    // before the try, so it is neither logged nor turned into a message. Without the attribute the
    // root itself is the task and `i` is ignored.
    pugi::xml_node task = root.attribute("localnum") ? ActionSteps(root).at(i) : root;
    name = task.name();
    // Lower-cased because the keys of the task table are lower case and are looked up exactly. The
    // open and load handlers also put `act` at the front of their result text.
    act = LowerCase(task.attribute("task").value());
    Trace("Executing task - " + act);
    const std::vector<pugi::xml_node> children = ActionSteps(task);
    // Handlers receive the task's first step, or the task element itself when it has none, so they
    // never get a null node from a task that exists.
    const pugi::xml_node node = children.empty() ? task : children.front();
    try {
        result = RunTask(node);
    } catch (const std::exception& e) {
        Error_msg = e.what();
        // Logged before any decision is taken, so the error is on record whether it is raised or
        // becomes the result.
        gf().DoDebug().Log(gf().Kvp_logstr + "\\uDoCoreAction\\ExecTask - " + Error_msg);
        // A bare rethrow keeps the original exception type. No message entry is added on this
        // path.
        if (breakonerror) throw;
        Trace("Error in Executing task " + act);
        Trace(Error_msg);
        // Added ahead of the prefix test, so the client's message exists even when the error is
        // raised just below.
        createmsgnode(Error_msg);
        // Only a prefix at position 0 counts: "@error*No stock" becomes the result, prefix
        // included, and the walk goes on, while "No stock" is raised again as a plain Exception
        // carrying just the text.
        if (Error_msg.rfind("@error*", 0) != 0) throw Exception(Error_msg);
        result = Error_msg;
    }
    Trace("Executing task " + act + " over");
}

// Looks up `act` and calls its handler with this object and the node. What a handler throws passes
// through to ExecTask, which decides whether it ends the action.
std::string TDoCoreAction::RunTask(pugi::xml_node node) {
    using Task = std::function<std::string(TDoCoreAction&, pugi::xml_node)>;
    // Built once, on the first call, and shared by all action objects. The handlers must therefore
    // take the object as a parameter; capturing `this` would tie the table to the first caller.
    static const std::map<std::string, Task> kTasks = {
        {"open tstruct", [](TDoCoreAction& a, pugi::xml_node n) { return a.DoOpenTstructTask(n, "open"); }},
        {"load transaction", [](TDoCoreAction& a, pugi::xml_node n) { return a.DoOpenTstructTask(n, "load"); }},
        {"open iview", [](TDoCoreAction& a, pugi::xml_node n) { return "openiview," + a.DoOpenIviewTask(n); }},
        {"save", [](TDoCoreAction& a, pugi::xml_node) { return Required(a.SaveFromAction, "SaveFromAction")(); }},
        {"delete row", [](TDoCoreAction& a, pugi::xml_node) { return a.RunDelete(); }},
        {"delete transaction", [](TDoCoreAction& a, pugi::xml_node) { return a.RunDelete(); }},
        {"cancel transaction",
         [](TDoCoreAction& a, pugi::xml_node) {
             const std::string r = Required(a.CancelDataInAction, "CancelDataInAction")();
             // The command is added whatever the outcome and carries the handler's own text; only
             // the returned result turns "done" into "refresh".
             a.AddCommand("refreshpage", r);
             return r == "done" ? std::string("refresh") : r;
         }},
        {"user defined task", [](TDoCoreAction& a, pugi::xml_node n) { return a.RunScriptsTask(n); }},
        {"scripts", [](TDoCoreAction& a, pugi::xml_node n) { return a.RunScriptsTask(n); }},
        {"post",
         [](TDoCoreAction& a, pugi::xml_node n) {
             const std::string r = Required(a.PostIviewFromAction, "PostIviewFromAction")(n);
             a.Trace("Error1 : " + r);
             // Any answer but "done" is turned into an error, so it takes ExecTask's error path:
             // an answer starting with "@error*" can still end up as the result.
             if (r != "done") throw Exception(r);
             return r;
         }},
        {"refresh",
         [](TDoCoreAction& a, pugi::xml_node n) {
             // The value is the text of the node's first child element, or the node's own text
             // when its first child is no element. A node without children gives an empty string,
             // replaced by "refresh" below.
             std::string value = n.first_child().type() == pugi::node_element ? n.first_child().child_value()
                                                                              : n.first_child().value();
             if (value.empty()) value = "refresh";
             a.AddCommand("refresh", value);
             return value;
         }},
        {"new",
         [](TDoCoreAction& a, pugi::xml_node) {
             a.AddCommand("new", "new");
             return std::string();
         }},
        {"email", [](TDoCoreAction& a, pugi::xml_node n) { return a.SendMail(n); }},
        {"csv import",
         [](TDoCoreAction& a, pugi::xml_node n) {
             const std::string r = a.DoCSVImportTask(n);
             a.Trace("csv import completed.");
             return r;
         }},
        {"excel import",
         [](TDoCoreAction& a, pugi::xml_node n) {
             const std::string r = a.ExcelImport(n);
             a.Trace("Excel import completed.");
             // Must follow the import, since it looks for the report the import leaves behind.
             a.ResultsFileCheck();
             return r;
         }},
        {"dbf import",
         [](TDoCoreAction& a, pugi::xml_node) {
             a.Trace("dbf import completed.");
             a.ResultsFileCheck();
             return std::string();
         }},
        {"post from sql result",
         [](TDoCoreAction& a, pugi::xml_node n) {
             const std::string r = a.SQLResultImport(n);
             a.Trace("SQL Result Import completed.");
             a.ResultsFileCheck();
             return r;
         }},
        {"import into grid", [](TDoCoreAction& a, pugi::xml_node n) { return a.DoImportIntoGridTask(n); }},
        {"send", [](TDoCoreAction& a, pugi::xml_node n) { return a.SendMessage(n); }},
        {"set value",
         [](TDoCoreAction& a, pugi::xml_node n) {
             // Without StoreData there is no transaction to change, so the handler is not even
             // asked for and the task ends with an empty result.
             if (a.StoreData) Required(a.SetValueInAction, "SetValueInAction")(n);
             return std::string();
         }},
        {"fill",
         [](TDoCoreAction& a, pugi::xml_node n) {
             if (a.StoreData) Required(a.DoFillInAction, "DoFillInAction")(n);
             return std::string();
         }},
        {"field access",
         [](TDoCoreAction& a, pugi::xml_node n) {
             a.DoFieldAccessTask(n);
             return std::string();
         }},
        {"show message", [](TDoCoreAction& a, pugi::xml_node n) { return WithMessage(a, a.DoShowMessageTask(n)); }},
        {"page load", [](TDoCoreAction& a, pugi::xml_node n) { return "pageload," + a.DoPageTask(n, "loadpage"); }},
        {"page open", [](TDoCoreAction& a, pugi::xml_node n) { return "pageopen," + a.DoPageTask(n, "openpage"); }},
        {"pdf", [](TDoCoreAction& a, pugi::xml_node n) { return a.RunBySource("pdf", n); }},
        {"doattach", [](TDoCoreAction& a, pugi::xml_node) { return WithMessage(a, a.DoAttachTask()); }},
        {"attach", [](TDoCoreAction& a, pugi::xml_node) { return WithMessage(a, a.DoAttachTask()); }},
        {"view attachment", [](TDoCoreAction& a, pugi::xml_node n) { return a.DoViewAttachmentTask(n); }},
        {"print form",
         [](TDoCoreAction& a, pugi::xml_node n) { return "opendocument," + a.RunBySource("print", n); }},
        {"preview form",
         [](TDoCoreAction& a, pugi::xml_node n) { return "opendocument," + a.RunBySource("preview", n); }},
        {"data syncronize", [](TDoCoreAction&, pugi::xml_node) { return std::string(); }},
        {"exchange data", [](TDoCoreAction&, pugi::xml_node) { return std::string(); }},
        {"ftp upload/download ", [](TDoCoreAction& a, pugi::xml_node n) { return WithMessage(a, a.doFtpJob(n)); }},
        {"ftp import/export", [](TDoCoreAction& a, pugi::xml_node n) { return WithMessage(a, a.doFtpJob(n)); }},
        {"ftp file delete", [](TDoCoreAction& a, pugi::xml_node n) { return WithMessage(a, a.doftpfiledel(n)); }},
        {"ftp folder create",
         [](TDoCoreAction& a, pugi::xml_node n) { return WithMessage(a, a.doftpfoldercreate(n)); }},
        {"close window",
         [](TDoCoreAction& a, pugi::xml_node) {
             a.AddCommand("close", "close window");
             return std::string();
         }},
        {"clear form",
         [](TDoCoreAction& a, pugi::xml_node) {
             a.AddCommand("clear", "clear form");
             return std::string();
         }},
        {"xml import", [](TDoCoreAction&, pugi::xml_node) { return std::string("XML file Imported"); }},
        {"xcall", [](TDoCoreAction& a, pugi::xml_node n) { return a.doXCall(n); }},
    };
    // A task name missing from the table is no error: the result is just empty.
    const auto found = kTasks.find(act);
    return found == kTasks.end() ? std::string() : found->second(*this, node);
}

std::string TDoCoreAction::RunDelete() {
    std::string r = Required(DeleteDataInAction, "DeleteDataInAction")();
    // A refusal is shown to the user and returned as it is, without a page refresh; unlike the
    // cancel task, "refreshpage" is sent only after "done".
    if (r != "done") return WithMessage(*this, r);
    AddCommand("refreshpage", "done");
    return "refresh";
}

std::string TDoCoreAction::RunScriptsTask(pugi::xml_node node) {
    EvalUserDefinedTask(node);
    std::string result;
    // Read after the script has run, as the file names are left on the evaluator by the run.
    const std::string& sqlFile = CoreParser->ExpSqlFileName;
    const std::string& generated = CoreParser->FilesGeneratedByFunctions;
    if (!sqlFile.empty() || !generated.empty()) {
        // The last character is dropped unseen, so the generated list has to end in a separator.
        // "a.sql" with "b.pdf," gives "a.sql,b.pdf"; "a.sql" with an empty list gives "a.sql," and
        // then "a.sql".
        result = sqlFile.empty() ? generated : sqlFile + "," + generated;
        result.pop_back();
        AddCommand("openfile", result);
    }
    if (gf().CopyTrans) AddCommand("copytrans", "true");
    return result;
}

// "pdf", "print" or "preview": the handler chosen by the node's "source", or by the
// stored form when the source is empty and the form list names a variable.
std::string TDoCoreAction::RunBySource(const std::string& task, pugi::xml_node node) {
    const std::string source =
        ChosenSource(node.child("source").child_value(), Trim(node.child((task + "formlist").c_str()).child_value()));
    // Tested first because this source serves all three tasks alike.
    if (source == "fastreport") return DoFastReportTask(node);
    if (task == "pdf") return source.empty() || source == "pdf" ? DoPdfTask(node) : std::string();
    // Print and preview accept only an empty source or "doc". For another one the table still adds
    // its prefix, so the task's result is "opendocument," with nothing after it.
    if (!source.empty() && source != "doc") return "";
    return task == "print" ? DoPrintFormTask(node) : DoPreviewFormTask(node);
}

// Offers the import report to the client if it exists. StartPath is joined without a separator and
// so must end in one; the command carries the bare file name, not the path.
void TDoCoreAction::ResultsFileCheck() {
    // The same file the import readers write their report into.
    if (std::filesystem::exists(gf().StartPath + "Results.txt")) AddCommand("openfile", "Results.txt");
}

}  // namespace kv
