// tests/engine/DbCallFixtures.h
//
// Transaction engines over the small structures of GenMapFixtures.h, with the higher
// subsystems they call replaced by recorders: the import engine of SQL posts (which
// also lets a script record that it ran, and when) and the action engine of event
// actions. Plus the script action elements of a definition and trace-order checks.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/uDbCall.h"
#include "platform/rtl/Exception.h"
#include "structstore/StoreFixtures.h"
#include "validation/GenMapFixtures.h"

namespace kv::test {

// One SQL post as the import engine received it.
struct PostCall {
    std::string Target, SQLText, SQLName;
    TRecordId PrimaryId = 0;
    TValidate* MainValidate = nullptr;
    bool breakonerror = false;
};

class RecordingSqlPost : public TDbCallSqlPost {
public:
    RecordingSqlPost(std::vector<PostCall>& calls, const std::string& failure) : fCalls(calls), fFailure(failure) {}
    void ReadFromSqlResult(const std::string& SQLText, const std::string& Target, const std::string&,
                           const std::string&, const std::string&) override {
        fCalls.push_back({Target, SQLText, SQLName, PrimaryId, MainValidate, breakonerror});
        if (!fFailure.empty()) throw Exception(fFailure);
    }

private:
    std::vector<PostCall>& fCalls;
    std::string fFailure;
};

// An action engine that runs nothing: it records the action nodes and answers from a
// table ("raise" raises).
class RecordingAction : public TDbCallAction {
public:
    std::string Execute() override {
        ran.push_back(root.name());
        const auto answer = answers.find(root.name());
        if (answer == answers.end()) return "";
        if (answer->second == "raise") throw Exception("the action failed");
        return answer->second;
    }
    void SetParser(TOmbrinEVAL* tp) override { parser = tp; }
    void ReSetParser() override { ++resets; }

    std::vector<std::string> ran;
    std::map<std::string, std::string> answers;
    TOmbrinEVAL* parser = nullptr;
    int resets = 0;
};

// An event action element whose first step runs the script `lines`.
inline std::string ScriptAction(const std::string& name, const std::string& apply,
                                const std::vector<std::string>& lines, const std::string& stepAttributes =
                                                                           "op=\"5\" task=\"Scripts\"",
                                const std::string& actionAttributes = "") {
    std::string xml = "<" + name + " apply=\"" + apply + "\" " + actionAttributes + "><step " + stepAttributes +
                      "><x><lines>";
    for (const std::string& line : lines) xml += "<l>" + line + "</l>";
    return xml + "</lines></x></step></" + name + ">";
}

// A script line that records, through an SQL post into `target`, that it ran.
inline std::string Mark(const std::string& target) {
    return "m := sqlpost({select 1}, {" + target + "}, {}, {}, {})";
}

class EngineProject : public GenMapStore {
public:
    explicit EngineProject(Server server = Server::PostgreSQL) : GenMapStore(server) {}

    std::unique_ptr<TDbCall> Engine(const std::string& transid) {
        auto e = std::make_unique<TDbCall>();
        e->kvprovider = store.get();
        e->Dbm = dbm.get();
        e->CreateSqlPost = [this](TKvProvider&) { return std::make_unique<RecordingSqlPost>(posts, postFailure); };
        e->Settransid(transid);
        return e;
    }
    std::vector<std::string> Targets() const {
        std::vector<std::string> targets;
        for (const PostCall& c : posts) targets.push_back(c.Target);
        return targets;
    }
    // A record of `transid` saved through an engine: number `no` and one line whose quantity
    // is the number's digits, so that no two records' computed amounts repeat.
    TRecordId SavedRecord(const std::string& transid, const std::string& no) {
        auto e = Engine(transid);
        e->SubmitValue(transid + "no", no, "", 0, 0, 0);
        e->SubmitValue(transid + "qty", no.substr(1), "", 0, 0, 0);
        Begin();
        EXPECT_EQ(e->ValidateAndSave(), "");
        Commit();
        return e->LastSavedId;
    }
    // The standard columns a stored record is loaded with.
    void Loadable(const std::string& table) {
        Exec("alter table " + table + " add sourceid numeric(16), add cancel varchar(1), add cancelremarks varchar(100)");
    }
    void Begin() { dbm->StartTransaction("proj"); }
    void Commit() { dbm->Commit("proj"); }
    void RollBack() { dbm->RollBack("proj"); }
    int Count(const std::string& table) const { return std::stoi(Scalar("select count(*) from " + table)); }
    // Positions in the trace of the first lines that begin with each of `starts`, in
    // order; -1 for one not found after the one before it.
    std::vector<int> TraceOrder(const std::vector<std::string>& starts) const {
        TStringList trace;
        trace.SetText(Trace());
        std::vector<int> at;
        int i = 0;
        for (const std::string& start : starts) {
            while (i < trace.Count() && trace[i].rfind(start, 0) != 0) ++i;
            at.push_back(i < trace.Count() ? i++ : -1);
        }
        return at;
    }

    std::vector<PostCall> posts;
    std::string postFailure;
};

}  // namespace kv::test
