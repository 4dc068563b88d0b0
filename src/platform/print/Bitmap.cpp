#include "platform/print/Bitmap.h"

#include <array>
#include <bit>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <jpeglib.h>
#include <png.h>

#include "platform/print/Dib.h"
#include "platform/ui/Graphic.h"

namespace kv::print {

namespace {

using ui::EInvalidGraphic;

unsigned Byte(const std::string& b, std::size_t i) {
    if (i >= b.size()) throw EInvalidGraphic("The picture ends too early");
    return static_cast<unsigned char>(b[i]);
}
unsigned U16(const std::string& b, std::size_t i) { return Byte(b, i) | Byte(b, i + 1) << 8; }
std::uint32_t U32(const std::string& b, std::size_t i) { return U16(b, i) | static_cast<std::uint32_t>(U16(b, i + 2)) << 16; }
std::int32_t I32(const std::string& b, std::size_t i) { return static_cast<std::int32_t>(U32(b, i)); }

void Put16(std::string& out, unsigned v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8 & 0xFF));
}
void Put32(std::string& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

constexpr std::uint32_t kBiBitFields = 3;

// The bits of a pixel that hold red, green and blue: the bit fields behind the header
// (inside it in its larger forms), else for 16 bits five bits each.
std::array<std::uint32_t, 3> ColourMasks(const std::string& b, std::size_t at, bool bitFields) {
    if (bitFields) return {U32(b, at + 40), U32(b, at + 44), U32(b, at + 48)};
    return {0x7C00, 0x03E0, 0x001F};
}

// The part of `pixel` that `mask` selects, scaled to 0..255.
unsigned Channel(std::uint32_t pixel, std::uint32_t mask) {
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    return static_cast<unsigned>(((pixel & mask) >> shift) * 255ull / (mask >> shift));
}

// A run-length bitmap: its codes are played by the metafiles' bitmap reader, bottom row
// first; what they pass over stays white.
RgbImage ReadRunLengths(const std::string& b, std::size_t at, std::size_t pixels, int width, int height) {
    const std::size_t stated = U32(b, at + 20);
    const std::size_t size = stated != 0 && stated <= b.size() - pixels ? stated : b.size() - pixels;
    const std::string bgra = *BgraRows(MetafileReader(b, "", "bitmap"), at, pixels, size, DibKey::None);
    RgbImage image{width, height, std::string(static_cast<std::size_t>(width) * height * 3, '\xFF')};
    for (std::size_t i = 0; i < bgra.size() / 4; ++i) {
        if (bgra[i * 4 + 3] == 0) continue;
        const std::size_t x = i % width, y = height - 1 - i / width;
        char* out = image.rgb.data() + (y * width + x) * 3;
        out[0] = bgra[i * 4 + 2], out[1] = bgra[i * 4 + 1], out[2] = bgra[i * 4];
    }
    return image;
}

// One device-independent bitmap: its header at `at`, the palette behind it and the pixels
// at `pixels`. An icon's header counts the mask's rows too: `rows` gives the picture's own.
RgbImage ReadDib(const std::string& b, std::size_t at, std::size_t pixels, bool icon) {
    const std::uint32_t headerSize = U32(b, at);
    if (headerSize < 40) throw EInvalidGraphic("Only Windows bitmaps with a 40-byte header or larger can be read");
    const int width = I32(b, at + 4);
    const std::int32_t rawHeight = I32(b, at + 8);
    const unsigned bits = U16(b, at + 14);
    const std::uint32_t compression = U32(b, at + 16);
    std::uint32_t colours = U32(b, at + 32);
    const bool topDown = rawHeight < 0;
    const std::int64_t rows = (topDown ? -static_cast<std::int64_t>(rawHeight) : rawHeight) / (icon ? 2 : 1);
    if (!UsableSize(width, rows)) RefuseSize("bitmap", width, rows);
    const int height = static_cast<int>(rows);
    const bool runLengths = !icon && rawHeight > 0 &&
                            ((compression == kBiRle8 && bits == 8) || (compression == kBiRle4 && bits == 4));
    const bool bitFields = compression == kBiBitFields && (bits == 16 || bits == 32);
    if (compression != kBiRgb && !runLengths && !bitFields) throw EInvalidGraphic("Compressed bitmaps cannot be read");
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        throw EInvalidGraphic("Bitmaps of " + std::to_string(bits) + " bits per pixel cannot be read");
    if (bits <= 8 && colours == 0) colours = 1u << bits;
    const std::size_t palette = at + headerSize + (bitFields && headerSize == 40 ? 12 : 0);
    if (icon) pixels = palette + (bits <= 8 ? colours * 4 : 0);
    if (runLengths) {
        if (colours > 256 || palette + colours * 4 > b.size() || pixels > b.size())
            throw EInvalidGraphic("The bitmap's colours or pixels lie beyond its file");
        return ReadRunLengths(b, at, pixels, width, height);
    }
    const std::array<std::uint32_t, 3> masks = ColourMasks(b, at, bitFields);
    const std::size_t stride = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
    const std::size_t maskStride = (static_cast<std::size_t>(width) + 31) / 32 * 4;
    if (pixels > b.size() || stride * height > b.size() - pixels)
        throw EInvalidGraphic("The bitmap's " + std::to_string(width) + " x " + std::to_string(height) +
                              " pixels do not fit in its file");
    const std::size_t maskAt = pixels + stride * height;

    RgbImage image{width, height, std::string(static_cast<std::size_t>(width) * height * 3, '\0')};
    for (int y = 0; y < height; ++y) {
        const int stored = topDown ? y : height - 1 - y;
        const std::size_t row = pixels + stride * stored;
        for (int x = 0; x < width; ++x) {
            unsigned r, g, bl, alpha = 255;
            if (bits <= 8) {
                const std::size_t bit = static_cast<std::size_t>(x) * bits;
                const unsigned index = Byte(b, row + bit / 8) >> (8 - bits - bit % 8) & ((1u << bits) - 1);
                if (index >= colours) throw EInvalidGraphic("A pixel names a colour the palette lacks");
                bl = Byte(b, palette + index * 4), g = Byte(b, palette + index * 4 + 1), r = Byte(b, palette + index * 4 + 2);
            } else {
                const std::size_t p = row + static_cast<std::size_t>(x) * (bits / 8);
                if (bits == 16 || bitFields) {
                    const std::uint32_t pixel = bits == 16 ? U16(b, p) : U32(b, p);
                    r = Channel(pixel, masks[0]), g = Channel(pixel, masks[1]), bl = Channel(pixel, masks[2]);
                } else {
                    bl = Byte(b, p), g = Byte(b, p + 1), r = Byte(b, p + 2);
                }
                if (bits == 32 && icon) alpha = Byte(b, p + 3);
            }
            if (icon && bits != 32 && maskAt < b.size()) {
                const std::size_t m = maskAt + maskStride * stored + x / 8;
                if (Byte(b, m) >> (7 - x % 8) & 1) alpha = 0;
            }
            // Transparent parts of an icon show the white of the bitmap it is drawn on.
            const auto blend = [alpha](unsigned c) { return static_cast<char>((c * alpha + 255 * (255 - alpha)) / 255); };
            char* out = image.rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
            out[0] = blend(r), out[1] = blend(g), out[2] = blend(bl);
        }
    }
    return image;
}

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Rows of four inks (cyan, magenta, yellow, black) made rows of red, green and blue, in
// place. Files with an Adobe marker, as print shops' programs write them, store each ink
// inverted (255 is none).
void InksToRgb(std::string& pixels, bool inverted) {
    const std::size_t count = pixels.size() / 4;
    for (std::size_t i = 0; i < count; ++i) {
        const auto paper = [&](std::size_t ink) {
            const unsigned stored = static_cast<unsigned char>(pixels[i * 4 + ink]);
            return inverted ? stored : 255 - stored;
        };
        const unsigned black = paper(3);
        for (std::size_t c = 0; c < 3; ++c) pixels[i * 3 + c] = static_cast<char>(paper(c) * black / 255);
    }
    pixels.resize(count * 3);
}

void OnJpegError(j_common_ptr info) {
    auto* error = reinterpret_cast<JpegError*>(info->err);
    info->err->format_message(info, error->message);
    std::longjmp(error->jump, 1);
}

}  // namespace

// The most pixels a picture may have (three bytes each once decoded): a header that claims
// more is refused before any buffer is made for them. A side may be kMaxSide at most.
constexpr std::int64_t kMaxRasterPixels = 100'000'000;

bool UsableSize(std::int64_t width, std::int64_t height) {
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide && width * height <= kMaxRasterPixels;
}

void RefuseSize(const std::string& picture, std::int64_t width, std::int64_t height) {
    throw EInvalidGraphic("The " + picture + " has no usable size (" + std::to_string(width) + " x " +
                          std::to_string(height) + " pixels)");
}

RgbImage ReadBmp(const std::string& bytes) {
    if (bytes.size() < 54 || bytes.compare(0, 2, "BM") != 0) throw EInvalidGraphic("The file is no Windows bitmap");
    return ReadDib(bytes, 14, U32(bytes, 10), false);
}

RgbImage ReadIco(const std::string& bytes) {
    if (bytes.size() < 6 || U16(bytes, 0) != 0 || U16(bytes, 2) != 1 || U16(bytes, 4) == 0)
        throw EInvalidGraphic("The file is no icon");
    std::size_t best = 6;
    long bestArea = -1;
    for (unsigned i = 0; i < U16(bytes, 4); ++i) {
        const std::size_t entry = 6 + i * 16;
        const long side = Byte(bytes, entry) ? Byte(bytes, entry) : 256;
        const long tall = Byte(bytes, entry + 1) ? Byte(bytes, entry + 1) : 256;
        if (side * tall > bestArea) bestArea = side * tall, best = entry;
    }
    const std::size_t size = U32(bytes, best + 8);
    const std::size_t at = U32(bytes, best + 12);
    if (at >= bytes.size()) throw EInvalidGraphic("The icon's picture lies outside the file");
    if (bytes.compare(at, 4, "\x89PNG") == 0) return DecodePng(bytes.substr(at, size));
    return ReadDib(bytes, at, 0, true);
}

RgbImage DecodeJpeg(const std::string& bytes) {
    jpeg_decompress_struct info{};
    JpegError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = OnJpegError;
    const auto image = std::make_unique<RgbImage>();
    // The picture lives on the heap: a local changed after setjmp would be undefined after
    // the jump. No C++ object with a destructor may be made between setjmp and a longjmp to it.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        throw EInvalidGraphic(std::string("The JPEG picture cannot be decoded: ") + error.message);
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    jpeg_read_header(&info, TRUE);
    if (!UsableSize(info.image_width, info.image_height)) {
        const JDIMENSION width = info.image_width, height = info.image_height;
        jpeg_destroy_decompress(&info);
        RefuseSize("JPEG picture", width, height);
    }
    // libjpeg turns no inks into RGB: they are read as they are and turned below.
    const bool inks = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = inks ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&info);
    image->width = static_cast<int>(info.output_width);
    image->height = static_cast<int>(info.output_height);
    const std::size_t rowBytes = static_cast<std::size_t>(image->width) * info.output_components;
    image->rgb.resize(rowBytes * image->height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(image->rgb.data()) + info.output_scanline * rowBytes;
        jpeg_read_scanlines(&info, &row, 1);
    }
    const bool inverted = info.saw_Adobe_marker;
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    if (inks) InksToRgb(image->rgb, inverted);
    return std::move(*image);
}

RgbImage DecodePng(const std::string& bytes) {
    png_image info{};
    info.version = PNG_IMAGE_VERSION;
    const auto failed = [&info] {
        const std::string reason = info.message;
        png_image_free(&info);
        return EInvalidGraphic("The PNG picture cannot be decoded: " + reason);
    };
    if (!png_image_begin_read_from_memory(&info, bytes.data(), bytes.size())) throw failed();
    if (!UsableSize(info.width, info.height)) {
        png_image_free(&info);
        RefuseSize("PNG picture", info.width, info.height);
    }
    // Without an alpha channel in the output, transparent parts are laid on white. Samples of
    // 16 bits are sRGB like 8-bit ones unless the file states otherwise, as viewers show them.
    info.format = PNG_FORMAT_RGB;
    info.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    const png_color white{255, 255, 255};
    RgbImage image{static_cast<int>(info.width), static_cast<int>(info.height), std::string(PNG_IMAGE_SIZE(info), '\0')};
    if (!png_image_finish_read(&info, &white, image.rgb.data(), 0, nullptr)) throw failed();
    return image;
}

std::string WriteBmp(const RgbImage& image) {
    const std::size_t stride = (static_cast<std::size_t>(image.width) * 3 + 3) / 4 * 4;
    const std::uint32_t pixelBytes = static_cast<std::uint32_t>(stride * image.height);
    std::string out = "BM";
    Put32(out, 54 + pixelBytes);
    Put32(out, 0);
    Put32(out, 54);
    Put32(out, 40);
    Put32(out, static_cast<std::uint32_t>(image.width));
    Put32(out, static_cast<std::uint32_t>(image.height));
    Put16(out, 1);
    Put16(out, 24);
    Put32(out, 0);
    Put32(out, pixelBytes);
    Put32(out, 2835);  // 72 dots per inch
    Put32(out, 2835);
    Put32(out, 0);
    Put32(out, 0);
    for (int y = image.height - 1; y >= 0; --y) {
        const char* row = image.rgb.data() + static_cast<std::size_t>(y) * image.width * 3;
        for (int x = 0; x < image.width; ++x) {
            out.push_back(row[x * 3 + 2]);
            out.push_back(row[x * 3 + 1]);
            out.push_back(row[x * 3]);
        }
        out.append(stride - static_cast<std::size_t>(image.width) * 3, '\0');
    }
    return out;
}

}  // namespace kv::print
