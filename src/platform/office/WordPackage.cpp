// Reading and writing .docx files: a zip of parts. word/document.xml becomes the body
// tree; every other part is kept as read and written back unchanged, so styles,
// numbering, images and headers survive a fill (only a new document made from a
// template states that it is a document).
//
//   file ──libzip──▶ parts ──document.xml──▶ rootOpen + body + sectPr     (LoadDocument)
//   body ──WriteBlocks──▶ document.xml ──libzip──▶ "<file>.~partial" ──rename──▶ file (SaveDocument)
#include <zip.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/office/WordState.h"
#include "platform/print/Fonts.h"

namespace kv::word {

namespace fs = std::filesystem;

namespace {

const char* const kDocumentPart = "word/document.xml";

// zip_open has no archive handle to ask when it fails, only an int code, so the code is turned
// into an error object here. The text belongs to that object and is copied into a string before
// zip_error_fini releases it.
std::string ZipReason(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    return reason;
}

// Copies the archive's entries into memory in their stored order, which is also the order
// SaveDocument writes them in. One unreadable entry fails the whole load, so a document is never
// opened with parts missing.
Package ReadParts(const std::string& file) {
    std::error_code ec;
    // The error_code overload keeps a file system failure from throwing its own exception type; it
    // counts as "not there" and comes out as an EWordError.
    if (!fs::is_regular_file(file, ec)) throw EWordError("The document " + file + " does not exist");
    int code = 0;
    zip_t* zip = zip_open(file.c_str(), ZIP_RDONLY, &code);
    if (!zip) throw EWordError("The document " + file + " is no .docx document (" + ZipReason(code) + ")");
    Package package;
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(zip, static_cast<zip_uint64_t>(i), 0);
        zip_file_t* f = name ? zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0) : nullptr;
        if (!f) {
            zip_discard(zip);
            throw EWordError("The document " + file + " is damaged: a part cannot be read");
        }
        std::string content;
        char buffer[65536];
        // Declared outside the loop because the loop ends both at the end of the entry (0) and on
        // a read error (negative), and the two are told apart afterwards.
        zip_int64_t got;
        while ((got = zip_fread(f, buffer, sizeof buffer)) > 0) content.append(buffer, static_cast<std::size_t>(got));
        zip_fclose(f);
        if (got < 0) {
            zip_discard(zip);
            throw EWordError("The document " + file + " is damaged: the part " + name + " cannot be read");
        }
        package.parts.emplace_back(name, std::move(content));
    }
    // The archive was opened read-only and has nothing to write back, so it is discarded rather
    // than closed. The package holds its own copies and outlives it.
    zip_discard(zip);
    return package;
}

// Fills rootOpen, body and sectPr from the main part. The parsed document is local, so what the
// tree keeps has to be strings of its own.
void TakeDocumentXml(DocState& doc, const std::string& xml, const std::string& file) {
    pugi::xml_document d;
    // By default pugixml drops text that is only white space. The extra flag keeps it where it is
    // an element's sole child, so a run holding a single space keeps it, while indentation between
    // elements is still dropped.
    if (!d.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata_single))
        throw EWordError("The document " + file + " is damaged: its main part is no XML");
    pugi::xml_node root = d.document_element();
    pugi::xml_node body = ChildNamed(root, "body");
    if (LocalName(root) != "document" || !body) throw EWordError("The document " + file + " has no body");
    // The start tag carries the namespace declarations. Elements kept raw use those prefixes, so
    // the same tag must open the part again on saving.
    doc.rootOpen = StartTag(root);
    doc.body = ReadBlocks(body);
    if (pugi::xml_node s = ChildNamed(body, "sectPr")) doc.sectPr = RawXml(s);
}

// Name and content of each part a new document starts with. The main part is declared in the
// content types and relationships but has no entry, because SaveDocument builds it from the tree
// and adds it.
const char* const kBlankParts[][2] = {
    {"[Content_Types].xml",
     "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
     "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
     "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
     "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
     "<Override PartName=\"/word/document.xml\" "
     "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
     "<Override PartName=\"/word/styles.xml\" "
     "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
     "<Override PartName=\"/word/settings.xml\" "
     "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml\"/>"
     "</Types>"},
    {"_rels/.rels",
     "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
     "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
     "<Relationship Id=\"rId1\" "
     "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
     "Target=\"word/document.xml\"/></Relationships>"},
    {"word/_rels/document.xml.rels",
     "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
     "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
     "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
     "Target=\"styles.xml\"/>"
     "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings\" "
     "Target=\"settings.xml\"/></Relationships>"},
    {"word/styles.xml",
     "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
     "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
     "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Times New Roman\" w:hAnsi=\"Times New Roman\"/>"
     "<w:sz w:val=\"24\"/></w:rPr></w:rPrDefault></w:docDefaults>"
     "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>"
     "</w:styles>"},
    {"word/settings.xml",
     "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
     "<w:settings xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"/>"},
};

// Has the same shape as a root tag taken from a file: it ends in '>', which ElementName and
// NewFooterPart count on. The r prefix is declared already, so a footer reference can be added
// later without touching it.
const char* const kBlankRoot =
    "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";
// Letter paper with margins of one inch, in twips.
const char* const kBlankSection =
    "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/>"
    "<w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" w:footer=\"720\" "
    "w:gutter=\"0\"/></w:sectPr>";

// Lays the stated properties over `base`; what rPr does not mention keeps the inherited value.
// Calls can therefore be chained from the general to the specific, as ReadDefaults does.
RunFont ReadRunFont(pugi::xml_node rPr, RunFont base) {
    if (!rPr) return base;
    if (pugi::xml_node f = ChildNamed(rPr, "rFonts")) {
        // The first of the two attributes that is present wins, so w:hAnsi counts only when
        // w:ascii is missing.
        for (const char* a : {"w:ascii", "w:hAnsi"})
            if (f.attribute(a)) {
                base.name = f.attribute(a).value();
                break;
            }
    }
    // Sizes are in half points: a w:val of 24 means 12 points.
    if (pugi::xml_node s = ChildNamed(rPr, "sz")) base.halfPoints = s.attribute("w:val").as_int(base.halfPoints);
    // A bare <w:b/> has no w:val and reads as "1", so it switches bold on; w:val="0" switches off
    // a bold inherited from `base`. Italic works the same way.
    if (pugi::xml_node b = ChildNamed(rPr, "b")) base.bold = std::string(b.attribute("w:val").as_string("1")) != "0";
    if (pugi::xml_node i = ChildNamed(rPr, "i")) base.italic = std::string(i.attribute("w:val").as_string("1")) != "0";
    return base;
}

}  // namespace

// The pointer leads into the package's own storage. A later Set may replace that string or move
// it, so callers build the new content as a copy before they call Set.
const std::string* Package::Find(const std::string& name) const {
    for (const auto& [n, content] : parts)
        if (n == name) return &content;
    return nullptr;
}

// An existing part is replaced where it stands, so the order of the parts survives a save; a new
// one goes to the end.
void Package::Set(const std::string& name, std::string content) {
    for (auto& [n, c] : parts)
        if (n == name) {
            c = std::move(content);
            return;
        }
    parts.emplace_back(name, std::move(content));
}

DocState::DocState() = default;
DocState::~DocState() = default;

// Works in layers, the later one winning: fixed values, then docDefaults, then the default
// paragraph style. For a blank document the size starts at 20 half points, docDefaults raise it to
// 24, and Normal states no run properties, so 24 stays.
void ReadDefaults(DocState& doc) {
    // Word's own defaults when the styles say nothing: Times New Roman at 10 points.
    doc.defaults = RunFont{"Times New Roman", 20, false, false};
    // The cached fonts were worked out from the old defaults. They are dropped before the early
    // return below, so stale ones cannot survive a package without styles.
    doc.fonts.clear();
    const std::string* styles = doc.package.Find("word/styles.xml");
    pugi::xml_document d;
    if (!styles || !d.load_buffer(styles->data(), styles->size())) return;
    pugi::xml_node root = d.document_element();
    if (pugi::xml_node defaults = ChildNamed(root, "docDefaults"))
        doc.defaults = ReadRunFont(ChildNamed(ChildNamed(defaults, "rPrDefault"), "rPr"), doc.defaults);
    for (pugi::xml_node s : root.children())
        if (LocalName(s) == "style" && std::string(s.attribute("w:type").value()) == "paragraph" &&
            s.attribute("w:default").as_bool())
            doc.defaults = ReadRunFont(ChildNamed(s, "rPr"), doc.defaults);
}

// The parts must be read first, since both the main part and the styles are looked up in the
// package. Any failure throws before the state is handed out, so callers never see a half-loaded
// document.
std::shared_ptr<DocState> LoadDocument(const std::string& file) {
    auto doc = std::make_shared<DocState>();
    doc->package = ReadParts(file);
    const std::string* xml = doc->package.Find(kDocumentPart);
    if (!xml) throw EWordError("The document " + file + " has no main part (word/document.xml)");
    TakeDocumentXml(*doc, *xml, file);
    doc->path = file;
    doc->pristine = false;
    ReadDefaults(*doc);
    return doc;
}

// Works on a copy, so `pasted` stays as it is. Only the main part's content type changes, from
// template to document; without that entry the parts come back unchanged.
Package NewDocumentParts(const Package& pasted) {
    Package out = pasted;
    const std::string templateType = "wordprocessingml.template.main+xml";
    if (const std::string* types = out.Find("[Content_Types].xml"); types && types->find(templateType) != std::string::npos) {
        std::string text = *types;
        text.replace(text.find(templateType), templateType.size(), "wordprocessingml.document.main+xml");
        out.Set("[Content_Types].xml", std::move(text));
    }
    return out;
}

std::shared_ptr<DocState> BlankDocument() {
    auto doc = std::make_shared<DocState>();
    for (const auto& part : kBlankParts) doc->package.Set(part[0], part[1]);
    doc->rootOpen = kBlankRoot;
    // One empty paragraph gives the body its paragraph mark, so Locate has a paragraph for a
    // position to fall in.
    doc->body.push_back(NewParagraph({}));
    doc->sectPr = kBlankSection;
    ReadDefaults(*doc);
    return doc;
}

namespace {

// Takes what stands between '<' and the first space or '>': "<w:ftr>" gives "w:ftr", and
// "<w:document xmlns:w=…>" gives "w:document". The closing tag built from it thus matches the root
// as it was read.
std::string ElementName(const std::string& startTag) { return startTag.substr(1, startTag.find_first_of(" >") - 1); }

const char* const kFooterType = "application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml";
const char* const kFooterRelationship = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/footer";
const char* const kRelationshipsPart = "word/_rels/document.xml.rels";

// Searches from the end, so `xml` becomes the last child of the outermost element. When `closing`
// does not occur, the text comes back unchanged.
std::string InsertedBefore(const std::string& text, const std::string& closing, const std::string& xml) {
    std::string out = text;
    const std::size_t at = out.rfind(closing);
    if (at != std::string::npos) out.insert(at, xml);
    return out;
}

// The part the primary footer reference of the body's section points at, or "".
std::string FooterPart(const DocState& doc) {
    // The lookup takes two steps: the section's reference gives a relationship id, and the
    // relationship gives the target. A reference without a type counts as "default"; those for
    // first or even pages are passed over. pugixml does not check namespaces, so the section
    // parses although its prefixes are not declared in it.
    pugi::xml_document section, rels;
    if (doc.sectPr.empty() || !section.load_string(doc.sectPr.c_str())) return "";
    std::string id;
    for (pugi::xml_node c : section.document_element().children())
        if (LocalName(c) == "footerReference" && std::string(c.attribute("w:type").as_string("default")) == "default")
            id = c.attribute("r:id").value();
    const std::string* relText = doc.package.Find(kRelationshipsPart);
    if (id.empty() || !relText || !rels.load_buffer(relText->data(), relText->size())) return "";
    for (pugi::xml_node r : rels.document_element().children())
        if (id == r.attribute("Id").value()) return "word/" + std::string(r.attribute("Target").value());
    return "";
}

// Creates an empty footer and ties it in at each place that must know of it: the part itself, its
// content type, the relationship and the section's reference. FooterPart follows the last two to
// find it again.
std::string NewFooterPart(DocState& doc) {
    std::string part;
    // Tries footer1.xml, footer2.xml and so on until a name is free; the test for an empty name
    // makes the first round run.
    for (int n = 1; part.empty() || doc.package.Find(part); ++n) part = "word/footer" + std::to_string(n) + ".xml";
    // "word/footer" is 11 characters and ".xml" is 4, so what remains is the number:
    // "word/footer12.xml" gives "rIdFooter12".
    const std::string id = "rIdFooter" + part.substr(11, part.size() - 15);
    doc.package.Set(part, "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                          "<w:ftr xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                          "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><w:p/></w:ftr>");
    if (const std::string* types = doc.package.Find("[Content_Types].xml"))
        doc.package.Set("[Content_Types].xml",
                        InsertedBefore(*types, "</Types>",
                                       "<Override PartName=\"/" + part + "\" ContentType=\"" + kFooterType + "\"/>"));
    const std::string* rels = doc.package.Find(kRelationshipsPart);
    // Without a relationships part, an empty list is the starting point, so the insertion below
    // has a closing tag to find.
    const std::string relations = rels ? *rels
                                       : "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><Relationships "
                                         "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                         "</Relationships>";
    // The target is relative to the word folder, so substr(5) cuts "word/" off; FooterPart puts it
    // back in front.
    doc.package.Set(kRelationshipsPart, InsertedBefore(relations, "</Relationships>",
                                                       "<Relationship Id=\"" + id + "\" Type=\"" +
                                                           kFooterRelationship + "\" Target=\"" + part.substr(5) +
                                                           "\"/>"));
    // The reference added below uses the r prefix, which the main part's root must declare. The
    // declaration goes just before the root tag's final '>'.
    if (doc.rootOpen.find("xmlns:r=") == std::string::npos)
        doc.rootOpen.insert(doc.rootOpen.size() - 1,
                            " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"");
    // References come first among the section's properties.
    const std::size_t open = doc.sectPr.find('>');
    doc.sectPr.insert(open + 1, "<w:footerReference w:type=\"default\" r:id=\"" + id + "\"/>");
    return part;
}

// Puts the story's tree back into its part of the package in memory; nothing reaches the disk
// until SaveDocument zips the parts.
void WriteStory(const DocState& story, Package& package) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n" + story.rootOpen;
    WriteBlocks(story.body, xml);
    package.Set(story.storyPart, xml + "</" + ElementName(story.rootOpen) + ">");
}

}  // namespace

// Hands out the primary footer as a story with its own positions. A document without one gets a
// footer here, so merely asking changes its package and section. Stories are kept by part name:
// repeated calls return the same tree, and SaveDocument writes the edits made in it.
std::shared_ptr<DocState> FooterStory(DocState& doc) {
    std::string part = FooterPart(doc);
    if (part.empty() || !doc.package.Find(part)) part = NewFooterPart(doc);
    if (auto it = doc.footers.find(part); it != doc.footers.end()) return it->second;
    // Cannot be null: either the part was found above or NewFooterPart has just added it.
    const std::string* xml = doc.package.Find(part);
    pugi::xml_document d;
    if (!d.load_buffer(xml->data(), xml->size(), pugi::parse_default | pugi::parse_ws_pcdata_single))
        throw EWordError("The footer of the document is damaged: its part is no XML");
    auto story = std::make_shared<DocState>();
    story->rootOpen = StartTag(d.document_element());
    story->body = ReadBlocks(d.document_element());
    story->storyPart = part;
    story->app = doc.app;
    story->pristine = false;
    // The font cache is only valid together with the defaults it was computed from, so both are
    // copied.
    story->fonts = doc.fonts;
    story->defaults = doc.defaults;
    // Registered only once it has been read, so a footer that fails to parse is not kept and not
    // written on saving.
    doc.footers[part] = story;
    return story;
}

// The trees are first written into the package, then the package into a file. The target is
// touched only by the final rename, so a failure before that leaves the earlier file as it was.
void SaveDocument(DocState& doc, const std::string& file) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n" + doc.rootOpen + "<w:body>";
    WriteBlocks(doc.body, xml);
    xml += doc.sectPr + "</w:body></" + ElementName(doc.rootOpen) + ">";
    doc.package.Set(kDocumentPart, std::move(xml));
    for (const auto& [part, story] : doc.footers) WriteStory(*story, doc.package);

    // Stands in the same folder as the target, so the rename stays within one file system and need
    // not copy.
    const std::string partial = file + ".~partial";
    int code = 0;
    // Truncating discards whatever a save that was cut short left under this name.
    zip_t* zip = zip_open(partial.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!zip) throw EWordError("The document cannot be saved as " + file + " (" + ZipReason(code) + ")");
    bool ok = true;
    for (const auto& [name, content] : doc.package.parts) {
        // The final 0 means libzip neither copies nor frees the data. It reads the strings only
        // during zip_close, so the package's parts must not change until then.
        zip_source_t* source = zip_source_buffer(zip, content.data(), content.size(), 0);
        if (!source || zip_file_add(zip, name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
            // The archive takes over a source only when adding it succeeds; after a failure it is
            // still ours to free.
            if (source) zip_source_free(source);
            ok = false;
            break;
        }
    }
    std::string reason;
    // zip_close does the actual writing, so a full disk, for example, shows up here. When it fails
    // the archive stays open, which is why it can still be asked for the reason and must then be
    // discarded.
    if (!ok || zip_close(zip) < 0) {
        reason = zip_strerror(zip);
        zip_discard(zip);
        std::error_code ec;
        fs::remove(partial, ec);
        throw EWordError("The document cannot be saved as " + file + " (" + reason + ")");
    }
    std::error_code ec;
    fs::rename(partial, file, ec);
    if (ec) {
        // The message is taken before the removal, which reuses `ec` and would overwrite it.
        reason = ec.message();
        fs::remove(partial, ec);
        throw EWordError("The document cannot be saved as " + file + " (" + reason + ")");
    }
}

// Caches by the exact text of the run properties, so equal runs are parsed once. Only direct
// formatting over the document's defaults counts; a style named in rPr is not followed. In a blank
// document "<w:rPr><w:b/></w:rPr>" gives Times New Roman, 24 half points, bold. The reference
// points into the cache, which ReadDefaults clears.
const RunFont& FontOf(DocState& doc, const std::string& rPr) {
    auto it = doc.fonts.find(rPr);
    if (it != doc.fonts.end()) return it->second;
    pugi::xml_document d;
    RunFont font = doc.defaults;
    // Empty or unparsable properties leave the defaults in place, and that result is cached too.
    if (!rPr.empty() && d.load_string(rPr.c_str())) font = ReadRunFont(d.document_element(), font);
    return doc.fonts.emplace(rPr, font).first->second;
}

}  // namespace kv::word
