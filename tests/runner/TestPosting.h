// tests/runner/TestPosting.h
//
// A stand-in for the action engine's upload job that a runner's workers call: it does
// what its plan says (counts, an error text, an error raised, a lost connection…), so a
// test can see what the job makes of each worker's end.
#pragma once
#include <atomic>
#include <stdexcept>
#include <string>

#include "platform/rtl/Exception.h"
#include "runner/uImportJob.h"

namespace kv::test {

// What the test posting does when a worker runs it.
struct PostingPlan {
    enum Kind { Counts, ErrorText, Raise, LoseConnection, RaiseNonKv, KeepValue, DecryptAndRaise } kind = Counts;
    bool markLoggerAsService = true;
    // KeepValue: each worker keeps the same no-duplicate value in the job's set; the
    // workers that find it kept by another are counted here.
    std::atomic<int>* refused = nullptr;
    // DecryptAndRaise: the worker's evaluator decrypts this, and the posting fails quoting the text.
    std::string cipher;
};

class TestPosting : public TScheduledUpload {
public:
    TestPosting(TDBManager& dbm, PostingPlan plan) : fDbm(dbm), fPlan(plan) {}
    std::string GetUserGroup(const std::string& uname) override { return "grp_" + uname; }
    void DoCSVImportJob() override {
        if (fPlan.markLoggerAsService) fDbm.gf->DoDebug().isservice = true;
        switch (fPlan.kind) {
            case PostingPlan::Counts: Counters = {1, 2, 3, 4, 5, 0}; break;
            case PostingPlan::ErrorText: errmsg = "@error*bad row in t1"; break;
            case PostingPlan::Raise: throw Exception("posting broke in thread " + Start_ThreadID);
            case PostingPlan::LoseConnection: throw Exception("FATAL: terminating connection due to administrator command");
            case PostingPlan::RaiseNonKv: throw std::runtime_error("unexpected");
            case PostingPlan::KeepValue:
                if (!JobUniqueValues) throw Exception("no set of kept values");
                if (!JobUniqueValues->Keep({{"t1/docno", "a-1", 0}}).empty()) ++*fPlan.refused;
                break;
            case PostingPlan::DecryptAndRaise: {
                TEVAL ev{TEvalServices{*fDbm.gf}};
                if (!ev.Evaluate("decryptstr({" + fPlan.cipher + "})")) throw Exception(ev.ErrorMsg);
                throw Exception("Duplicate entry '" + ev.Value + "' for key 'PRIMARY'");
            }
        }
    }

private:
    TDBManager& fDbm;
    PostingPlan fPlan;
};

}  // namespace kv::test
