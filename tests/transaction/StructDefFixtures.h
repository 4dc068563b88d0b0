// tests/transaction/StructDefFixtures.h
//
// Definition documents of tests/fixtures/structdef and a session to load them in.
#pragma once
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "session/uGeneralFunctions.h"
#include "transaction/uStructDef.h"

namespace kv::test {

inline std::unique_ptr<pugi::xml_document> StructFixture(const std::string& name) {
    auto doc = std::make_unique<pugi::xml_document>();
    const std::string path = std::string(KV_SOURCE_DIR) + "/tests/fixtures/structdef/" + name + ".xml";
    const pugi::xml_parse_result parsed = doc->load_file(path.c_str());
    EXPECT_TRUE(parsed) << path << ": " << parsed.description();
    return doc;
}

// A service session by default, as the import runner's are: no cache files are written.
struct StructSessionFixture {
    TGeneralFunctions gf;
    TStructSession session{gf, {}};
    StructSessionFixture() { gf.IsService = true; }

    std::unique_ptr<TStructDef> Load(const pugi::xml_document& doc, const std::string& name = "") {
        return std::make_unique<TStructDef>(session, name, "", "", &doc);
    }
    std::unique_ptr<TStructDef> Load(const std::string& fixture) { return Load(*StructFixture(fixture)); }
};

}  // namespace kv::test
