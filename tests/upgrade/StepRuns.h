// tests/upgrade/StepRuns.h
//
// The upgrade tests' own helpers beside test::RunSteps of support/UpgradeSteps.h: one
// step's record, definition texts and a store on a fresh database with the test's reads.
//
//   TupdateMgr mgr(*store);
//   const TStepRecord record = test::RunStep(mgr, "createstructtables");
#pragma once
#include <string>
#include <vector>

#include "platform/rtl/Stream.h"
#include "session/uCompress.h"
#include "structstore/KvProviderSession.h"
#include "support/UpgradeSteps.h"
#include "upgrade/uUpdateMgr.h"

namespace kv::test {

inline TStepRecord RunStep(TupdateMgr& mgr, const std::string& key) { return RunSteps(mgr, {key}).at(0); }

inline std::string Joined(const std::vector<std::string>& list, const char* separator = "|") {
    std::string out;
    for (const std::string& s : list) out += (out.empty() ? "" : separator) + s;
    return out;
}

// A definition text in the compressed form the store keeps.
inline std::string Compressed(const std::string& text) {
    TStringStream plain(text, TTextEncoding::Utf8);
    return TCompress().CompressStream(plain)->DataString();
}

inline int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

inline std::string Fld(const std::string& name) {
    return "<" + name + " cat=\"field\"><a1>" + name + "</a1><a3>Character</a3><a4>20</a4><a5>0</a5></" + name + ">";
}

// A tstruct with the field `cust` in its header and `item` in a grid.
inline std::string Definition(const std::string& name, bool tracked) {
    return "<root name=\"" + name + "\" caption=\"X\"><" + name + " cat=\"tstruct\"><a1>" + name + "</a1><a2>X</a2>" +
           (tracked ? "<a6 track=\"t\" ausers=\"t\" aflds=\"t\"/>" : "") + "</" + name + ">" +
           "<dc1 cat=\"dc\"><a2>Head</a2><a3>1</a3><a5>" + name + "hdr</a5><a6>False</a6></dc1>" + Fld("cust") +
           "<dc2 cat=\"dc\"><a2>Items</a2><a3>2</a3><a5>" + name + "items</a5><a6>True</a6></dc2>" + Fld("item") +
           "</root>";
}

// A store on a fresh database of the real server, with the test's own reads.
class ServerStore : public StoreSession {
public:
    explicit ServerStore(Server server) : StoreSession(server) {}
    bool onPg() const { return kind == Server::PostgreSQL; }
    std::string Varchar() const { return onPg() ? "character varying" : "varchar"; }
    std::string Number() const { return onPg() ? "numeric" : "decimal"; }
    // Stores the definition of test::Definition under `name`.
    void Save(const std::string& name, bool tracked) const {
        pugi::xml_document doc;
        doc.load_string(Definition(name, tracked).c_str());
        store->SetStructure("tstructs", name, "X", doc, false);
    }
    // The rows, each its values joined by ",", joined by "|".
    std::string Rows(const std::string& sql) const {
        std::string out;
        for (const auto& row : onPg() ? pg->Rows(sql) : my->Rows(sql))
            out += (out.empty() ? "" : "|") + Joined(row, ",");
        return out;
    }
    // The table's columns in order, lower-cased, each with its type, and its width when it is a character type.
    std::string Columns(const std::string& table) const {
        const std::string sql =
            "select lower(column_name), data_type, character_maximum_length from information_schema.columns where "
            "lower(table_name) = '" + table + "'" + (onPg() ? "" : " and table_schema = database()") +
            " order by ordinal_position";
        std::string out;
        for (const auto& r : onPg() ? pg->Rows(sql) : my->Rows(sql))
            out += (out.empty() ? "" : ", ") + r[0] + " " + r[1] +
                   (r[1].find("char") == std::string::npos ? "" : "(" + r[2] + ")");
        return out;
    }
};

}  // namespace kv::test
