// src/platform/print/WmfSvgDevice.h
//
// The drawing device that libwmf's player draws a WMF on. The player stays what it is
// good at: it reads the records, keeps the device context (the brush, pen and font
// selected, the text and background colours, the background and ROP2 modes), maps
// logical coordinates onto the picture's plane and measures text. Each drawing call it
// makes, with that context, lands in our own calls here, which write the SVG elements:
//
//   records ──libwmf's player──▶ call + DC ──WmfSvgDevice──▶ element ──────────────────▶ SVG text
//            (DC state, mapping,  (brush + hatch,   │                                    ▲
//             font metrics)        pen, font,        └─ROP2 XOR run, a shape, XOR run──▶ held back,
//                                  colours, modes)      then the run clipped to the shape┘
//
//   - colours are the ones the records state; shapes are drawn aliased, as GDI draws
//     them (crisp edges on fills and strokes, not on text or bitmaps), and a pen is at
//     least one pixel wide: a cosmetic pen (width 0) or a geometric one thinner than a
//     pixel at the mapping draws a hairline;
//   - a hatched brush is a pattern of 8 x 8 pixels over the background colour when the
//     background mode is opaque, over what lies beneath when it is transparent;
//   - a pattern brush is its bitmap tiled from the picture's origin, a pixel of it a
//     pixel, whatever the shape it fills; a monochrome one made from a bitmap takes the
//     text colour for its black and the background colour for its white, those in force
//     when it fills. Which bitmaps those are is told by where they lie in the file (see
//     WmfPlayable.h): the bitmaps libwmf reads pass through here on their way to its own
//     device, which keeps them;
//   - text is turned to UTF-8 from its font's character set (in the Symbol face of the
//     symbol set, into the signs that face draws: • and Greek letters) and escaped; the player
//     places right-aligned text (TA_RIGHT) as centred text, so it is moved back along its
//     baseline by half the width the player measured, or that its record's spacing gives;
//     with an opaque background mode its box is painted in the background colour first;
//     an underlined or struck-out font draws its lines as the text's decoration, in its
//     colour and turned with it;
//   - PATBLT paints its box with the brush, black or white; the inverting operations
//     blend by difference, as near as SVG comes to them;
//   - SVG cannot combine with what lies beneath: a drawing program paints a gradient with
//     its stripes by XOR, the shape in black by copy and the same stripes by XOR again,
//     which leaves the stripes inside the shape. Such a run is held back until its second
//     pass and drawn as that: the stripes clipped to the shape. Any other ROP2 mode, and
//     an XOR run that is not so paired, is drawn as copy;
//   - a flood fill draws nothing: SVG cannot fill up to a colour already on the picture;
//   - a bitmap drawn by OR or by AND (the mask pair of a rotated or transparent bitmap)
//     gets a PNG in which the pixels that leave the picture beneath as it is (black for
//     OR, white for AND) are transparent, as the EMF path draws the pair.
//
// The player's SVG device keeps the frame (its box, width and height) and reads bitmaps
// (bitmap records' and pattern brushes'); it writes nothing. The SVG text is gathered here.
#pragma once
#include <libwmf/api.h>
#include <libwmf/ipa.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/rtl/Charsets.h"

namespace kv::print {

class WmfSvgDevice {
public:
    // Takes over the drawing calls of `api`, whose device is libwmf's SVG device, for as
    // long as both live.
    explicit WmfSvgDevice(wmfAPI* api);
    ~WmfSvgDevice();
    WmfSvgDevice(const WmfSvgDevice&) = delete;
    WmfSvgDevice& operator=(const WmfSvgDevice&) = delete;

    // The places in the file of the bitmaps of the pattern brushes that are drawn in the
    // text colour where they are black and the background colour elsewhere.
    void TwoColourPatternsAt(const std::vector<std::size_t>& places) {
        fTwoColourPatternsAt.insert(places.begin(), places.end());
    }

    // The stream the SVG device is given; nothing is written into it.
    wmfStream* Out() { return &fOut; }
    std::string TakeSvg() { return std::move(fSvg); }

private:
    friend struct DeviceCalls;

    // Where the element of a call that draws with the ROP2 mode of `dc` (copy without
    // one) goes: the text, or the run held back.
    std::string& Sink(wmfDC* dc);
    // After an element: a second XOR pass as long as the first ends its run.
    void Written();
    // The run held back, drawn.
    void Settle();
    // The fill of a hatched brush, its pattern kept for the picture's definitions.
    std::string HatchFill(unsigned hatch, wmfRGB colour, const wmfRGB* background);
    // The fill of a pattern brush: its bitmap tiled from the picture's origin, one of its
    // pixels a pixel, in the DC's colours where the brush takes them.
    std::string PatternFill(wmfBMP& bitmap, const wmfDC& dc);
    // `bytes` in the character set of `font` (none: the default set), as UTF-8; in the
    // Symbol face of the symbol set, the signs it draws (Greek letters, •, …).
    std::string Utf8(std::string_view bytes, const wmfFont* font);

    wmfAPI* fApi;
    void (*fReadBitmap)(wmfAPI*, wmfBMP_Read_t*) = nullptr;  // libwmf's SVG device's
    wmfStream fOut{};
    std::string fSvg;
    // The plane's origin and pixels a unit, from the frame.
    double fLeft = 0, fTop = 0, fScaleX = 1, fScaleY = 1;
    wmfD_Coord fTextShift{};
    enum class Stage { None, FirstXor, Shape, SecondXor } fStage = Stage::None;
    std::string fRuns[3];
    int fClips = 0;
    // The patterns of the hatches used, which go before the drawing.
    std::unordered_map<std::uint64_t, int> fHatches;
    std::string fPatterns;
    std::size_t fPatternsAt = 0;
    // The patterns of the pattern brushes' bitmaps, by their width and pixels.
    std::unordered_map<std::string, int> fBitmapPatterns;
    std::unordered_set<std::size_t> fTwoColourPatternsAt;
    std::unordered_set<const void*> fTwoColour;  // the bitmaps read from those places
    CodePageDecoder fDecoder;
};

}  // namespace kv::print
