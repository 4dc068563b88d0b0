// src/platform/office/WordDocument.h
//
// This machine has no word processor to drive, so an empty word-processing document
// is written directly: the three parts that make a valid .docx package, zipped.
//
//   WriteEmptyWordDocument(path) ──[Content_Types].xml, _rels/.rels, word/document.xml──▶ zip at path
//                                └──▶ Exception naming the file; nothing left behind
#pragma once
#include <string>

namespace kv::office {

// Writes a document of one empty paragraph to `path`, replacing a file of that name.
void WriteEmptyWordDocument(const std::string& path);

}  // namespace kv::office
