// Expression scripts: lines of assignments, expressions and the control words
// if / elseif / else / end, while / endloop / break, run in order on the
// evaluator's variables. Conditional blocks keep one flat state (they do not
// nest); loops nest through the loops / loopcond stack.
#include <vector>

#include "expr/UParse.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uGeneralFunctions.h"

namespace kv {

namespace {

// A loop met in a branch that is not running never runs its body, so nothing may
// change its condition; after this many such rounds the run stops.
constexpr int kMaxIdleLoopRounds = 10000;

// One entry for each open loop, pushed and popped together with the entries of loops and loopcond.
struct LoopState {
    bool enteredIdle = false;  // its while line stood in a branch that was not running
    int idleRounds = 0;        // rounds in a row that ran no statement
};

// A line without a space is returned whole, because find then gives npos. A control word therefore
// needs a space, or the end of the line, behind it to be recognised.
std::string FirstWord(const std::string& line) { return LowerCase(line.substr(0, line.find(' '))); }

std::string Condition(const std::string& line, std::size_t keywordLength) {
    return Trim(line.size() > keywordLength ? line.substr(keywordLength) : "");
}

}  // namespace

// The list itself is kept, not a copy, so it must outlive the run. A null or empty list leaves the
// previous ExprSet in place.
void TEVAL::EvalExps(TStringList* list) {
    if (!list || list->Count() == 0) return;
    ExprSet = list;
    EvalExprSet(0);
}

// With raiseonactionerr set, a pending action error must be raised before Evaluate, which clears
// it. Without that setting an ordinary failure yields "", so a failed condition simply counts as
// not "1".
std::string TEVAL::EvalScriptExpression(const std::string& expression) {
    if (raiseonactionerr && !gf.ErrorInActionExecution.empty()) throw Exception(gf.ErrorInActionExecution);
    const bool ok = Evaluate(expression);
    if (!ok && raiseonactionerr) throw Exception("");
    return ok ? Value : "";
}

void TEVAL::EvalExprSet(int start) {
    if (!ExprSet || ExprSet->Count() == 0) return;
    try {
        gf.ErrorInActionExecution.clear();
        // A run that ended in an exception leaves its open loops behind, so the stacks are emptied
        // at the start as well as at the end.
        loops.Clear();
        loopcond.Clear();
        std::vector<LoopState> states;
        bool executing = true, taken = false, skipping = false, statementRan = false;
        const auto startSkip = [&] {
            // Lines are passed over until an endloop, which closes the loop. An "end" among them
            // is not seen, so the conditional state is reset here.
            skipping = true;
            executing = true;
            taken = false;
        };
        const auto popLoop = [&](int line) {
            // Also serves as the error exit for an endloop that has no while.
            if (loops.Count() == 0) throw Exception("endloop at line " + std::to_string(line) + " has no open loop");
            loops.Delete(loops.Count() - 1);
            loopcond.Delete(loopcond.Count() - 1);
            states.pop_back();
        };
        for (int line = start; line < ExprSet->Count(); ++line) {
            const std::string text = TrimLeft((*ExprSet)[line]);
            if (text.empty() || text.compare(0, 2, "//") == 0) continue;
            if (text[0] == '{') break;
            const std::string word = FirstWord(text);
            if (skipping) {
                if (word == "endloop") {
                    skipping = false;
                    popLoop(line);
                }
                continue;
            }
            if (word == "if") {
                // taken remembers that some branch of the block has run; executing says whether
                // the current one does.
                executing = taken = EvalScriptExpression(Condition(text, 2)) == "1";
            } else if (word == "elseif") {
                if (taken) {
                    executing = false;
                } else {
                    // After an untaken if, executing is false and flips to true, so the condition
                    // is tested; if it fails, executing is false again and the next elseif can
                    // flip it in turn. Once a branch was taken, later conditions are not evaluated
                    // at all.
                    executing = !executing;
                    if (executing) executing = taken = EvalScriptExpression(Condition(text, 6)) == "1";
                }
            } else if (word == "else") {
                executing = taken ? false : !executing;
                if (!taken) taken = executing;
            } else if (word == "end") {
                executing = true;
                taken = false;
            } else if (word == "while") {
                const std::string condition = Condition(text, 5);
                const bool holds = EvalScriptExpression(condition) == "1";
                loops.Add(std::to_string(line));
                loopcond.Add(condition);
                states.push_back(LoopState{!executing, 0});
                statementRan = false;
                // The loop is pushed even when its condition fails, because the endloop that ends
                // the skipping pops one.
                if (!holds) startSkip();
            } else if (word == "endloop") {
                if (loops.Count() == 0) popLoop(line);
                if (EvalScriptExpression(loopcond[loopcond.Count() - 1]) != "1") {
                    popLoop(line);
                    continue;
                }
                LoopState& state = states.back();
                // Only rounds in a row count: a single statement run in the body sets the counter
                // back to 0.
                state.idleRounds = statementRan ? 0 : state.idleRounds + 1;
                if (state.enteredIdle && state.idleRounds > kMaxIdleLoopRounds)
                    throw Exception("The loop of line " + loops[loops.Count() - 1] +
                                    " stands in a branch that is not running and repeats without end");
                statementRan = false;
                line = StrToInt(loops[loops.Count() - 1]);
            } else if (word == "break") {
                startSkip();
            } else if (executing) {
                statementRan = true;
                if (SetProgress) SetProgress("Evaluating Line " + std::to_string(line));
                const std::size_t assign = text.find(":=");
                // For "x := a + 1" the name is "x" and the expression " a + 1". A line without :=
                // is evaluated for its effects and its result is not stored.
                const std::string expression = assign == std::string::npos ? text : text.substr(assign + 2);
                const std::string result = EvalScriptExpression(expression);
                if (SetProgress) SetProgress("");
                if (result.compare(0, 7, "@error*") == 0) throw Exception(result);
                if (assign != std::string::npos) {
                    const std::string name = Trim(text.substr(0, assign));
                    // ExpressionType still holds the type left by the evaluation just made, so
                    // nothing may be evaluated between the two.
                    RegisterVar(name, ExpressionType, result);
                    // Secrecy follows the value: a variable assigned from a secret is masked from
                    // then on, and assigning a plain value lifts the mark. A name that is secret
                    // by its wording stays masked either way.
                    if (fLastSecret) fSecretVars.insert(LowerCase(name));
                    else fSecretVars.erase(LowerCase(name));
                }
            }
        }
        loops.Clear();
        loopcond.Clear();
    } catch (const Exception& e) {
        gf.DoDebug().Log(gf.Kvp_logstr + "\\uParse\\EvalExprSet - " + e.Message());
        throw Exception(e.Message());
    }
}

}  // namespace kv
