// tests/documents/WordPrintForm.h
//
// A Word print form as a user's project keeps it: its template written to the start path's
// Docs folder and stored through the structure store, with its `prints` row for the
// structure, so that a mail's "w__" item finds it.
//
//   WordPrintForm(session, "ordword", "ord", "Order ~ordno")  → prints "Order <the record's ordno>"
#pragma once
#include <filesystem>
#include <string>

#include "platform/office/DocxFixture.h"
#include "structstore/KvProviderSession.h"

namespace kv::test {

inline void WordPrintForm(StoreSession& s, const std::string& name, const std::string& tstruct,
                          const std::string& line) {
    std::filesystem::create_directories(s.dir.file("Docs"));
    WriteDocx(s.dir.file("Docs/" + name + ".docx"), Para(line));
    pugi::xml_document form;
    form.load_string(("<root name=\"" + name + "\" doctype=\"M\" filename=\"" + name +
                      ".docx\"><datasource/><props/></root>")
                         .c_str());
    s.store->SetPrintTemplate(name, "t" + tstruct, "M", form);
}

}  // namespace kv::test
