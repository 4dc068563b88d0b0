/*
 * Saves a result to a temporary folder, loads it back and compares columns and rows, then checks
 * that data which cannot be stored, and files which cannot be read, raise Error. Both tests also
 * look for the target name with .part appended, which must not remain after a save, whether it
 * succeeded or threw.
 */
#include "platform/db/ResultFile.h"

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace kv::db {
namespace {

TEST(ResultFile, ASavedResultLoadsBackWithItsTypesNullsAndBytes) {
    test::TempDir dir;
    Result saved;
    saved.columns = {{"name", ColumnType::Text, 20}, {"image", ColumnType::Binary, 0}, {"qty", ColumnType::Decimal, 0}};
    // The binary cell gets an explicit length of 3 because its first byte is zero; built from the
    // bare literal, the string would be empty.
    saved.rows = {{"sales, \"north\"", std::string("\0\xff\x01", 3), "12.50"}, {std::nullopt, std::nullopt, "0"}};
    SaveResultFile(saved, dir.file("t.LDS"));
    EXPECT_FALSE(dir.exists("t.LDS.part"));

    const Result loaded = LoadResultFile(dir.file("t.LDS"));
    ASSERT_EQ(loaded.ColumnCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(loaded.columns[i].name, saved.columns[i].name);
        EXPECT_EQ(loaded.columns[i].type, saved.columns[i].type);
        EXPECT_EQ(loaded.columns[i].size, saved.columns[i].size);
    }
    EXPECT_EQ(loaded.rows, saved.rows);
}

TEST(ResultFile, WhatCannotBeSavedOrLoadedRaisesAndLeavesNoFile) {
    test::TempDir dir;
    Result notUtf8;
    notUtf8.columns = {{"name", ColumnType::Text, 0}};
    // The byte E9 opens a longer UTF-8 sequence that never continues, so this Text cell is not
    // valid UTF-8.
    notUtf8.rows = {{std::string("caf\xe9")}};
    EXPECT_THROW(SaveResultFile(notUtf8, dir.file("bad.LDS")), Error);
    EXPECT_FALSE(dir.exists("bad.LDS"));
    EXPECT_FALSE(dir.exists("bad.LDS.part"));

    const struct {
        const char* name;
        const char* text;
    } files[] = {
        {"not json", "<root/>"},
        {"another format", R"({"format": "other", "columns": [], "rows": []})"},
        {"short row", R"({"format": "kv-dataset", "columns": [{"name": "a", "type": "text"}], "rows": [[]]})"},
        {"unknown type", R"({"format": "kv-dataset", "columns": [{"name": "a", "type": "blob"}], "rows": []})"},
    };
    // The last three texts are well-formed JSON and are refused for their content: "short row" has
    // no cell for its one column.
    for (const auto& f : files) {
        dir.write("f.LDS", f.text);
        EXPECT_THROW(LoadResultFile(dir.file("f.LDS")), Error) << f.name;
    }
    EXPECT_THROW(LoadResultFile(dir.file("missing.LDS")), Error);
}

}  // namespace
}  // namespace kv::db
