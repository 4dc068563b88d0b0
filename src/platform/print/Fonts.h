// src/platform/print/Fonts.h
//
// The one font table of every renderer. A font name of a print form picks a face
// file we ship with the system's packages: Arial, Times New Roman and Courier New
// draw with the Liberation faces, which have their widths; Verdana, Tahoma and
// Terminal draw with DejaVu faces, whose widths differ; any other name falls back to
// DejaVu Sans (noted once per name). Widths and heights are read from the very face
// that a PDF embeds, so what the layout measured is what the page shows.
//
//   ui::Font ──FaceFile──▶ .ttf ──FaceSet (libharu, UTF-8)──▶ width / ascent / descent in points
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/ui/Font.h"

typedef struct _HPDF_Doc_Rec* HPDF_Doc;
typedef struct _HPDF_Dict_Rec* HPDF_Font;

namespace kv::print {

// The face file that draws `fontName` (any case) in `style`; `known` tells whether the
// name is one of the table's or fell back.
std::string FaceFile(const std::string& fontName, const ui::FontStyle& style, bool* known = nullptr);

// The faces of one document, loaded into its own libharu document on first use and
// embedded with UTF-8 encoding. Not shared between threads.
class FaceSet {
public:
    FaceSet();
    ~FaceSet();
    FaceSet(const FaceSet&) = delete;
    FaceSet& operator=(const FaceSet&) = delete;

    HPDF_Doc Doc() const { return fDoc; }
    // Raises EInOutError when the face file cannot be loaded.
    HPDF_Font Face(const ui::Font& font);
    double TextWidthPt(const ui::Font& font, const std::string& text);
    double AscentPt(const ui::Font& font);
    double DescentPt(const ui::Font& font);  // positive: the depth below the baseline
    // Where the note on a font name without a face of its own goes.
    std::function<void(const std::string&)> Log;
    // The last error libharu reported for this document, 0 when none; cleared by reading.
    unsigned long TakeError();

private:
    HPDF_Doc fDoc;
    std::map<std::string, HPDF_Font> fFaces;  // by face file
    std::set<std::string> fNoted;             // names whose fallback was logged
    unsigned long fError = 0;
    static void OnError(unsigned long error, unsigned long detail, void* self);
};

}  // namespace kv::print
