// src/platform/print/EmfPlayable.h
//
// An EMF rewritten so that libemf2svg draws its bitmaps, hatches, text boxes and restored
// mappings as the device would:
//
//   header records… ──▶ header' records'
//
//   - a bitmap compressed with run lengths (RLE8, RLE4), which the converter cannot read,
//     becomes plain 32-bit rows; the pixels its codes skip get alpha 0 and so keep what
//     lies beneath, as the device leaves them;
//   - a bitmap drawn by AND or by OR, as drawing programs write a rotated bitmap (an OR
//     mask, then the bitmap by AND), becomes such rows too, its white (AND) or black (OR)
//     transparent: the converter ignores the raster operation and would paint them;
//   - a bitmap of ALPHABLEND whose constant alpha is below full, or whose own alpha counts
//     (its colours premultiplied by it), becomes such rows of plain alpha: the converter
//     reads neither, drawing the bitmap opaque or its half-transparent pixels too dark;
//   - TRANSPARENTBLT, which the converter does not draw, becomes STRETCHDIBITS of such
//     rows, its transparent colour of alpha 0;
//   - a monochrome pattern brush, whose colours the converter takes from the text and
//     background colours instead of its colour table, becomes such rows too;
//   - a shape filled with a hatched brush, which the converter fills with the hatch's colour
//     alone, is filled with a pattern brush of our own, a cell of the hatch over the
//     background colour (background mode opaque) or over nothing (transparent), as the
//     state stands when the shape is drawn;
//   - text drawn with ETO_OPAQUE (also of no characters, as programs fill a rectangle fast)
//     has its box painted first in the background colour in force, by records of our own:
//     the converter draws the text alone;
//   - EXCLUDECLIPRECT, which the converter takes for INTERSECTCLIPRECT, INTERSECTCLIPRECT,
//     which it takes for the whole region, and EXTSELECTCLIPRGN, which it leaves out, become
//     the clipping path of the boxes of the region as the device makes it; a region of more
//     than 4,096 boxes, and each path once the converter holds paths of 131,072 corners in all
//     (counting the copy it keeps at each SaveDC), is the box that holds it;
//   - a gradient painted by XOR as drawing programs paint one (the stripes by XOR, the shape
//     black by copy, the same stripes by XOR again), which the converter paints all over the
//     shape's box, has the first stripes and the shape clipped to nothing and the second ones
//     to the shape within the region in force, which is clipped to again after them;
//   - a record that draws lines alone with no pen (PS_NULL), which the converter draws in the
//     brush's colour, is left out, or becomes MOVETOEX to its last point where it moves the
//     current position on; STROKEPATH with no pen becomes ABORTPATH;
//   - CREATEPEN wider than a pixel, which the converter draws a pixel wide, becomes EXTCREATEPEN
//     of a geometric pen so wide; a geometric pen's width, to which the converter applies the
//     world transform but not the mapping, is stated in the device's pixels;
//   - ELLIPSE, RECTANGLE or ROUNDRECT while a path is made, which the converter writes into the
//     path as an element so that the drawing is no picture, becomes POLYGON of its outline;
//   - ARC, CHORD and PIE, whose radii the converter maps as points, are played where the
//     converter's mapping moves an origin with the origins at 0, 0 and the world moved instead;
//   - ROUNDRECT's corner, whose width and height the converter takes for radii and maps as a
//     point, is stated so that the converter finds the radii the device draws;
//   - a 32-bit bitmap that the device copies opaque, which the converter blends by its fourth
//     byte, becomes rows of that byte full;
//   - EXTTEXTOUTW that states its characters' advances, which the converter does not follow,
//     becomes one such record for each character, where the advances place it;
//   - EXTTEXTOUTW in the Symbol face of the symbol set holds the face's bytes as U+F000 + byte,
//     where the face has its glyphs on the device and no face here has any: they become the
//     signs that face draws there (•, Greek letters, …), as by the RTF reader;
//   - a mapping of fixed units (MM_TEXT, MM_LOMETRIC, ...) whose window or viewport origin is
//     moved, whose origins the converter leaves out, is set as MM_ANISOTROPIC of its scale;
//   - RESTOREDC, after which the converter keeps the mapping (mode, window, viewport) and
//     the world transform in force, is followed by records that set the ones the restored
//     state holds, as they were set, scaled or modified (the mapping as the converter is given it);
//   - header': the file's size, its count of records and of object slots follow.
// Bitmaps of other kinds, and records of other types, are passed on as they are.
#pragma once
#include <string>

#include "platform/print/MetafileBytes.h"

namespace kv::print {

// The bytes `r` reads, which begin with an EMF's header.
std::string PlayableEmf(const MetafileReader& r);

// Whether the device fills every shape of the EMF by the alternate (even-odd) rule, which
// is its rule until a record sets the winding rule; the converter fills by the winding rule.
bool FillsByAlternateRule(const MetafileReader& r);

}  // namespace kv::print
