// src/platform/ui/Dialogs.h
//
// Message boxes in a program without a screen. Code that would show a message to a
// user calls ShowMessage; the text goes to the process's message sink, which writes
// it to standard error unless the program (or a test) installs another one.
//
//   engine ──ShowMessage(text)──▶ sink (default: stderr, one line per message)
//
// A request to end the program (after a message the user could not go on from) is
// recorded, never acted on at once: the program ends with a non-zero status when its
// current start-up step has returned, as no message loop runs here.
//
//   engine ──Terminate()──▶ TerminateRequested() ◀──read by the program's entry
//
// A question with the buttons Retry and Abort (a lost database connection) is never
// put to anyone: the retry policy answers it. Retry, after a short back-off that
// doubles with each question, for the first `retries` questions of one exchange;
// Abort after that, and at once once the program is asked to end.
//
//   engine ──AskRetryOrAbort(text, n)──▶ sink(text), wait backoff·2^(n-1) ──▶ Retry | Abort
//
// A yes/no confirmation is not put to anyone either: the answer policy gives the
// answer. The default answers No, so that nothing a question guards (dropping a
// column, with its data) happens unless the program chose to allow it.
//
//   engine ──AskYesNo(text)──▶ sink(text) ──policy(text)──▶ Yes | No
#pragma once
#include <chrono>
#include <functional>
#include <string>

namespace kv::ui {

using MessageSink = std::function<void(const std::string& text)>;

void ShowMessage(const std::string& text);

// Installs `sink` (an empty one restores the default) and gives back the one it replaces.
MessageSink SetMessageSink(MessageSink sink);

// ---- Retry-or-abort questions
enum class Answer { Retry, Abort };
struct RetryPolicy {
    int retries = 3;
    std::chrono::milliseconds firstBackoff{500};
};
// Installs `policy` for the whole process and gives back the one it replaces.
RetryPolicy SetRetryPolicy(RetryPolicy policy);
// `question` counts the questions of one exchange from 1.
Answer AskRetryOrAbort(const std::string& text, int question);

// ---- Yes/no confirmations
enum class Confirmation { Yes, No };
using YesNoPolicy = std::function<Confirmation(const std::string& question)>;
// Installs `policy` for the whole process (an empty one restores the default, No) and
// gives back the one it replaces.
YesNoPolicy SetYesNoPolicy(YesNoPolicy policy);
Confirmation AskYesNo(const std::string& question);

// ---- The request to end the program (safe from any thread)
void Terminate();
bool TerminateRequested();
void ClearTerminateRequest();

}  // namespace kv::ui
