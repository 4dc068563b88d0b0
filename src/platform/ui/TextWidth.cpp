/*
 * Measures a text by adding up the advances of its characters in a real font face. TextWidth hands
 * each call to one process-wide cache, which turns the font into a key, finds or loads the face
 * for it and sums the advances in 1/64 pixel. The lock is taken once in Width, and the private
 * methods rely on it being held. A font or character seen before needs neither fontconfig nor
 * FreeType again.
 */
#include "platform/ui/TextWidth.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exception.h"

namespace kv::ui {

namespace {

constexpr int kScreenDpi = 96;
// fonts-wine keeps Tahoma and its kin outside fontconfig's own folders.
constexpr const char* kWineFontDir = "/usr/share/wine/fonts";

using FaceKey = std::tuple<std::string, bool, bool, int>;  // name, bold, italic, pixel size

class FaceCache {
public:
    // A missing fontconfig configuration raises nothing here; FaceFile reports it when a face is
    // first needed.
    FaceCache() {
        if (FT_Init_FreeType(&fLibrary) != 0) throw Exception("The text measure cannot start FreeType");
        fConfig = FcInitLoadConfigAndFonts();
        if (fConfig) FcConfigAppFontAddDir(fConfig, reinterpret_cast<const FcChar8*>(kWineFontDir));
    }
    ~FaceCache() {
        // Faces belong to the library, so they are released before it.
        for (auto& [key, loaded] : fFaces) FT_Done_Face(loaded.face);
        FT_Done_FreeType(fLibrary);
        if (fConfig) FcConfigDestroy(fConfig);
    }

    int Width(const Font& font, const std::string& text) {
        const std::lock_guard lock(fMutex);
        // The reference stays valid while the lock is held: map entries do not move and none is
        // erased before the destructor.
        LoadedFace& loaded = Face(font);
        long width = 0;
        for (const char32_t code : Utf8ToCodePoints(text)) width += Advance(loaded, code);
        // The sum is cut to whole pixels only at the end, so fractions of single characters add up
        // first: 1000 / 64 = 15.6 gives 15.
        return static_cast<int>(width >> 6);
    }

private:
    static int PixelSize(int points) {
        // 10 points give 10 * 96 / 72 = 13.3, so 13 pixels; a negative size counts by its
        // magnitude, and size 0 becomes 1 pixel.
        return std::max(1, static_cast<int>(std::lround(std::abs(points) * kScreenDpi / 72.0)));
    }

    // A face at one pixel size, with the hinted advances (26.6 pixels) of the characters
    // measured so far: wrapping measures the same characters over and over.
    struct LoadedFace {
        FT_Face face = nullptr;
        std::unordered_map<char32_t, long> advances;
    };

    static long Advance(LoadedFace& loaded, char32_t code) {
        if (const auto found = loaded.advances.find(code); found != loaded.advances.end()) return found->second;
        // A character that fails to load counts as 0 wide, and that 0 is kept too.
        const long advance = FT_Load_Char(loaded.face, code, FT_LOAD_DEFAULT) == 0 ? loaded.face->glyph->advance.x : 0;
        loaded.advances.emplace(code, advance);
        return advance;
    }

    LoadedFace& Face(const Font& font) {
        const FaceKey key{font.name, font.style.bold, font.style.italic, PixelSize(font.size)};
        if (const auto found = fFaces.find(key); found != fFaces.end()) return found->second;
        const std::string file = FaceFile(font);
        FT_Face face = nullptr;
        if (FT_New_Face(fLibrary, file.c_str(), 0, &face) != 0)
            throw Exception("The text measure cannot load the face \"" + file + "\" of the font " + font.name);
        // The size is set on the face itself, which is why the pixel size is part of the key.
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(std::get<3>(key)));
        return fFaces.emplace(key, LoadedFace{face, {}}).first->second;
    }

    std::string FaceFile(const Font& font) {
        if (!fConfig) throw Exception("The text measure finds no font configuration");
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(font.name.c_str()));
        FcPatternAddInteger(pattern, FC_WEIGHT, font.style.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern, FC_SLANT, font.style.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        // FcFontMatch expects both substitutions to have been applied to the pattern; it then
        // picks the nearest font, so the face may bear another name than the one asked for.
        FcConfigSubstitute(fConfig, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(fConfig, pattern, &result);
        FcPatternDestroy(pattern);
        std::string file;
        FcChar8* path = nullptr;
        if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch)
            file = reinterpret_cast<const char*>(path);
        if (match) FcPatternDestroy(match);
        if (file.empty()) throw Exception("The text measure finds no face for the font " + font.name);
        return file;
    }

    std::mutex fMutex;
    FT_Library fLibrary = nullptr;
    FcConfig* fConfig = nullptr;
    std::map<FaceKey, LoadedFace> fFaces;
};

FaceCache& Faces() {
    static FaceCache cache;
    return cache;
}

}  // namespace

int TextWidth(const Font& font, const std::string& text) { return Faces().Width(font, text); }

}  // namespace kv::ui
