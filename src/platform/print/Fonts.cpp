/*
 * Turns a font name and style into a TrueType face file, then loads that face into a libharu
 * document to measure text with it. The measuring methods all go through Face, which picks the
 * file, loads it on first use and keeps the handle for later calls. Handles belong to the document
 * and end with it in the destructor. libharu reports errors through a callback that only stores
 * the code, so failures show up as null results.
 */
#include "platform/print/Fonts.h"

#include <hpdf.h>

#include <cerrno>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"

namespace kv::print {

namespace {

constexpr const char* kLiberation = "/usr/share/fonts/truetype/liberation2/";
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/";

// A family's four faces: regular, bold, italic, bold italic.
struct Family {
    const char* folder;
    const char* files[4];
};

const Family kSans{kLiberation,
                   {"LiberationSans-Regular", "LiberationSans-Bold", "LiberationSans-Italic",
                    "LiberationSans-BoldItalic"}};
const Family kSerif{kLiberation,
                    {"LiberationSerif-Regular", "LiberationSerif-Bold", "LiberationSerif-Italic",
                     "LiberationSerif-BoldItalic"}};
const Family kMono{kLiberation,
                   {"LiberationMono-Regular", "LiberationMono-Bold", "LiberationMono-Italic",
                    "LiberationMono-BoldItalic"}};
const Family kDejaVuSans{kDejaVu, {"DejaVuSans", "DejaVuSans-Bold", "DejaVuSans-Oblique", "DejaVuSans-BoldOblique"}};
const Family kDejaVuMono{kDejaVu,
                         {"DejaVuSansMono", "DejaVuSansMono-Bold", "DejaVuSansMono-Oblique",
                          "DejaVuSansMono-BoldOblique"}};

// Trims and lower-cases the name first, so " Arial " finds "arial"; returns null for a name
// outside the table.
const Family* KnownFamily(const std::string& name) {
    static const std::map<std::string, const Family*> table{
        {"arial", &kSans},         {"times new roman", &kSerif}, {"courier new", &kMono},
        {"verdana", &kDejaVuSans}, {"tahoma", &kDejaVuSans},     {"terminal", &kDejaVuMono}};
    auto it = table.find(LowerCase(Trim(name)));
    return it == table.end() ? nullptr : it->second;
}

}  // namespace

std::string FaceFile(const std::string& fontName, const ui::FontStyle& style, bool* known) {
    const Family* family = KnownFamily(fontName);
    if (known) *known = family != nullptr;
    if (!family) family = &kDejaVuSans;
    // Indexes Family::files, so their order must stay: bold italic gives 1 + 2 = 3, the last file.
    const int face = (style.bold ? 1 : 0) + (style.italic ? 2 : 0);
    return std::string(family->folder) + family->files[face] + ".ttf";
}

// libharu keeps this pointer for its error callback, so the object must stay at its address.
FaceSet::FaceSet() : fDoc(HPDF_New(&FaceSet::OnError, this)) {
    if (!fDoc) throw Exception("The PDF library could not start a document");
    // Must come before Face asks for the "UTF-8" encoding.
    HPDF_UseUTFEncodings(fDoc);
    HPDF_SetCompressionMode(fDoc, HPDF_COMP_ALL);
}

FaceSet::~FaceSet() { HPDF_Free(fDoc); }

void FaceSet::OnError(unsigned long error, unsigned long, void* self) {
    static_cast<FaceSet*>(self)->fError = error;
}

unsigned long FaceSet::TakeError() {
    const unsigned long error = fError;
    fError = 0;
    HPDF_ResetError(fDoc);
    return error;
}

HPDF_Font FaceSet::Face(const ui::Font& font) {
    bool known = true;
    const std::string file = FaceFile(font.name, font.style, &known);
    // With no Log set, the name is not marked as noted, so a Log set later still hears of it.
    if (!known && Log && fNoted.insert(LowerCase(font.name)).second)
        Log("Font \"" + font.name + "\" has no face of its own; printing it with DejaVu Sans");
    auto it = fFaces.find(file);
    if (it != fFaces.end()) return it->second;
    const char* faceName = HPDF_LoadTTFontFromFile(fDoc, file.c_str(), HPDF_TRUE);
    HPDF_Font face = faceName ? HPDF_GetFont(fDoc, faceName, "UTF-8") : nullptr;
    if (!face) {
        // Clears the error so that the document can still load other faces after the throw.
        TakeError();
        throw EInOutError(ENOENT, "Cannot load the font face " + file);
    }
    // Only loaded faces are kept; a failed one is tried again on the next call.
    return fFaces[file] = face;
}

double FaceSet::TextWidthPt(const ui::Font& font, const std::string& text) {
    if (text.empty()) return 0;
    const HPDF_TextWidth width =
        HPDF_Font_TextWidth(Face(font), reinterpret_cast<const HPDF_BYTE*>(text.data()), text.size());
    // libharu measures in thousandths of the font size: 1500 units at 12 pt make 18 pt.
    return width.width * font.size / 1000.0;
}

double FaceSet::AscentPt(const ui::Font& font) { return HPDF_Font_GetAscent(Face(font)) * font.size / 1000.0; }

// libharu gives the descent as a negative number, hence the sign: -200 at 10 pt becomes 2 pt.
double FaceSet::DescentPt(const ui::Font& font) { return -HPDF_Font_GetDescent(Face(font)) * font.size / 1000.0; }

}  // namespace kv::print
