/*
 * Checks the unattended answers to dialogs. Sink, policies and the terminate request are shared by
 * the whole process, so each test puts back what it changed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/ui/Dialogs.h"

namespace kv::ui {
namespace {

TEST(AskRetryOrAbort, RetriesWithAGrowingBackOffThenAbortsAndAbortsAtOnceWhenEnding) {
    std::vector<std::string> shown;
    // The sink refers to the local vector, so the old one must be restored before the test ends.
    MessageSink sink = SetMessageSink([&](const std::string& text) { shown.push_back(text); });
    RetryPolicy policy = SetRetryPolicy({2, std::chrono::milliseconds(40)});

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(AskRetryOrAbort("lost", 1), Answer::Retry);
    EXPECT_EQ(AskRetryOrAbort("lost", 2), Answer::Retry);
    // Only a lower bound is checked, because a sleep may last longer than asked.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(120));  // 40 + 80
    EXPECT_EQ(AskRetryOrAbort("lost", 3), Answer::Abort);
    Terminate();
    // Attempt 1 would normally be retried; the pending request overrides that.
    EXPECT_EQ(AskRetryOrAbort("lost", 1), Answer::Abort);
    ClearTerminateRequest();
    // The question is shown on every call, also when the answer is an immediate abort.
    EXPECT_EQ(shown.size(), 4u);

    SetRetryPolicy(policy);
    SetMessageSink(sink);
}

TEST(AskYesNo, AnswersNoUnlessThePolicySaysOtherwiseAndShowsTheQuestion) {
    std::vector<std::string> shown;
    MessageSink sink = SetMessageSink([&](const std::string& text) { shown.push_back(text); });
    EXPECT_EQ(AskYesNo("drop?"), Confirmation::No);
    SetYesNoPolicy(
        [](const std::string& question) { return question == "drop?" ? Confirmation::Yes : Confirmation::No; });
    EXPECT_EQ(AskYesNo("drop?"), Confirmation::Yes);
    EXPECT_EQ(AskYesNo("other?"), Confirmation::No);
    SetYesNoPolicy(nullptr);
    EXPECT_EQ(AskYesNo("drop?"), Confirmation::No);
    EXPECT_EQ(shown, (std::vector<std::string>{"drop?", "drop?", "other?", "drop?"}));
    SetMessageSink(sink);
}

}  // namespace
}  // namespace kv::ui
