// src/platform/print/WmfPlayable.h
//
// A WMF rewritten so that libwmf plays it as the file means it:
//
//   [placeable header] header records… ──▶ [placeable header, as it was] header' records'
//
//   - libwmf starts every state a SaveDC opens with the default text alignment, ROP2 mode,
//     background mode and colour and text colour, where the device keeps the current ones:
//     after each SaveDC, and after each RestoreDC (whose target, relative or absolute, is
//     followed on a stack of our own), those in force are set again, so text aligned on its
//     baseline stays on it, a gradient painted by XOR passes inside saved states is seen as
//     one, and text in a saved state keeps its colour and a transparent background (the
//     office suite sets the mode once, before its first SaveDC);
//   - libwmf draws a bitmap whose rows run top-down (a negative height) as nothing: its
//     rows are turned bottom-up; every bitmap, a pattern brush's too, is checked first
//     (CheckedDib), so a damaged one, a record too short for its bitmap, or more pixels in
//     all than a picture may have, refuse the picture (libwmf would read such a bitmap as
//     its header states, for seconds or for ever);
//   - a DIBSTRETCHBLT of no bitmap, which libwmf reads as one with a bitmap (a field out
//     of place, and seconds spent on a bitmap that is not there), becomes the PATBLT it is;
//   - GDI keeps an object deleted while a device context's state holds it (selected, or
//     selected in a state SaveDC put aside) until the last state lets go of it, while
//     its slot is free at once for the next object made; libwmf frees the slot and draws
//     with whatever is made in it next, and it selects each object it makes: the file's
//     slots are kept in a table of our own and named in SELECTOBJECT, SELECTPALETTE,
//     DELETEOBJECT and the region records by libwmf's slots, in which such an object
//     stays, its deletion put off until no state holds it; after each object made, the
//     one selected before is selected again; a pattern brush of the old bitmap format,
//     for which libwmf keeps no slot, takes a slot of the file alone, and the records
//     that name it are left out;
//   - a monochrome pattern brush made from a bitmap (BS_PATTERN) is drawn in the text
//     colour for its 0 bits and the background colour for its 1 bits, those of the moment
//     it fills, whatever colours its bitmap states; libwmf keeps no brush's style: its
//     colours become black and white, and where its bitmap lies is told to the device;
//   - the mapping is played as GDI maps it for a player (WmfMapping): libwmf is set to
//     MM_ANISOTROPIC before the first record, and given the window's and the viewport's
//     extents of the scale in force whenever it changes (after a RestoreDC too, as libwmf
//     keeps one viewport extent for all states); the records that set the mapping are
//     left out, and where logical 0, 0 lands is handed to the player as shifts of the plane;
//   - header': the file's size, its largest record and its count of objects follow the
//     records added and left out.
#pragma once
#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/print/MetafileBytes.h"
#include "platform/print/WmfMapping.h"

namespace kv::print {

// Where logical 0, 0 lands on the picture, in pixels, from the record libwmf plays of index
// `from` on (0: the first), which is after `from` records played.
struct WmfShift {
    std::size_t from;
    std::array<double, 2> pixels;
};

struct PlayableWmf {
    std::string bytes;
    // Where in `bytes` the bitmaps of the monochrome bitmap pattern brushes begin: black
    // is the text colour, white the background colour.
    std::vector<std::size_t> twoColourPatterns;
    // The shifts of the plane that libwmf maps onto, the first from the file's first record
    // on: libwmf places no origin as the mapping does.
    std::vector<WmfShift> shifts;
};

// The bytes `r` reads, which begin with a WMF's header or its placeable header, played into `frame`.
PlayableWmf PlayableWmfOf(const MetafileReader& r, const WmfFrame& frame);

}  // namespace kv::print
