// src/platform/print/WmfMapping.h
//
// Where a WMF's logical units land on the picture, as GDI maps them while a player plays the
// picture into its frame, and the records that make libwmf's player map them so:
//
//   the player's DC: MM_ANISOTROPIC, window = the frame, viewport = the picture's pixels
//        │
//   SETMAPMODE, SETWINDOWORG/EXT, SETVIEWPORTORG/EXT, OFFSET…ORG, SCALE…EXT ──Follow──▶ mode, origins, extents
//        │                                          (SaveDC and RestoreDC: the caller's stack of states)
//        ▼
//   pixel = (logical − window origin) × viewport extent / window extent + viewport origin
//
//   - MM_TEXT and the modes of fixed units (MM_LOMETRIC … MM_TWIPS, whose y axis runs
//     upwards) set the extents they stand for, at 96 pixels an inch; an extent set in them
//     changes nothing;
//   - MM_ANISOTROPIC and MM_ISOTROPIC keep the extents in force, so that a file that sets
//     its window in either, before or after the mode, is mapped onto the picture as the
//     player maps a file that sets no mode; MM_ISOTROPIC shrinks the viewport's extent along
//     one axis until a unit is as wide as it is high;
//   - what the device refuses changes nothing: a mode it has not, an extent of 0 or beyond
//     its ints (also as the result of a scale), a scale by 0.
//
// libwmf's player follows MM_ANISOTROPIC's extents as GDI does, but keeps one viewport extent
// for all states, and places the origins its own way: it is given MM_ANISOTROPIC once,
// window and viewport extents of the same scale (within its 16 bits) whenever the scale
// changes, its window origin at 0, 0, and the plane's shift in pixels (Shift) is set on it
// by the caller from the record on that changes it.
#pragma once
#include <array>
#include <cstddef>
#include <string>

#include "platform/print/MetafileBytes.h"

namespace kv::print {

// The window a player sets before a WMF's records play, in logical units (the placeable
// header's box, or a window at 0, 0 as large as the file's), and the picture's size in
// pixels, the viewport it maps the window onto; a unit a pixel unless given.
struct WmfFrame {
    int left = 0, top = 0, width = 1, height = 1;
    int pixelWidth = 1, pixelHeight = 1;
};

class WmfMapping {
public:
    using Pair = std::array<long long, 2>;  // x, y

    WmfMapping() : WmfMapping(WmfFrame{}) {}
    explicit WmfMapping(const WmfFrame& frame);
    bool operator==(const WmfMapping&) const = default;

    // Whether the record of `function` sets the mapping.
    static bool Sets(unsigned function);
    // Follows such a record at `at`, `bytes` long; false, following nothing, when it is too
    // short for its parameters.
    bool Follow(const MetafileReader& r, std::size_t at, unsigned function, std::size_t bytes);

    // The records that start libwmf in this mapping, and those that take it from `before`
    // to this one (none when the scale is the same).
    std::string Played() const;
    std::string PlayedSince(const WmfMapping& before) const;
    // The pixels the plane that libwmf maps onto is moved by: where logical 0, 0 lands.
    std::array<double, 2> Shift() const;

private:
    void SetMode(unsigned mode);
    void SetExtent(Pair& extent, long long x, long long y);
    void KeepAspect();
    // The window's and the viewport's extents as libwmf takes them: 16 bits each, of
    // nearly the same scale.
    std::array<Pair, 2> PlayedExtents() const;

    unsigned fMode;
    Pair fWindowOrg, fWindowExt, fViewportOrg, fViewportExt;
};

}  // namespace kv::print
