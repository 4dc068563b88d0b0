// tests/actions/ActionSession.h
//
// An action engine object on its own session of a fresh PostgreSQL project, and a way to
// run one action element on it:
//
//   ActionSession s;  s.RunAction("<act localnum=\"1\"><s op=\"5\" task=\"new\"/></act>") → ""
#pragma once
#include <memory>
#include <string>

#include <pugixml.hpp>

#include "actions/uDoCoreAction.h"
#include "platform/rtl/Exception.h"
#include "runner/RunnerProject.h"
#include "session/uDBManager.h"

namespace kv::test {

// Runs the action `xml` (kept in `doc`) on `a`; its result, or "raised: " and the error's text.
inline std::string RunActionOn(TDoCoreAction& a, pugi::xml_document& doc, const std::string& xml) {
    doc.reset();
    if (!doc.load_string(xml.c_str())) return "bad xml: " + xml;
    a.root = doc.document_element();
    std::string result;
    try {
        a.Execute(result);
    } catch (const Exception& e) {
        return "raised: " + e.Message();
    }
    return result;
}

class ActionSession {
public:
    ActionSession() {
        dbm.gf->IsService = true;
        dbm.ConnectToDatabase("proj");
        store = std::make_unique<TKvProvider>(&dbm);
        a = std::make_unique<TDoCoreAction>(*store);
    }

    std::string RunAction(const std::string& xml) { return RunActionOn(*a, doc, xml); }

    std::unique_ptr<TOmbrinEVAL> NewParser() {
        return std::make_unique<TOmbrinEVAL>(TEvalServices{*dbm.gf, &dbm, store.get()});
    }

    RunnerProject p;
    ScopedCurrentDir cwd{p.dir.path()};
    TDBManager dbm;
    std::unique_ptr<TKvProvider> store;
    std::unique_ptr<TDoCoreAction> a;
    pugi::xml_document doc;
};

}  // namespace kv::test
