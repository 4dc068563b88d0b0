// Documents in the old binary Word format, or in rich text saved under a Word name,
// through the office suite: such a file is converted to .docx once per owner of the
// converted copies (while it stays unchanged) and read from the copy; a document read
// from it is written back in the binary format when it is saved under a ".doc" name.
//
//   file.doc ──IsConvertedWordFile──▶ ConvertedCopies(docx) ──LoadDocument──▶ DocState{binary, path = file.doc}
//   DocState{binary} ──SaveDocument──▶ private .docx ──ConvertWithOffice(doc)──▶ "<file>.~partial" ──rename──▶ file
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/office/ConvertedCopies.h"
#include "platform/office/OfficeConvert.h"
#include "platform/office/WordState.h"
#include "platform/rtl/Text.h"

namespace kv::word {

namespace fs = std::filesystem;

namespace {

const char kCompoundMagic[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
// Rich text that older projects saved under a ".doc" name; the office suite reads it.
const char kRichTextMagic[] = "{\\rtf";

std::string FileStart(const std::string& file, std::size_t n) {
    std::ifstream in(file, std::ios::binary);
    std::string head(n, '\0');
    in.read(head.data(), static_cast<std::streamsize>(n));
    head.resize(static_cast<std::size_t>(in.gcount()));
    return head;
}

// The compound file's directory names its streams in UTF-16; a Word document has one
// called "WordDocument". Without it the office suite would take the bytes for plain
// text and answer a document of garbage rather than an error.
bool NamesWordStream(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string name;
    for (char c : std::string("WordDocument")) name += std::string{c, '\0'};
    return bytes.find(name) != std::string::npos;
}

std::string DocxBeside(const office::PrivateFolder& work, const std::string& file) {
    return work.Path() + "/" + fs::path(file).stem().string() + ".docx";
}

}  // namespace

bool IsBinaryWordFile(const std::string& file) { return FileStart(file, 8) == std::string(kCompoundMagic, 8); }

bool IsConvertedWordFile(const std::string& file) {
    return IsBinaryWordFile(file) || FileStart(file, sizeof kRichTextMagic - 1) == kRichTextMagic;
}

std::shared_ptr<DocState> LoadBinaryDocument(const std::string& file, office::ConvertedCopies& copies,
                                             const print::CommandRunner& run) {
    const bool binary = IsBinaryWordFile(file);
    if (binary && !NamesWordStream(file))
        throw EWordError("The document " + file + " is a compound file without a Word document in it");
    std::string docx;
    try {
        docx = copies.Converted(file, "docx", run);
    } catch (const Exception& e) {
        throw EWordError("The document " + file + (binary ? " in the old binary Word format" : " in rich text") +
                         " cannot be read: " + e.Message());
    }
    std::shared_ptr<DocState> doc = LoadDocument(docx);
    doc->path = file;
    doc->binary = true;
    return doc;
}

void SaveDocumentAs(DocState& doc, const std::string& file, const print::CommandRunner& run) {
    if (!doc.binary || LowerCase(fs::path(file).extension().string()) != ".doc") {
        SaveDocument(doc, file);
        return;
    }
    const office::PrivateFolder work;
    const std::string docx = DocxBeside(work, file);
    SaveDocument(doc, docx);
    const std::string partial = file + ".~partial";
    std::error_code ec;
    try {
        office::ConvertWithOffice(docx, "doc", partial, run);
    } catch (const Exception& e) {
        fs::remove(partial, ec);
        throw EWordError("The document cannot be saved as " + file + " in the old binary Word format: " + e.Message());
    }
    fs::rename(partial, file, ec);
    if (ec) {
        const std::string reason = ec.message();
        fs::remove(partial, ec);
        throw EWordError("The document cannot be saved as " + file + " (" + reason + ")");
    }
}

}  // namespace kv::word
