// src/platform/print/Gif.h
//
// GIF pictures (GIF87a and GIF89a) as a still picture shows them: the first frame on the
// logical screen, which grows to hold the frame when it is smaller. The frame's colours come
// from its own table, else from the file's global one (an index beyond the table is black);
// interlaced rows go to their places; the colour that a graphic control block names
// transparent shows white, and so do the parts of the screen the frame leaves uncovered, as
// the other readers lay transparent parts on white. Later frames are never read.
//
//   header ─▶ global colours ─▶ extensions (the last graphic control before the frame
//   counts) ─▶ image descriptor ─▶ local colours ─▶ LZW sub-blocks ──codes──▶ colour
//   indexes ──rows (interlaced: passes 8, 8, 4, 2)──▶ RgbImage
//
// Damaged data raises ui::EInvalidGraphic with its reason: a file that ends early, a code
// the table does not hold yet, fewer pixels than the frame has, no frame at all, or a size
// beyond Bitmap.h's budget (checked before the pixels get a buffer).
#pragma once
#include <string>

#include "platform/print/Bitmap.h"

namespace kv::print {

RgbImage DecodeGif(const std::string& bytes);

}  // namespace kv::print
