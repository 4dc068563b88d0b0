// Lists of values of select fields and their cache files. An interactive session
// keeps each list in "Structures/<application>/<structure>_<field>.cds" under its
// start folder and reads it from there on the next load; a service always builds
// the list from the definition and writes no file.
//
// The file is a small JSON document that says what it is:
//   {"format": "kv-list-of-values", "version": 1,
//    "structure": "sorder", "field": "status", "values": ["Open", "Closed"]}
// A file that does not read as such is rebuilt from the definition.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/rtl/Exception.h"
#include "platform/rtl/TextFile.h"
#include "transaction/uStructDef.h"
#include "transaction/uStructDef_xml.h"

namespace kv {

namespace {

constexpr const char* kFormat = "kv-list-of-values";
constexpr int kVersion = 1;

bool ReadListOfValues(const std::string& path, TStringList& values) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const nlohmann::json doc = nlohmann::json::parse(text.str(), nullptr, false);
    if (!doc.is_object() || doc.value("format", "") != kFormat || doc.value("version", 0) != kVersion ||
        !doc.contains("values") || !doc["values"].is_array())
        return false;
    TStringList read;
    for (const auto& v : doc["values"]) {
        if (!v.is_string()) return false;
        read.Add(v.get<std::string>());
    }
    values = read;
    return true;
}

void WriteListOfValues(const std::string& path, const std::string& structure, const std::string& field,
                       const TStringList& values) {
    nlohmann::json doc = {{"format", kFormat}, {"version", kVersion}, {"structure", structure}, {"field", field}};
    doc["values"] = values.Items();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    WriteFileAtomically(path, doc.dump(1) + "\n");
}

}  // namespace

std::string TStructDef::ListOfValuesCacheFile(const TFld& f) const {
    return (std::filesystem::path(gf.StartPath) / "Structures" / gf.AppName / (Transid + "_" + f.FieldName + ".cds"))
        .string();
}

void TStructDef::LoadListOfValues(TFld& f, pugi::xml_node a25) {
    stype = "l";
    // The on-demand loader leaves the values to the client that asked for the field.
    if (!fQuick) ReadListValues(f, a25);
    f.searchcol = 0;
    f.FromList = true;
    f.Autoselect = structdef::IsTrue(a25.parent(), "a23");
}

void TStructDef::ReadListValues(TFld& f, pugi::xml_node a25) {
    const std::string cache = ListOfValuesCacheFile(f);
    const bool cached = !gf.IsService && std::filesystem::exists(cache) && ReadListOfValues(cache, f.ListValues);
    if (cached) return;
    f.ListValues.Clear();
    for (pugi::xml_node value : a25.children())
        if (value.type() == pugi::node_element) f.ListValues.Add(value.text().get());
    if (!gf.IsService) WriteListOfValues(cache, Transid, f.FieldName, f.ListValues);
}

}  // namespace kv
