#include "platform/print/WmfPlayable.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/Graphic.h"
#include "support/SmallMetafiles.h"

namespace kv::print {
namespace {

using test::RestoreDc, test::SaveDc, test::SetRop2, test::SetTextAlign;

constexpr unsigned kCopyPen = 13, kXorPen = 7;

// The frame of 200 x 100 units on 200 x 100 pixels.
constexpr WmfFrame kFrame{0, 0, 200, 100, 200, 100};

PlayableWmf PlayableOf(const std::string& wmf) {
    const std::string name = "drawing.wmf";
    return PlayableWmfOf(MetafileReader(wmf, name, "WMF"), kFrame);
}
std::string Playable(const std::string& wmf) { return PlayableOf(wmf).bytes; }

// `records` after those that start libwmf in the frame's mapping: MM_ANISOTROPIC, its
// viewport's extent and its window's.
std::vector<std::string> Begun(std::vector<std::string> records) {
    records.insert(records.begin(), {test::SetMapMode(8), test::SetViewportExt(200, 100), test::SetWindowExt(200, 100)});
    return records;
}

// The records of a WMF, and the records that libwmf is to play instead: the alignment,
// ROP2 mode, background mode and colour and text colour in force set again after each
// SaveDC and RestoreDC. The header states the new size and largest record; a placeable
// header stays in front as it was.
TEST(WmfPlayable, TheStateInForceIsSetAfterEachSaveAndRestore) {
    using test::SetBkColour, test::SetBkMode, test::SetTextColour;
    const std::string copy = SetRop2(kCopyPen), xor_ = SetRop2(kXorPen);
    constexpr std::uint32_t kBlue = 0x1F6FB2, kGreen = 0x00C000;
    // The records that set a state: its alignment and ROP2 mode, and the background and
    // text colours, the device's first ones unless given.
    const auto state = [&](unsigned alignment, const std::string& rop2, unsigned mode = 2, std::uint32_t background = 0xFFFFFF,
                           std::uint32_t text = 0) {
        return std::vector<std::string>{SetTextAlign(alignment), rop2, SetBkMode(mode), SetBkColour(background), SetTextColour(text)};
    };
    const auto joined = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> records;
        for (const auto& part : parts) records.insert(records.end(), part.begin(), part.end());
        return records;
    };
    const struct {
        const char* what;
        std::vector<std::string> records, played;
    } cases[] = {
        {"nothing saved", {SetTextAlign(24)}, {SetTextAlign(24)}},
        {"the default, saved", {SaveDc()}, joined({{SaveDc()}, state(0, copy)})},
        {"relative restores",
         {SetTextAlign(24), SaveDc(), SetTextAlign(6), SaveDc(), RestoreDc(-2)},
         joined({{SetTextAlign(24), SaveDc()}, state(24, copy), {SetTextAlign(6), SaveDc()}, state(6, copy), {RestoreDc(-2)},
                 state(24, copy)})},
        {"an absolute restore",
         {SetTextAlign(24), SaveDc(), SetTextAlign(6), SaveDc(), SetTextAlign(0), RestoreDc(2)},
         joined({{SetTextAlign(24), SaveDc()}, state(24, copy), {SetTextAlign(6), SaveDc()}, state(6, copy),
                 {SetTextAlign(0), RestoreDc(2)}, state(6, copy)})},
        {"a restore of a state never saved",
         {SetTextAlign(24), RestoreDc(-1), RestoreDc(1)},
         joined({{SetTextAlign(24), RestoreDc(-1)}, state(24, copy), {RestoreDc(1)}, state(24, copy)})},
        {"an XOR mode saved, copy inside",
         {xor_, SaveDc(), copy, RestoreDc(-1)},
         joined({{xor_, SaveDc()}, state(0, xor_), {copy, RestoreDc(-1)}, state(0, xor_)})},
        {"colours and a transparent background saved, others inside",
         {SetBkMode(1), SetBkColour(kGreen), SetTextColour(kBlue), SaveDc(), SetTextColour(kGreen), RestoreDc(-1)},
         joined({{SetBkMode(1), SetBkColour(kGreen), SetTextColour(kBlue), SaveDc()}, state(0, copy, 1, kGreen, kBlue),
                 {SetTextColour(kGreen), RestoreDc(-1)}, state(0, copy, 1, kGreen, kBlue)})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Playable(test::Wmf(c.records)), test::Wmf(Begun(c.played))) << c.what;
        EXPECT_EQ(Playable(test::Placeable(test::Wmf(c.records), 200, 100, 96)),
                  test::Placeable(test::Wmf(Begun(c.played)), 200, 100, 96))
            << c.what;
    }
}

TEST(WmfPlayable, ATopDownBitmapIsTurnedAndACompressedOneRefused) {
    const test::WmfWindow window{0, 0, 40, 20};
    const std::string turned = Playable(test::PlainWmf(window, test::WmfFill::TopDownBitmap));
    std::string upright = test::PlainWmf(window, test::WmfFill::TopDownBitmap);
    const std::size_t dib = test::kPlainWmfBitmapAt, rows = dib + 40;
    upright[dib + 8] = 2, upright[dib + 9] = upright[dib + 10] = upright[dib + 11] = 0;  // height 2
    upright.replace(rows, 16, upright.substr(rows + 8, 8) + upright.substr(rows, 8));
    const std::string bitmapOnwards = upright.substr(dib - 28);  // the record, then the file's end
    ASSERT_GE(turned.size(), bitmapOnwards.size());
    EXPECT_EQ(turned.substr(turned.size() - bitmapOnwards.size()), bitmapOnwards);

    try {
        Playable(test::CompressedTopDownWmf());
        ADD_FAILURE() << "a compressed top-down bitmap was taken";
    } catch (const ui::EInvalidGraphic& e) {
        EXPECT_EQ(e.Message(), "The WMF picture drawing.wmf cannot be read: its compressed bitmap runs top-down");
    }
}

// The objects as libwmf is to play them: an object deleted while a state holds it keeps
// its slot, its deletion put off until no state holds it (the last one deleted is still
// selected); what the file makes next is named by libwmf's slot; after each object made
// the one selected before is selected again; the header states the slots libwmf needs.
// A pattern brush of the old bitmap format takes a slot of the file but none of libwmf's,
// and the records that name it are left out.
TEST(WmfPlayable, ObjectsDeletedWhileHeldKeepTheirSlots) {
    using test::SelectObject, test::DeleteObject, test::SolidBrush, test::SetBkColour, test::SetBkMode, test::SetTextColour;
    const std::string black = SolidBrush(0), red = SolidBrush(0xE30613);
    const std::string oldPatternBrush = test::WmfRecord(0x01F9, {8, 8, 2, 1, 1, 0, 0, 0, 0}, std::string(16, '\0'));
    const struct {
        const char* what;
        std::vector<std::string> records, played;
        unsigned objects, playedObjects;  // the slots the file states, and libwmf needs
    } cases[] = {
        {"deleted in a saved state",
         {black, SelectObject(0), SaveDc(), DeleteObject(0), red, RestoreDc(-1), SelectObject(0), DeleteObject(0)},
         {black, SelectObject(0), SaveDc(), SetTextAlign(0), SetRop2(kCopyPen), SetBkMode(2), SetBkColour(0xFFFFFF),
          SetTextColour(0), red, SelectObject(0), RestoreDc(-1), SetTextAlign(0), SetRop2(kCopyPen), SetBkMode(2),
          SetBkColour(0xFFFFFF), SetTextColour(0), SelectObject(1), DeleteObject(0)},
         1, 2},
        {"an old pattern brush", {oldPatternBrush, black, SelectObject(1), SelectObject(0), DeleteObject(0), DeleteObject(1)},
         {oldPatternBrush, black, SelectObject(0)},
         2, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Playable(test::Wmf(c.records, c.objects)), test::Wmf(Begun(c.played), c.playedObjects)) << c.what;
}

// A bitmap stretch of no bitmap (its fields hold a word reserved) fills its destination
// with the brush: it is played as the pattern blit it is.
TEST(WmfPlayable, ABitmapStretchOfNoBitmapIsPlayedAsAPatternBlit) {
    const std::string stretch = test::WmfRecord(0x0B41, {0x0021, 0x00F0, 2, 2, 0, 0, 1, 10, 20, 3, 4});
    const std::string patternBlit = test::WmfRecord(0x061D, {0x0021, 0x00F0, 10, 20, 3, 4});
    EXPECT_EQ(Playable(test::Wmf({stretch})).substr(18), test::Wmf(Begun({patternBlit})).substr(18));  // after the header
}

// The records of the mapping as libwmf is to play them, in MM_ANISOTROPIC throughout: the
// window's and the viewport's extents whenever the scale changes (MM_ISOTROPIC's viewport
// shrunk to keep the aspect, a fixed mode's extents, extents beyond 16 bits brought within
// them), and no origin, the plane shifted instead from the record after the one that moves
// it. A mode the device refuses is left out; a record too short stays for libwmf to report.
TEST(WmfPlayable, TheMappingIsPlayedAsItsScaleAndTheShiftOfThePlane) {
    using test::SetMapMode, test::SetViewportExt, test::SetWindowExt;
    const struct {
        const char* what;
        std::vector<std::string> records, played;
        std::vector<WmfShift> shifts;  // after the first, at 0, 0 from the file's first record
    } cases[] = {
        {"MM_ANISOTROPIC, its window moved and scaled",
         {SetMapMode(8), test::SetWindowOrg(10, 20), SetWindowExt(400, 200)},
         {SetWindowExt(400, 200)},
         {{3, {-10, -20}}, {4, {-5, -10}}}},
        {"MM_ISOTROPIC",
         {SetMapMode(7), SetWindowExt(100, 100)},
         {SetViewportExt(100, 100), SetWindowExt(100, 100)},
         {}},
        {"MM_LOMETRIC, its viewport moved",
         {SetMapMode(2), SetWindowExt(5, 5), test::SetViewportOrg(10, 0)},
         {SetViewportExt(96, -96), SetWindowExt(254, 254)},
         {{5, {10, 0}}}},
        {"a viewport 80,000 pixels wide",
         {test::ScaleViewportExt(400, 1, 1, 1)},
         {SetViewportExt(400, 100), SetWindowExt(1, 100)},
         {}},
        {"a mode the device has not", {SetMapMode(0)}, {}, {}},
        {"a record too short", {test::WmfRecord(0x020C, {5})}, {test::WmfRecord(0x020C, {5})}, {}},
    };
    for (const auto& c : cases) {
        const PlayableWmf playable = PlayableOf(test::Wmf(c.records));
        EXPECT_EQ(playable.bytes.substr(18), test::Wmf(Begun(c.played)).substr(18)) << c.what;  // after the header
        std::vector<WmfShift> shifts = {{3, {0, 0}}};
        shifts.insert(shifts.end(), c.shifts.begin(), c.shifts.end());
        ASSERT_EQ(playable.shifts.size(), shifts.size()) << c.what;
        for (std::size_t i = 0; i < shifts.size(); ++i) {
            EXPECT_EQ(playable.shifts[i].from, shifts[i].from) << c.what << " " << i;
            EXPECT_EQ(playable.shifts[i].pixels, shifts[i].pixels) << c.what << " " << i;
        }
    }
}

}  // namespace
}  // namespace kv::print
