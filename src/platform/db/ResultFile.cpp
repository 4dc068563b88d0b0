/*
 * Turns a query result into one JSON document on disk and rebuilds it from there. Saving builds
 * the whole text in memory before it touches the disk, then goes through a ".part" file that is
 * renamed over the target. Loading rebuilds the columns first and reads the rows against them,
 * since a column's type decides whether a value is decoded from Base64. Both directions share one
 * table of type names.
 */
#include "platform/db/ResultFile.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "platform/rtl/Base64.h"

namespace kv::db {

namespace {

using nlohmann::json;

constexpr const char* kFormat = "kv-dataset";

// These names are stored in saved files, so changing one makes files that hold the old name fail
// in TypeOf.
const std::pair<ColumnType, const char*> kTypeNames[] = {
    {ColumnType::Text, "text"},         {ColumnType::LongText, "longtext"}, {ColumnType::Integer, "integer"},
    {ColumnType::Float, "float"},       {ColumnType::Decimal, "decimal"},   {ColumnType::Date, "date"},
    {ColumnType::Time, "time"},         {ColumnType::DateTime, "datetime"}, {ColumnType::Boolean, "boolean"},
    {ColumnType::Binary, "binary"},     {ColumnType::Other, "other"},
};

const char* TypeName(ColumnType type) {
    for (const auto& [value, name] : kTypeNames)
        if (value == type) return name;
    // A type without an entry in the table is saved as "other" and so loads as ColumnType::Other.
    return "other";
}

ColumnType TypeOf(const std::string& name) {
    for (const auto& [value, text] : kTypeNames)
        if (name == text) return value;
    throw Error("Unknown column type \"" + name + "\" in a saved dataset");
}

}  // namespace

void SaveResultFile(const Result& result, const std::string& path) {
    json columns = json::array();
    for (const auto& c : result.columns) columns.push_back({{"name", c.name}, {"type", TypeName(c.type)}, {"size", c.size}});
    json rows = json::array();
    for (const auto& row : result.rows) {
        json values = json::array();
        for (std::size_t i = 0; i < row.size(); ++i) {
            // Null and empty text stay apart: the row "t", null, "" is written as ["t", null, ""].
            if (!row[i]) values.push_back(nullptr);
            else if (result.columns.at(i).type == ColumnType::Binary) values.push_back(Base64Encode(*row[i]));
            else values.push_back(*row[i]);
        }
        rows.push_back(std::move(values));
    }
    const json document = {{"format", kFormat}, {"version", 1}, {"columns", columns}, {"rows", rows}};
    std::string text;
    try {
        text = document.dump(1, ' ', false, json::error_handler_t::strict);
    } catch (const json::exception&) {
        // A text value that is not UTF-8 would not load back as the value the server gave.
        throw Error("Cannot write the file " + path + ": a value is not UTF-8 text");
    }

    const std::string part = path + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << text;
        // Closing here flushes the buffer, so an error that shows only then, as on a full disk,
        // still reaches the test below; the destructor would swallow it.
        out.close();
        if (!out) throw Error("Cannot write the file " + path);
    }
    std::error_code ec;
    std::filesystem::rename(part, path, ec);
    if (ec) {
        // With an error code the cleanup cannot throw, so the caller gets the Error below.
        std::filesystem::remove(part, ec);
        throw Error("Cannot write the file " + path);
    }
}

Result LoadResultFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error("Cannot open the file " + path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        const json document = json::parse(text);
        if (document.value("format", "") != kFormat) throw Error(path + " is not a saved dataset");
        Result result;
        for (const auto& c : document.at("columns"))
            result.columns.push_back({c.at("name").get<std::string>(), TypeOf(c.at("type").get<std::string>()),
                                      c.value("size", 0)});
        for (const auto& values : document.at("rows")) {
            // Checked before the loop uses i on the columns: three values against two columns
            // would read past their end.
            if (values.size() != result.columns.size()) throw Error(path + " has a row of the wrong width");
            std::vector<std::optional<std::string>> row;
            for (std::size_t i = 0; i < values.size(); ++i) {
                if (values[i].is_null()) row.emplace_back();
                else if (result.columns[i].type == ColumnType::Binary)
                    row.emplace_back(Base64Decode(values[i].get<std::string>()));
                else row.emplace_back(values[i].get<std::string>());
            }
            result.rows.push_back(std::move(row));
        }
        return result;
    } catch (const json::exception& e) {
        // Parse faults, absent keys and values of the wrong JSON type all end here, so callers
        // need not know the JSON library's exceptions.
        throw Error(path + " is not a saved dataset: " + e.what());
    }
}

}  // namespace kv::db
