// src/platform/print/Bitmap.h
//
// Pictures as rows of plain RGB pixels, for the formats a PDF writer cannot embed as they
// stand. JPEG files are decoded by libjpeg (pictures in print inks turned into RGB) and
// PNG pictures by libpng; Windows bitmaps and icons by readers of ours (1, 4, 8, 16, 24 and
// 32 bits per pixel, 16 and 32 also by bit fields; 4 and 8 also run-length coded, played by
// the metafiles' bitmap reader, Dib.h; or a PNG picture inside the icon); transparent
// pixels become white; a bitmap is written back as a 24-bit BMP file.
//
//   .jpg ──DecodeJpeg──┐
//   .png ──DecodePng───┤
//   .bmp ──ReadBmp─────┼──▶ RgbImage ──WriteBmp──▶ .bmp
//   .ico ──ReadIco─────┤            ──(raw RGB)──▶ PDF image
//   .gif ──DecodeGif───┘
//   (an icon's PNG entry: DecodePng; GIF pictures: our reader in Gif.h)
//
// Every reader raises ui::EInvalidGraphic with a clear text for data it cannot read. A
// header is checked before the pixels get a buffer: a picture of more than 100 million
// pixels, or more than 20,000 a side, is refused, and a bitmap's rows must fit in its file.
#pragma once
#include <cstdint>
#include <string>

namespace kv::print {

struct RgbImage {
    int width = 0, height = 0;
    std::string rgb;  // width * height * 3 bytes, top row first
};

// Whether a picture of `width` x `height` pixels may be decoded; RefuseSize raises the error
// that names the picture ("GIF picture", ...) and the size it claims.
bool UsableSize(std::int64_t width, std::int64_t height);
[[noreturn]] void RefuseSize(const std::string& picture, std::int64_t width, std::int64_t height);

RgbImage DecodeJpeg(const std::string& bytes);
RgbImage DecodePng(const std::string& bytes);
RgbImage ReadBmp(const std::string& bytes);
// The largest picture of the icon file.
RgbImage ReadIco(const std::string& bytes);
std::string WriteBmp(const RgbImage& image);

}  // namespace kv::print
