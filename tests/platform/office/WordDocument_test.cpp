#include "platform/office/WordDocument.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <map>
#include <pugixml.hpp>

#include "platform/rtl/Exception.h"
#include "support/TempDir.h"

namespace kv::office {
namespace {

// Every entry of the archive by name, as a reader of the package sees it.
std::map<std::string, std::string> Entries(const std::string& path) {
    std::map<std::string, std::string> entries;
    int code = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!zip) return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st);
        std::string bytes(st.size, '\0');
        zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
        zip_fread(file, bytes.data(), st.size);
        zip_fclose(file);
        entries[st.name] = bytes;
    }
    zip_discard(zip);
    return entries;
}

TEST(WordDocument, AnEmptyDocumentIsAPackageWithOneEmptyParagraph) {
    test::TempDir dir;
    const std::string path = dir.file("letter.docx");
    WriteEmptyWordDocument(path);
    const auto entries = Entries(path);
    ASSERT_EQ(entries.size(), 3u);

    pugi::xml_document types, relations, document;
    ASSERT_TRUE(types.load_string(entries.at("[Content_Types].xml").c_str()));
    ASSERT_TRUE(relations.load_string(entries.at("_rels/.rels").c_str()));
    ASSERT_TRUE(document.load_string(entries.at("word/document.xml").c_str()));
    EXPECT_STREQ(types.select_node("/Types/Override[@PartName='/word/document.xml']")
                     .node()
                     .attribute("ContentType")
                     .value(),
                 "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml");
    EXPECT_STREQ(relations.child("Relationships").child("Relationship").attribute("Target").value(),
                 "word/document.xml");
    const pugi::xml_node body = document.child("w:document").child("w:body");
    EXPECT_TRUE(body.child("w:p"));
    EXPECT_TRUE(body.child("w:p").first_child().empty());
}

TEST(WordDocument, AFolderThatDoesNotExistRaisesAndLeavesNothing) {
    test::TempDir dir;
    EXPECT_THROW(WriteEmptyWordDocument(dir.file("missing/letter.docx")), Exception);
    EXPECT_FALSE(dir.exists("missing"));
}

}  // namespace
}  // namespace kv::office
