#include "platform/print/Gif.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/ui/Graphic.h"

namespace kv::print {

namespace {

[[noreturn]] void Damaged(const std::string& why) {
    throw ui::EInvalidGraphic("The GIF picture cannot be decoded: " + why);
}

// The file read front to back, as its blocks follow one another.
class GifStream {
public:
    explicit GifStream(const std::string& bytes) : fBytes(bytes) {}
    unsigned Byte() {
        if (fAt >= fBytes.size()) Damaged("it ends too early");
        return static_cast<unsigned char>(fBytes[fAt++]);
    }
    unsigned Word() {
        const unsigned low = Byte();
        return low | Byte() << 8;
    }
    // A run of sub-blocks up to the empty one that ends it: their data joined.
    std::string SubBlocks() {
        std::string data;
        for (unsigned size = Byte(); size != 0; size = Byte()) {
            if (size > fBytes.size() - fAt) Damaged("it ends too early");
            data.append(fBytes, fAt, size);
            fAt += size;
        }
        return data;
    }

private:
    const std::string& fBytes;
    std::size_t fAt = 0;
};

// 256 colours, black beyond those the file gives.
using Palette = std::array<std::array<unsigned char, 3>, 256>;

// The colour table that `flags` announces (bit 7; its size in bits 0-2), read into `palette`.
void ReadColours(GifStream& in, unsigned flags, Palette& palette) {
    if (!(flags & 0x80)) return;
    palette = {};
    const unsigned count = 2u << (flags & 7);
    for (unsigned i = 0; i < count; ++i)
        for (unsigned char& channel : palette[i]) channel = static_cast<unsigned char>(in.Byte());
}

// The colour indexes that the LZW codes of `data` stand for, `count` of them (codes behind
// them are not read).
std::vector<unsigned char> DecodeLzw(const std::string& data, unsigned rootBits, std::size_t count) {
    if (rootBits < 2 || rootBits > 8) Damaged("its code size " + std::to_string(rootBits) + " is not one of 2 to 8");
    constexpr unsigned kMaxBits = 12, kMaxCodes = 1u << kMaxBits;
    constexpr unsigned kNoCode = kMaxCodes;
    const unsigned clear = 1u << rootBits, end = clear + 1;
    // Every code stands for the string of the code before it plus one index: its last index,
    // its first and its length make it walkable back to front.
    std::vector<std::uint16_t> prefix(kMaxCodes), length(kMaxCodes, 1);
    std::vector<unsigned char> last(kMaxCodes), first(kMaxCodes);
    for (unsigned code = 0; code < clear; ++code) last[code] = first[code] = static_cast<unsigned char>(code);
    unsigned bits = rootBits + 1, next = end + 1;
    unsigned previous = kNoCode;
    std::vector<unsigned char> indexes;
    std::uint32_t held = 0;
    unsigned heldBits = 0;
    std::size_t at = 0;
    while (indexes.size() < count) {
        for (; heldBits < bits; heldBits += 8) {
            if (at == data.size()) Damaged("its pixels end too early");
            held |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[at++])) << heldBits;
        }
        const unsigned code = held & ((1u << bits) - 1);
        held >>= bits, heldBits -= bits;
        if (code == clear) {
            bits = rootBits + 1, next = end + 1, previous = kNoCode;
            continue;
        }
        if (code == end) break;
        if (code > next || (code == next && previous == kNoCode))
            Damaged("a code stands for nothing yet");
        // A full table takes no more codes until the writer clears it.
        if (previous != kNoCode && next < kMaxCodes) {
            prefix[next] = static_cast<std::uint16_t>(previous);
            first[next] = first[previous];
            last[next] = code == next ? first[previous] : first[code];
            length[next] = static_cast<std::uint16_t>(length[previous] + 1);
            if (++next == 1u << bits && bits < kMaxBits) ++bits;
        }
        indexes.resize(indexes.size() + length[code]);
        unsigned walk = code;
        for (auto out = indexes.rbegin(); out != indexes.rbegin() + length[code]; ++out, walk = prefix[walk])
            *out = last[walk];
        previous = code;
    }
    if (indexes.size() < count) Damaged("its pixels end too early");
    indexes.resize(count);
    return indexes;
}

// The frame's rows in the order they are stored: interlaced, every eighth row from 0, then
// from 4, every fourth from 2 and every second from 1.
std::vector<int> StoredRows(int height, bool interlaced) {
    std::vector<int> rows;
    if (!interlaced) {
        for (int y = 0; y < height; ++y) rows.push_back(y);
        return rows;
    }
    for (const auto& [start, step] : {std::pair{0, 8}, std::pair{4, 8}, std::pair{2, 4}, std::pair{1, 2}})
        for (int y = start; y < height; y += step) rows.push_back(y);
    return rows;
}

constexpr unsigned kExtension = 0x21, kImage = 0x2C, kTrailer = 0x3B, kGraphicControl = 0xF9;

}  // namespace

RgbImage DecodeGif(const std::string& bytes) {
    if (bytes.compare(0, 6, "GIF87a") != 0 && bytes.compare(0, 6, "GIF89a") != 0)
        throw ui::EInvalidGraphic("The file is no GIF picture");
    GifStream in(bytes);
    for (int i = 0; i < 6; ++i) in.Byte();
    const unsigned screenWidth = in.Word(), screenHeight = in.Word(), screenFlags = in.Byte();
    in.Byte(), in.Byte();  // background colour and aspect ratio: a still picture shows neither
    Palette palette{};
    ReadColours(in, screenFlags, palette);
    std::optional<unsigned> transparent;
    for (unsigned block = in.Byte(); block != kImage; block = in.Byte()) {
        if (block == kTrailer) Damaged("it holds no picture");
        if (block != kExtension) Damaged("a block of unknown kind " + std::to_string(block) + " stands before the picture");
        const unsigned label = in.Byte();
        const std::string data = in.SubBlocks();
        if (label == kGraphicControl && data.size() >= 4)
            transparent = data[0] & 1 ? std::optional<unsigned>(static_cast<unsigned char>(data[3])) : std::nullopt;
    }
    const unsigned left = in.Word(), top = in.Word(), width = in.Word(), height = in.Word(), flags = in.Byte();
    ReadColours(in, flags, palette);
    const std::int64_t canvasWidth = std::max(screenWidth, left + width), canvasHeight = std::max(screenHeight, top + height);
    if (!UsableSize(canvasWidth, canvasHeight)) RefuseSize("GIF picture", canvasWidth, canvasHeight);
    const unsigned rootBits = in.Byte();
    const std::vector<unsigned char> indexes = DecodeLzw(in.SubBlocks(), rootBits, std::size_t{width} * height);

    RgbImage image{static_cast<int>(canvasWidth), static_cast<int>(canvasHeight),
                   std::string(static_cast<std::size_t>(canvasWidth * canvasHeight * 3), '\xFF')};
    const std::vector<int> rows = StoredRows(static_cast<int>(height), flags & 0x40);
    for (std::size_t stored = 0; stored < rows.size(); ++stored) {
        char* out = image.rgb.data() + ((top + rows[stored]) * canvasWidth + left) * 3;
        for (unsigned x = 0; x < width; ++x, out += 3) {
            const unsigned index = indexes[stored * width + x];
            if (index == transparent) continue;
            std::copy(palette[index].begin(), palette[index].end(), out);
        }
    }
    return image;
}

}  // namespace kv::print
