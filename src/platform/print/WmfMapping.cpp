/*
 * Keeps a window and a viewport, each an origin and an extent, in step with the records handed to
 * Follow, and turns them into what the player is given. Follow changes the state through SetMode
 * and SetExtent, which decide what is refused and, in the isotropic mode, call KeepAspect. Played,
 * PlayedSince and Shift only read it, all through PlayedExtents, so that the shift is worked out
 * at the very scale the records set.
 */
#include "platform/print/WmfMapping.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <numeric>

namespace kv::print {

namespace {

constexpr unsigned kSetMapMode = 0x0103, kSetWindowOrg = 0x020B, kSetWindowExt = 0x020C, kSetViewportOrg = 0x020D,
                   kSetViewportExt = 0x020E, kOffsetWindowOrg = 0x020F, kOffsetViewportOrg = 0x0211,
                   kScaleWindowExt = 0x0410, kScaleViewportExt = 0x0412;
constexpr unsigned kText = 1, kIsotropic = 7, kAnisotropic = 8;
// Logical units an inch of MM_LOMETRIC, MM_HIMETRIC, MM_LOENGLISH, MM_HIENGLISH and MM_TWIPS.
constexpr long long kUnitsPerInch[] = {254, 2540, 100, 1000, 1440};
constexpr long long kPixelsPerInch = 96;
constexpr std::size_t kRecordHeader = 6;
// The extents the device takes are ints; libwmf reads those it is given as 16-bit words.
constexpr long long kMaxExtent = std::numeric_limits<std::int32_t>::max(), kMaxPlayedExtent = 0x7FFF;

// The record of `function` with a point's or an extent's two words, y first as WMF states them.
std::string PairRecord(unsigned function, const WmfMapping::Pair& p) {
    std::string record;
    // Five words: two for the size, one for the function and two parameters, 10 bytes in all.
    PutLe(record, 5, 4);
    PutLe(record, function, 2);
    // A negative value goes out as its low 16 bits: -96 becomes 0xFFA0.
    PutLe(record, static_cast<std::uint32_t>(p[1]), 2);
    PutLe(record, static_cast<std::uint32_t>(p[0]), 2);
    return record;
}

// `value` rounded, an extent: 1 or -1 rather than 0.
long long RoundedExtent(double value) {
    const long long rounded = std::llround(value);
    // The sign is kept because it is the axis's direction: 0.3 gives 1 and -0.3 gives -1.
    return rounded != 0 ? rounded : value < 0 ? -1 : 1;
}

long long Scaled(long long extent, long long numerator, long long denominator) {
    // Multiplying first keeps the fraction until the end: 5 by 3/2 gives 7, not 5. SetExtent is
    // what refuses the 0.
    return denominator == 0 ? 0 : extent * numerator / denominator;  // 0 is refused
}

}  // namespace

WmfMapping::WmfMapping(const WmfFrame& frame)
    : fMode(kAnisotropic),
      fWindowOrg{frame.left, frame.top},
      fWindowExt{frame.width, frame.height},
      fViewportOrg{0, 0},
      fViewportExt{frame.pixelWidth, frame.pixelHeight} {}

bool WmfMapping::Sets(unsigned function) {
    for (unsigned f : {kSetMapMode, kSetWindowOrg, kSetWindowExt, kSetViewportOrg, kSetViewportExt, kOffsetWindowOrg,
                       kOffsetViewportOrg, kScaleWindowExt, kScaleViewportExt})
        if (f == function) return true;
    return false;
}

bool WmfMapping::Follow(const MetafileReader& r, std::size_t at, unsigned function, std::size_t bytes) {
    // The high byte of a function tells its parameters' words, which run backwards: y before x.
    if (bytes < kRecordHeader + 2 * (function >> 8)) return false;
    // The i-th parameter in file order, signed, so origins and extents may be negative.
    const auto word = [&](std::size_t i) { return static_cast<long long>(r.Int16(at + kRecordHeader + 2 * i)); };
    switch (function) {
    case kSetMapMode: SetMode(r.Word16(at + kRecordHeader)); break;
    case kSetWindowOrg: fWindowOrg = {word(1), word(0)}; break;
    case kSetViewportOrg: fViewportOrg = {word(1), word(0)}; break;
    case kOffsetWindowOrg: fWindowOrg = {fWindowOrg[0] + word(1), fWindowOrg[1] + word(0)}; break;
    case kOffsetViewportOrg: fViewportOrg = {fViewportOrg[0] + word(1), fViewportOrg[1] + word(0)}; break;
    case kSetWindowExt: SetExtent(fWindowExt, word(1), word(0)); break;
    case kSetViewportExt: SetExtent(fViewportExt, word(1), word(0)); break;
    case kScaleWindowExt:
    case kScaleViewportExt: {
        Pair& extent = function == kScaleWindowExt ? fWindowExt : fViewportExt;
        // The words run y denominator, y numerator, x denominator, x numerator. An x extent of 100
        // with word(3) = 3 and word(2) = 2 becomes 150.
        SetExtent(extent, Scaled(extent[0], word(3), word(2)), Scaled(extent[1], word(1), word(0)));
        break;
    }
    }
    return true;
}

void WmfMapping::SetMode(unsigned mode) {
    if (mode == kText) {
        fWindowExt = fViewportExt = {1, 1};
    } else if (mode > kText && mode < kIsotropic) {
        // Mode 2 takes the first entry, 254, and mode 6 the last, 1440.
        const long long units = kUnitsPerInch[mode - kText - 1];
        fWindowExt = {units, units};
        fViewportExt = {kPixelsPerInch, -kPixelsPerInch};
    } else if (mode != kIsotropic && mode != kAnisotropic) {
        // Leaves before fMode is assigned, so an unknown mode keeps the old mode as well as its
        // extents.
        return;
    }
    fMode = mode;
    if (fMode == kIsotropic) KeepAspect();
}

// The extents of MM_TEXT and the modes of fixed units stay what the mode made them.
void WmfMapping::SetExtent(Pair& extent, long long x, long long y) {
    const auto refused = [](long long v) { return v == 0 || std::llabs(v) > kMaxExtent; };
    // Both axes are checked before either is stored: one bad value leaves the whole extent as it
    // was.
    if ((fMode != kIsotropic && fMode != kAnisotropic) || refused(x) || refused(y)) return;
    extent = {x, y};
    if (fMode == kIsotropic) KeepAspect();
}

// The viewport's extent along the axis of the larger scale shrunk to the other's scale.
void WmfMapping::KeepAspect() {
    // Absolute values, so that a mirrored axis is compared by its size alone.
    const double scaleX = std::fabs(double(fViewportExt[0]) / double(fWindowExt[0]));
    const double scaleY = std::fabs(double(fViewportExt[1]) / double(fWindowExt[1]));
    if (scaleX == scaleY) return;
    long long& larger = scaleX > scaleY ? fViewportExt[0] : fViewportExt[1];
    // With a window of 100 x 100 and a viewport of 200 x 100 the scales are 2 and 1, and the
    // viewport becomes 100 x 100. The shrunk extent replaces the stored one, so the order of later
    // extent records matters.
    larger = RoundedExtent(double(larger) * std::min(scaleX, scaleY) / std::max(scaleX, scaleY));
}

std::array<WmfMapping::Pair, 2> WmfMapping::PlayedExtents() const {
    Pair window = fWindowExt, viewport = fViewportExt;
    for (int i = 0; i < 2; ++i) {
        long long& w = window[i];
        long long& v = viewport[i];
        if (std::max(std::llabs(w), std::llabs(v)) <= kMaxPlayedExtent) continue;
        // Dividing by the common divisor loses nothing: 40000 and 20000 become 2 and 1.
        const long long common = std::gcd(w, v);
        w /= common, v /= common;
        const double larger = double(std::max(std::llabs(w), std::llabs(v)));
        if (larger <= kMaxPlayedExtent) continue;
        // Both are shrunk by one factor, which keeps the ratio up to rounding: 100000 and 3 become
        // 32767 and 1.
        for (long long* e : {&w, &v}) *e = RoundedExtent(double(*e) * kMaxPlayedExtent / larger);
    }
    return {window, viewport};
}

std::string WmfMapping::Played() const {
    std::string mode;
    PutLe(mode, 4, 4);
    PutLe(mode, kSetMapMode, 2);
    // The mode goes first, as extents take effect only in a mode that lets them be set.
    PutLe(mode, kAnisotropic, 2);
    const auto [window, viewport] = PlayedExtents();
    return mode + PairRecord(kSetViewportExt, viewport) + PairRecord(kSetWindowExt, window);
}

std::string WmfMapping::PlayedSince(const WmfMapping& before) const {
    const auto [window, viewport] = PlayedExtents();
    const auto [windowBefore, viewportBefore] = before.PlayedExtents();
    std::string records;
    // Extents are compared as played: 40000 to 20000 and 60000 to 30000 both play as 2 to 1 and
    // need no record. A moved origin shows in Shift alone.
    if (viewport != viewportBefore) records += PairRecord(kSetViewportExt, viewport);
    if (window != windowBefore) records += PairRecord(kSetWindowExt, window);
    return records;
}

std::array<double, 2> WmfMapping::Shift() const {
    const auto [window, viewport] = PlayedExtents();
    std::array<double, 2> shift{};
    // With a window origin of 100, a viewport extent of 200 over a window extent of 400 and a
    // viewport origin of 10, the shift is 10 - 50 = -40 pixels.
    for (int i = 0; i < 2; ++i)
        shift[i] = double(fViewportOrg[i]) - double(fWindowOrg[i]) * double(viewport[i]) / double(window[i]);
    return shift;
}

}  // namespace kv::print
