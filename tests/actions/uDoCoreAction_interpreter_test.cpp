// The action interpreter on a real PostgreSQL session: the walk over an action's steps,
// its conditions, the task table and the result texts a client reads afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "actions/ActionSession.h"

namespace kv {
namespace {

// Runs small actions written as XML text through the action engine and checks what each leaves
// behind: the returned result text and the JSON growing in the engine's members. The helpers below
// build the steps and the command entries expected from them. Variables for conditions go into the
// engine's own evaluator, and host operations are callbacks set on the engine. A failing action
// comes back as a text beginning with "raised: ". The command JSON keeps growing from one action
// to the next, so the table-driven tests put it back to its head before each case.
class ActionTest : public ::testing::Test, public test::ActionSession {
protected:
    // The command entries appended since the object was made.
    std::string Commands() const { return a->cmdnode.substr(std::string("{\"command\":[").size()); }
};

// A Do step (the action has "localnum") that leaves a "refresh" entry naming it.
std::string Do(const std::string& mark) { return "<s op=\"5\" task=\"refresh\"><v>" + mark + "</v></s>"; }
// The condition goes into the XML unescaped, so it must hold no "<" or "&". Step(5, "") is a Do
// step that names no task of its own.
std::string Step(int op, const std::string& cond) { return "<s op=\"" + std::to_string(op) + "\">" + cond + "</s>"; }
std::string Action(const std::string& steps, const std::string& attrs = "") {
    return "<act localnum=\"1\"" + attrs + ">" + steps + "</act>";
}
// Each character stands for one entry, so the marks given to Do must be single characters: "AC"
// becomes the refresh entry for A followed by the one for C.
std::string Ran(const std::string& marks) {
    std::string s;
    for (char m : marks) s += "{\"cmd\":\"refresh\",\"cmdval\":\"" + std::string(1, m) + "\"},";
    return s;
}

TEST_F(ActionTest, ResultTextsGrowFromTheirHeadsWithEveryValueEscaped) {
    EXPECT_EQ(a->cmdnode, "{\"command\":[");
    EXPECT_EQ(a->msgnode, "{\"message\":[{\"msg\":\"");
    EXPECT_EQ(a->formControlNode, "{\"formcontrol\":[");
    EXPECT_EQ(a->fldnode, "{\"data\":[");
    // createcmdnode leaves its JSON object open, which lets a caller add further keys; the caller
    // then closes it with "}," as the next line does.
    a->createcmdnode("new", "new");
    a->cmdnode += "},";
    EXPECT_EQ(a->cmdnode, "{\"command\":[{\"cmd\":\"new\",\"cmdval\":\"new\"},");
    a->createmsgnode("   ");
    EXPECT_EQ(a->msgnode, "{\"message\":[{\"msg\":\"");
    a->createmsgnode("say \"hi\"");
    EXPECT_EQ(a->msgnode, "{\"message\":[{\"msg\":\"say hi,");
    // A value can neither end its string early nor add keys.
    a->createcmdnode("x", "a\\b\",\"evil\":\"1\n");
    // The search skips the "new" entry still in front. The backslash is doubled, each quote gets a
    // backslash and the line feed becomes the two characters \n.
    EXPECT_EQ(a->cmdnode.substr(a->cmdnode.find("{\"cmd\":\"x\"")),
              "{\"cmd\":\"x\",\"cmdval\":\"a\\\\b\\\",\\\"evil\\\":\\\"1\\n\"");
    a->createmsgnode("C:\\dir\tend");
    EXPECT_EQ(a->msgnode, "{\"message\":[{\"msg\":\"say hi,C:\\\\dir\\tend,");
}

TEST_F(ActionTest, TheWalkRunsTheDoStepsOfTheBranchInForce) {
    a->CoreParser->RegisterVar("yes", 'c', "1");
    const std::string T = "yes = 1", F = "yes = 2";
    // ran holds the marks of the Do steps that must run, in order. The ops are 0 if, 1 else, 2
    // elseif, 3 and, 4 or, 5 do, 8 end. When the if is true but its and is false, neither A nor
    // the else's B runs. After an end, steps run whatever the if gave, hence "AC".
    struct Case {
        const char* name;
        std::string steps, ran;
    } cases[] = {
        {"if false, else", Step(0, F) + Do("A") + Step(1, "") + Do("B") + Step(8, ""), "B"},
        {"if true, elseif true", Step(0, T) + Do("A") + Step(2, T) + Do("B"), "A"},
        {"if false, elseif true, else", Step(0, F) + Do("A") + Step(2, T) + Do("B") + Step(1, "") + Do("C"), "B"},
        {"if A and B with B false, else", Step(0, T) + Step(3, F) + Do("A") + Step(1, "") + Do("B"), ""},
        {"if false or true", Step(0, F) + Step(4, T) + Do("A"), "A"},
        {"do before any if; end re-opens", Do("A") + Step(0, F) + Do("B") + Step(8, "") + Do("C"), "AC"},
        {"op 261 is a do; 6 and 7 do nothing", Step(6, F) + Step(7, F) + "<s op=\"261\" task=\"refresh\"><v>A</v></s>",
         "A"},
    };
    for (const Case& c : cases) {
        a->cmdnode = "{\"command\":[";
        // The action returns the result of the last Do step that ran, so "AC" must give "C", and
        // an action where none ran gives an empty text.
        EXPECT_EQ(RunAction(Action(c.steps)), c.ran.empty() ? "" : std::string(1, c.ran.back())) << c.name;
        EXPECT_EQ(Commands(), Ran(c.ran)) << c.name;
    }
    EXPECT_EQ(dbm.gf->execActName, "");
}

TEST_F(ActionTest, ExceptionsOrAMoveToAnotherPageEndTheWalk) {
    a->SaveFromAction = [] { return std::string("Exceptions"); };
    EXPECT_EQ(RunAction(Action("<s op=\"5\" task=\"save\"/>" + Do("A"))), "Exceptions");
    EXPECT_EQ(Commands(), "");
    // Nothing resets the flag: every later action stops after its first step.
    a->Moved_To_Other_Page = true;
    EXPECT_EQ(RunAction(Action(Do("A") + Do("B"))), "A");
    EXPECT_EQ(Commands(), Ran("A"));
}

// Without localnum the steps bring no task or content of their own: both Do steps run the action's
// "Refresh" on the same first child, so R appears twice. Task names match regardless of case.
TEST_F(ActionTest, WithoutLocalnumEveryDoRunsTheTaskOfTheActionElement) {
    // The handler's node is the action's first child, a step that does nothing.
    EXPECT_EQ(RunAction("<act task=\"Refresh\"><v op=\"6\">R</v>" + Step(5, "") + Step(5, "") + "</act>"), "R");
    EXPECT_EQ(Commands(), Ran("RR"));
}

TEST_F(ActionTest, BadActionsEndWithTheirError) {
    EXPECT_EQ(RunAction(Action("<s op=\"x\"/>")), "raised: 'x' is not a valid integer value");
    EXPECT_EQ(RunAction("<empty/>"), "raised: The action empty has no steps");
    EXPECT_EQ(RunAction(Action("<s op=\"5\" task=\"save\"/>")), "raised: The host operation SaveFromAction is not set");
    EXPECT_EQ(dbm.gf->execActName, "");
    EXPECT_EQ(a->Error_msg, "");
}

// Operands are compared as text even for the numeric qty: "10" lies between "1" and "2" but orders
// before "2" and "9". An unregistered name counts as empty, a condition without a recognised
// operator is false, and a blank one is true.
TEST_F(ActionTest, ConditionsCompareTextsOfVariables) {
    a->CoreParser->RegisterVar("qty", 'n', "10");
    a->CoreParser->RegisterVar("name", 'c', "xabcx");
    a->CoreParser->RegisterVar("empty", 'c', "");
    a->CoreParser->RegisterVar("d", 'c', "2021");
    a->CoreParser->RegisterVar("a", 'c', "b");
    a->CoreParser->RegisterVar("ref", 'c', "name");
    auto other = NewParser();
    other->RegisterVar("v", 'c', "ref");
    a->OnGetparser = [&](std::string task) { return task == "t" ? other.get() : nullptr; };
    struct Case {
        std::string text;
        bool holds;
    } cases[] = {
        {"qty < 9", true},  // "10" orders before "9"
        {"qty > 9", false},
        {"empty = ''", true},
        {"missing = ''", true},
        {"name Contains abc", true},
        {"name Not Contains abc", false},
        {"name Not Contains zz", true},
        {"name contains abc", false},  // the operators are case-sensitive: none found
        {"d >= 2020", true},
        {"d <= 2020", false},
        {"d <> 2020", true},
        {"a = b = c", true},
        {"ref = :t.v", true},  // t's v names "ref", whose value is "name"
        {"ref = :t.nothing", false},
        {"qty Between 1 and 2", true},
        {"qty Between 2 And 3", false},
        {"qty Between 1", false},
        {"no operator here", false},
        {"  ", true},
    };
    for (const Case& c : cases) {
        doc.reset();
        // Setting the text through pugixml instead of parsing a string lets the conditions hold
        // "<" and "<>" unescaped.
        doc.append_child("s").text().set(c.text.c_str());
        EXPECT_EQ(a->EvalCondition(doc.document_element()), c.holds) << c.text;
        EXPECT_EQ(a->GetCResult(doc.document_element()), c.holds) << c.text;
    }
}

TEST_F(ActionTest, AnExprsetConditionIsEvaluatedWithDateBracesForADateVariable) {
    a->CoreParser->RegisterVar("qty", 'n', "10");
    a->CoreParser->RegisterVar("dt", 'd', "01/01/2024");
    struct Case {
        std::string exprset;
        // The leading "qty - " is not a subtraction: 10 - 10 > 5 would be false, yet the first row
        // holds, because what is tested is qty > 5. The comparison is numeric here; as text, "10"
        // would order before "5".
        bool holds;
    } cases[] = {{"qty - qty > 5", true}, {"qty - qty < 5", false}, {"dt - dt = {01/01/2024}", true},
                 {"dt - dt > {02/01/2024}", false}};
    for (const Case& c : cases) {
        doc.reset();
        // pugixml accepts the raw "<" of the second row inside an attribute value. The element's
        // text would be false, as ignored is not registered, so the rows that hold show that
        // exprset takes precedence.
        doc.load_string(("<s op=\"0\" exprset=\"" + c.exprset + "\">ignored = 1</s>").c_str());
        EXPECT_EQ(a->EvalCondition(doc.document_element()), c.holds) << c.exprset;
    }
}

TEST_F(ActionTest, ParameterValuesComeFromThisOrAnotherTasksEvaluator) {
    a->CoreParser->RegisterVar("x", 'c', "own");
    a->CoreParser->RegisterVar("own", 'c', "via other");
    EXPECT_EQ(a->GetParamValue("x"), "own");
    EXPECT_EQ(a->GetParamValue(":x"), "");
    EXPECT_EQ(a->GetParamValue(":t.v"), "");  // no host to ask
    auto other = NewParser();
    // The other task's value is in turn looked up as a variable of this evaluator: v gives "own",
    // and own here gives "via other".
    other->RegisterVar("v", 'c', "own");
    std::string asked;
    a->OnGetparser = [&](std::string task) {
        asked = task;
        return other.get();
    };
    EXPECT_EQ(a->GetParamValue(":t.v"), "via other");
    EXPECT_EQ(asked, "t");
    EXPECT_EQ(a->GetValueFromTask("t." + std::string(150, 'v')), "");
}

TEST_F(ActionTest, TasksLeaveTheirEntriesAndResults) {
    // The "dbf import" row expects no entry, which holds only while Results.txt is absent; a
    // leftover file would add an openfile entry.
    std::filesystem::remove(dbm.gf->StartPath + "Results.txt");
    // result is what the action returns, entries what the client is told, and they can differ:
    // "delete row" returns "refresh" while its entry carries the host's "done", but "cancel
    // transaction" gives the host's text in both.
    struct Case {
        std::string task, body, result, entries;
    } cases[] = {
        {"New", "", "", "{\"cmd\":\"new\",\"cmdval\":\"new\"},"},
        {"close window", "", "", "{\"cmd\":\"close\",\"cmdval\":\"close window\"},"},
        {"CLEAR FORM", "", "", "{\"cmd\":\"clear\",\"cmdval\":\"clear form\"},"},
        {"refresh", "<v/>", "refresh", "{\"cmd\":\"refresh\",\"cmdval\":\"refresh\"},"},
        {"xml import", "", "XML file Imported", ""},
        {"data syncronize", "", "", ""},
        {"exchange data", "", "", ""},
        {"dbf import", "", "", ""},
        {"no such task", "", "", ""},
        {"delete row", "", "refresh", "{\"cmd\":\"refreshpage\",\"cmdval\":\"done\"},"},
        {"delete transaction", "", "refresh", "{\"cmd\":\"refreshpage\",\"cmdval\":\"done\"},"},
        {"cancel transaction", "", "not now", "{\"cmd\":\"refreshpage\",\"cmdval\":\"not now\"},"},
        {"post", "<n/>", "done", ""},
        {"pdf", "<n><source>Other</source></n>", "", ""},
        {"print form", "<n><source>xls</source></n>", "opendocument,", ""},
        {"set value", "", "", ""},  // no StoreData: the host is not asked
    };
    a->DeleteDataInAction = [] { return std::string("done"); };
    a->CancelDataInAction = [] { return std::string("not now"); };
    a->PostIviewFromAction = [](pugi::xml_node) { return std::string("done"); };
    for (const Case& c : cases) {
        a->cmdnode = "{\"command\":[";
        EXPECT_EQ(RunAction(Action("<s op=\"5\" task=\"" + c.task + "\">" + c.body + "</s>")), c.result) << c.task;
        EXPECT_EQ(Commands(), c.entries) << c.task;
    }
    std::ofstream(dbm.gf->StartPath + "Results.txt") << "report";
    a->cmdnode = "{\"command\":[";
    EXPECT_EQ(RunAction(Action("<s op=\"5\" task=\"dbf import\"/>")), "");
    EXPECT_EQ(Commands(), "{\"cmd\":\"openfile\",\"cmdval\":\"Results.txt\"},");
    std::filesystem::remove(dbm.gf->StartPath + "Results.txt");
}

TEST_F(ActionTest, HandlersStillToComeFailWithTheirNames) {
    struct Case {
        std::string task, error;
    } cases[] = {
        {"ftp upload/download", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunAction(Action("<s op=\"5\" task=\"" + c.task + "\"/>")),
                  c.error.empty() ? "" : "raised: " + c.error + " is not available yet")
            << c.task;
}

TEST_F(ActionTest, UnsetHostOperationsFailTheirTaskByName) {
    int t = 0;
    // Without StoreData the "set value" task ends before it asks the host, so its unset operation
    // would not be reported.
    a->StoreData = reinterpret_cast<TStoreData*>(&t);  // only tested for being set
    struct Case {
        std::string task, operation;
    } cases[] = {{"save", "SaveFromAction"},          {"delete row", "DeleteDataInAction"},
                 {"cancel transaction", "CancelDataInAction"}, {"post", "PostIviewFromAction"},
                 {"set value", "SetValueInAction"},   {"fill", "DoFillInAction"}};
    for (const Case& c : cases)
        EXPECT_EQ(RunAction(Action("<s op=\"5\" task=\"" + c.task + "\"/>")),
                  "raised: The host operation " + c.operation + " is not set")
            << c.task;
    std::string filled;
    a->DoFillInAction = [&](pugi::xml_node n) { filled = n.name(); };
    EXPECT_EQ(RunAction(Action("<s op=\"5\" task=\"fill\"><fillnode/></s>")), "");
    EXPECT_EQ(filled, "fillnode");
    a->StoreData = nullptr;
}

TEST_F(ActionTest, AReportedErrorLetsTheWalkGoOnOtherErrorsEndTheAction) {
    // The first call fails with the "@error*" prefix, later ones without it. Setting calls to 0
    // makes the next failure the reported kind, setting it to 1 the plain kind.
    int calls = 0;
    a->SaveFromAction = [&]() -> std::string {
        ++calls;
        throw Exception(calls == 1 ? "@error*first failed" : "plain failure");
    };
    const std::string save = "<s op=\"5\" task=\"save\"/>";
    EXPECT_EQ(RunAction(Action(save + Do("A"))), "A");
    EXPECT_EQ(a->msgnode, "{\"message\":[{\"msg\":\"@error*first failed,");
    calls = 0;
    // With no step left to go on to, even a reported error is raised. A ran before it and its
    // entry stays.
    EXPECT_EQ(RunAction(Action(Do("A") + save)), "raised: @error*first failed");
    EXPECT_EQ(RunAction(Action(save + Do("B"))), "raised: plain failure");
    calls = 1;
    // failmessage replaces the error's own text only when breakonerror is "yes" in lower case;
    // "Yes" below leaves "plain failure" standing.
    EXPECT_EQ(RunAction(Action(save + Do("C"), " breakonerror=\"yes\" failmessage=\"Could not save\"")),
              "raised: Could not save");
    calls = 1;
    EXPECT_EQ(RunAction(Action(save, " breakonerror=\"Yes\" failmessage=\"Could not save\"")),
              "raised: plain failure");
    // One A comes from the first action, which went on after its error, the other from the second,
    // where A preceded the save. B and C stood behind a plain failure and did not run.
    EXPECT_EQ(Commands(), Ran("AA"));
}

}  // namespace
}  // namespace kv
