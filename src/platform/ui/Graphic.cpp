/*
 * Recognises a picture by its signature and reads its size straight from the header bytes, without
 * decoding the image. LoadGraphic tries one reader per format in turn and LoadPng accepts just
 * one; both keep the full bytes beside the size. The readers check the length before they read at
 * an offset, since the byte helpers do no bounds check.
 */
#include "platform/ui/Graphic.h"

#include <cstdint>
#include <cstdlib>

namespace kv::ui {

namespace {

unsigned Byte(const std::string& b, std::size_t i) { return static_cast<unsigned char>(b[i]); }
unsigned BigEndian16(const std::string& b, std::size_t i) { return Byte(b, i) << 8 | Byte(b, i + 1); }
unsigned LittleEndian16(const std::string& b, std::size_t i) { return Byte(b, i) | Byte(b, i + 1) << 8; }
std::uint32_t BigEndian32(const std::string& b, std::size_t i) { return BigEndian16(b, i) << 16 | BigEndian16(b, i + 2); }
std::int32_t LittleEndian32(const std::string& b, std::size_t i) {
    return static_cast<std::int32_t>(LittleEndian16(b, i) | LittleEndian16(b, i + 2) << 16);
}

bool StartsWith(const std::string& b, const std::string& signature) { return b.compare(0, signature.size(), signature) == 0; }

bool ReadPng(const std::string& b, Graphic& g) {
    // 24 bytes reach to the end of the height, which sits at offsets 20 to 23.
    if (!StartsWith(b, "\x89PNG\r\n\x1a\n") || b.size() < 24 || b.compare(12, 4, "IHDR") != 0) return false;
    g.width = static_cast<int>(BigEndian32(b, 16));
    g.height = static_cast<int>(BigEndian32(b, 20));
    return true;
}

bool ReadJpeg(const std::string& b, Graphic& g) {
    if (!StartsWith(b, "\xFF\xD8")) return false;
    // Walk the marker segments to the frame header, which holds the size.
    for (std::size_t i = 2; i + 4 <= b.size();) {
        if (Byte(b, i) != 0xFF) return false;
        unsigned marker = Byte(b, i + 1);
        // A marker may be preceded by extra 0xFF fill bytes; step over them one at a time.
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        unsigned length = BigEndian16(b, i + 2);
        // C4, C8 and CC lie in the range but are not frame headers.
        bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (i + 9 > b.size()) return false;
            // Height comes before width here, after the marker, the length and one precision byte.
            g.height = static_cast<int>(BigEndian16(b, i + 5));
            g.width = static_cast<int>(BigEndian16(b, i + 7));
            return true;
        }
        // The length counts its own two bytes but not the marker: a segment at 2 with length 16
        // puts the next at 20.
        i += 2 + length;
    }
    return false;
}

bool ReadBmp(const std::string& b, Graphic& g) {
    if (!StartsWith(b, "BM") || b.size() < 26) return false;
    g.width = LittleEndian32(b, 18);
    g.height = std::abs(LittleEndian32(b, 22));  // negative: rows stored top-down
    return true;
}

bool ReadGif(const std::string& b, Graphic& g) {
    if (!(StartsWith(b, "GIF87a") || StartsWith(b, "GIF89a")) || b.size() < 10) return false;
    g.width = static_cast<int>(LittleEndian16(b, 6));
    g.height = static_cast<int>(LittleEndian16(b, 8));
    return true;
}

}  // namespace

std::unique_ptr<Graphic> LoadGraphic(const std::string& bytes) {
    // One object can serve all the readers, as each writes the size only after its checks have
    // passed.
    auto g = std::make_unique<Graphic>();
    const std::pair<ImageFormat, bool (*)(const std::string&, Graphic&)> readers[] = {
        {ImageFormat::Png, ReadPng}, {ImageFormat::Jpeg, ReadJpeg}, {ImageFormat::Bmp, ReadBmp},
        {ImageFormat::Gif, ReadGif}};
    for (const auto& [format, read] : readers)
        if (read(bytes, *g)) {
            g->format = format;
            g->bytes = bytes;
            return g;
        }
    throw EInvalidGraphic("Unknown picture format");
}

std::unique_ptr<Graphic> LoadPng(const std::string& bytes) {
    auto g = std::make_unique<Graphic>();
    // The format needs no setting here: a new Graphic starts as Png.
    if (!ReadPng(bytes, *g)) throw EInvalidGraphic("The data is not a PNG picture");
    g->bytes = bytes;
    return g;
}

}  // namespace kv::ui
