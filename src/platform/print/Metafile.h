// src/platform/print/Metafile.h
//
// Windows metafiles (vector pictures) drawn into bitmaps at the picture's own size.
// Each format becomes an SVG document first, which librsvg draws onto white:
//
//   .wmf ──size: the placeable header's box, else the window extent───────────┐
//        ──its records made playable, its mapping GDI's (WmfPlayable)──libwmf──┤
//          drawing on WmfSvgDevice, our own device──images mended─────────────┤──▶ SVG ──librsvg──▶ RgbImage
//   .emf ──size: the header's frame on the header's reference device──────────┤
//        ──its bitmaps made plain (EmfPlayable)──libemf2svg──images mended────┘
//
// The size is read from the header by us, so a picture is as large as the program that
// made it meant it to be, whatever its drawing covers. Data that is no such metafile,
// or that the library cannot draw, raises ui::EInvalidGraphic naming the picture.
#pragma once
#include <string>

#include "platform/print/Bitmap.h"

namespace kv::print {

// `name` only names the picture in errors.
RgbImage RenderWmf(const std::string& bytes, const std::string& name);
RgbImage RenderEmf(const std::string& bytes, const std::string& name);

}  // namespace kv::print
