// src/platform/print/EmfPlayable.h
//
// An EMF rewritten so that libemf2svg draws its bitmaps as the device would:
//
//   header records… ──▶ header' records'
//
//   - a bitmap compressed with run lengths (RLE8, RLE4), which the converter cannot read,
//     becomes plain 32-bit rows; the pixels its codes skip get alpha 0 and so keep what
//     lies beneath, as the device leaves them;
//   - a bitmap drawn by AND or by OR, as drawing programs write a rotated bitmap (an OR
//     mask, then the bitmap by AND), becomes such rows too, its white (AND) or black (OR)
//     transparent: the converter ignores the raster operation and would paint them;
//   - header': the file's size and its count of records follow.
// Bitmaps of other kinds, and records of other types, are passed on as they are.
#pragma once
#include <string>

#include "platform/print/MetafileBytes.h"

namespace kv::print {

// The bytes `r` reads, which begin with an EMF's header.
std::string PlayableEmf(const MetafileReader& r);

}  // namespace kv::print
