// tests/reports/ReportDefinitionFixture.h
//
// A report object on a fresh PostgreSQL session with its working state shown, and
// small builders of report definition documents: an iview part with the given codes,
// columns, and the other parts as written.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <pugixml.hpp>
#include <string>

#include "platform/rtl/Exception.h"
#include "reports/uOmbrinQuery.h"
#include "structstore/KvProviderSession.h"
#include "structstore/StoreFixtures.h"

namespace kv::test {

class DefinitionProbe : public TOmbrinQuery {
public:
    using TOmbrinQuery::AbsCheck;
    using TOmbrinQuery::ApplyButtonAccess;
    using TOmbrinQuery::bPerfData;
    using TOmbrinQuery::ColData;
    using TOmbrinQuery::ExtractColonNames;
    using TOmbrinQuery::fQueryCaption;
    using TOmbrinQuery::GTotal;
    using TOmbrinQuery::hnode;
    using TOmbrinQuery::QueryChanges_sql;
    using TOmbrinQuery::sDef;
    using TOmbrinQuery::SetColumnsQueryIndex;
    using TOmbrinQuery::TOmbrinQuery;
    using TOmbrinQuery::TotCols;
    using TOmbrinQuery::ViewList;
};

// "<name cat=…><a1>q1</a1><a2>name</a2><a4>type</a4>codes</name>"
inline std::string Column(const std::string& name, const std::string& type, const std::string& codes = "",
                          const std::string& cat = "querycol") {
    return "<" + name + " cat=\"" + cat + "\"><a1>q1</a1><a2>" + name + "</a2><a4>" + type + "</a4>" + codes + "</" +
           name + ">";
}

// "<name cat="sql"><a1>name</a1><a2>sql</a2><a4>type</a4>extra</name>"
inline std::string Sql(const std::string& name, const std::string& type, const std::string& sql,
                       const std::string& extra = "") {
    return "<" + name + " cat=\"sql\"><a1>" + name + "</a1><a2>" + sql + "</a2><a4>" + type + "</a4>" + extra + "</" +
           name + ">";
}

// The message of what `step` raises, or "" when it raises nothing.
inline std::string Raised(const std::function<void()>& step) {
    try {
        step();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "";
}

// A definition whose iview part "sales" holds `codes`, followed by `parts`.
inline std::string Definition(const std::string& codes, const std::string& parts = "") {
    return "<root><sales cat=\"iview\"><a0>sales</a0>" + codes + "</sales>" + parts + "</root>";
}

inline std::unique_ptr<pugi::xml_document> Parse(const std::string& text) {
    auto doc = std::make_unique<pugi::xml_document>();
    EXPECT_TRUE(doc->load_string(text.c_str())) << text;
    return doc;
}

class ReportDefinition : public ::testing::Test, public StoreSession {
protected:
    ReportDefinition() : StoreSession(Server::PostgreSQL) {
        gf().AppName = "shop";
        gf().VelmarPath = dir.path() + "/velmar/";
        q = NewReport();
    }

    std::unique_ptr<DefinitionProbe> NewReport() {
        auto report = std::make_unique<DefinitionProbe>(store.get());
        report->dbm = dbm.get();
        return report;
    }
    TGeneralFunctions& gf() { return *dbm->gf; }

    void StoreReport(const std::string& name, const std::string& caption, const std::string& text) {
        store->SetStructure("iviews", name, caption, *Parse(text), false);
    }
    // Opens the definition handed over as the caller's document.
    void OpenGiven(const std::string& text, const std::string& name = "sales") {
        q->xml = Parse(text);
        q->Open(name, "Sales");
    }
    void WriteFile(const std::string& path, const std::string& content) const {
        std::filesystem::create_directories(std::filesystem::path(dir.file(path)).parent_path());
        dir.write(path, content);
    }

    std::unique_ptr<DefinitionProbe> q;
};

}  // namespace kv::test
