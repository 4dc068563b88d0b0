// src/platform/print/Hatch.h
//
// The hatches of GDI's hatched brushes: lines one pixel wide in a cell of 8 x 8 device
// pixels, which the device tiles from its origin:
//
//   style (HS_HORIZONTAL 0 … HS_DIAGCROSS 5; another is drawn as a cross), x, y in the cell
//     ──HatchCovers──▶ whether a line passes that pixel
#pragma once

namespace kv::print {

constexpr int kHatchCell = 8;

constexpr bool HatchCovers(unsigned style, int x, int y) {
    enum : unsigned { kHorizontal, kVertical, kFalling, kRising, kCross, kDiagonalCross };
    if (style > kDiagonalCross) style = kCross;
    const bool horizontal = style == kHorizontal || style == kCross, vertical = style == kVertical || style == kCross;
    const bool falling = style == kFalling || style == kDiagonalCross, rising = style == kRising || style == kDiagonalCross;
    return (horizontal && y == kHatchCell / 2) || (vertical && x == kHatchCell / 2) || (falling && x == y) ||
           (rising && x == kHatchCell - 1 - y);
}

}  // namespace kv::print
