// The action interpreter: the walk over an action's steps and its conditions.
//
//   root ──"failmessage", "breakonerror"──▶ settings of the action
//   step i: "op" ──If/ElseIf/And/Or──▶ EvalCondition ──▶ run, taken
//                ──Do (run)──▶ ExecTask(i) ──▶ result ("Exceptions" or a page move ends the walk)
//   any error ──▶ error-log line, raised again (as failmessage when breakonerror)
//
// Conditions compare texts, never numbers or dates: "qty < 9" holds for 10. That is the
// platform's long-standing behaviour and action definitions are written against it.
#include "actions/uDoCoreAction.h"

#include <array>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uDoDebug.h"

namespace kv {

std::vector<pugi::xml_node> ActionSteps(pugi::xml_node root) {
    std::vector<pugi::xml_node> steps;
    for (pugi::xml_node c : root.children())
        if (c.type() == pugi::node_element) steps.push_back(c);
    return steps;
}

namespace {

bool StartsWith(const std::string& s, const std::string& head) { return s.rfind(head, 0) == 0; }

}  // namespace

std::string TDoCoreAction::Execute() {
    std::string result;
    Execute(result);
    return result;
}

void TDoCoreAction::Execute(std::string& result) {
    Error_msg.clear();
    failmessage.clear();
    breakonerror = false;
    SavefrToDB = false;
    result.clear();
    const std::string actName = root.name();
    try {
        const std::string fm = root.attribute("failmessage").value();
        if (!fm.empty()) failmessage = fm;
        breakonerror = std::string(root.attribute("breakonerror").value()) == "yes";
        gf().execActName = actName;
        for (int k = 0; k < 3; ++k) Trace("");
        Trace("Starting Action Execution - " + actName);
        const std::vector<pugi::xml_node> steps = ActionSteps(root);
        if (steps.empty()) throw Exception("The action " + actName + " has no steps");
        bool run = true, taken = false;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const pugi::xml_node step = steps[i];
            // One byte, as the definitions have always stored it: 261 is a Do.
            op = static_cast<TOpset>(static_cast<std::uint8_t>(StrToInt(step.attribute("op").value())));
            switch (op) {
                case osIf:
                    run = taken = EvalCondition(step);
                    break;
                case osElse:
                    if (taken) {
                        run = false;
                    } else {
                        run = !run;
                        taken = run;
                    }
                    break;
                case osElseif:
                    if (taken) {
                        run = false;
                    } else {
                        run = !run;
                        if (run) run = taken = EvalCondition(step);
                    }
                    break;
                case osAnd:
                    run = run && EvalCondition(step);
                    break;
                case osOr:
                    run = run || EvalCondition(step);
                    break;
                case osDo:
                    if (run) ExecTask(static_cast<int>(i), result);
                    break;
                case osEnd:
                    run = true;
                    taken = false;
                    break;
                default:
                    break;
            }
            if (result == "Exceptions" || Moved_To_Other_Page) break;
        }
        // A reported ("@error*") failure of the last task that ran fails the action.
        if (!Error_msg.empty()) throw Exception(Error_msg);
        Trace("Action Execution over - " + actName);
        for (int k = 0; k < 3; ++k) Trace("");
        gf().execActName.clear();
    } catch (const std::exception& e) {
        const std::string message = e.what();
        gf().DoDebug().Log(gf().Kvp_logstr + "\\uDoCoreAction\\Execute - " + message);
        gf().execActName.clear();
        Error_msg.clear();
        throw Exception(breakonerror && !failmessage.empty() ? failmessage : message);
    }
}

bool TDoCoreAction::EvalCondition(pugi::xml_node node) {
    const std::string exprset = Trim(node.attribute("exprset").value());
    if (!exprset.empty()) {
        // "<variable>-<expression>": a date variable's braces become date conversions.
        const int dash = Pos("-", exprset);
        const std::string var = Trim(Copy(exprset, 1, dash - 1));
        std::string expression = Copy(exprset, dash + 1, static_cast<int>(exprset.size()));
        CoreParser->GetVarValue(var);
        if (LowerCase(CoreParser->LastVarType) == "d") {
            expression = StringReplace(expression, "{", "ctod({", rfReplaceAll);
            expression = StringReplace(expression, "}", "})", rfReplaceAll);
        }
        CoreParser->Evaluate(expression);
        // The evaluator gives a comparison as "1"; a script's own flag is "T".
        const std::string value = UpperCase(CoreParser->Value);
        return value == "T" || value == "1";
    }
    const std::string text = node.child_value();
    Trace("Evaluating " + text);
    if (Trim(text).empty()) return true;

    static const std::array<const char*, 9> kOperators = {"<=", ">=", "=", "<>", "<", ">",
                                                          "Between", "Not Contains", "Contains"};
    std::string oper;
    for (const char* candidate : kOperators)
        if (text.find(candidate) != std::string::npos) {
            oper = candidate;
            break;
        }
    if (oper.empty()) return false;

    const std::size_t at = text.find(oper);
    std::string left = text.substr(0, at), right = text.substr(at + oper.size());
    if (oper.size() == 1) right = right.substr(0, right.find(oper));  // "a = b = c": b
    left = Trim(left);
    right = Trim(right);

    Trace("Value of " + left);
    std::string value = CoreParser->GetVarValue(left);
    if (value.empty()) value = "''";
    Trace("is " + value);
    if (StartsWith(right, ":")) right = GetParamValue(right);

    if (oper == "=") return value == right;
    if (oper == "<>") return value != right;
    if (oper == "<") return value < right;
    if (oper == ">") return value > right;
    if (oper == "<=") return value <= right;
    if (oper == ">=") return value >= right;
    if (oper == "Contains") return value.find(right) != std::string::npos;
    if (oper == "Not Contains") return value.find(right) == std::string::npos;
    // "Between": "<low> and <high>" (the word in any case), both bounds included, compared
    // as texts like every other condition; a range without "and" does not hold.
    const int andAt = Pos(" and ", LowerCase(right));
    if (andAt == 0) return false;
    const std::string low = Trim(Copy(right, 1, andAt - 1));
    const std::string high = Trim(Copy(right, andAt + 5, static_cast<int>(right.size())));
    return low <= value && value <= high;
}

std::string TDoCoreAction::GetParamValue(const std::string& paramstring) {
    if (!StartsWith(paramstring, ":")) return CoreParser->GetVarValue(paramstring);
    const std::string ref = Copy(paramstring, 2, 100);
    if (Pos(".", ref) == 0) return "";
    return CoreParser->GetVarValue(GetValueFromTask(ref));
}

std::string TDoCoreAction::GetValueFromTask(const std::string& paramString) {
    if (!OnGetparser) return "";
    const int dot = Pos(".", paramString);
    const std::string task = Copy(paramString, 1, dot - 1);
    const std::string var = Copy(paramString, dot + 1, 100);
    TOmbrinEVAL* taskParser = OnGetparser(task);
    return taskParser ? taskParser->GetVarValue(var) : "";
}

}  // namespace kv
