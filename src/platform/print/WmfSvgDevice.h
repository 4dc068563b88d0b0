// src/platform/print/WmfSvgDevice.h
//
// libwmf's SVG device with three of its faults mended around its own drawing calls. It
// stays the device that writes every element (shapes, text, bitmaps, their places); each
// call that libwmf's player makes passes through here on its way:
//
//   player ──call──▶ WmfSvgDevice ──the call, with stand-in colours──▶ SVG device ──▶ text
//                         └──in the text that call wrote: true colours, our PNG◀──┘
//
//   - the device writes every colour as the nearest of the SVG colour names (#729FCF as
//     cornflowerblue, #1F6FB2 as teal), inside its own calls, so the true colour cannot
//     be handed to it: while it draws, the brush, pen, text, background and pixel colours
//     are each a colour of its name table that stands for that role alone, and in what the
//     call wrote each stand-in's name becomes the colour the record stated, as #RRGGBB
//     (a gradient's stripes are shapes of their own colours);
//   - the player places right-aligned text (TA_RIGHT) as centred text: it is moved back
//     along its baseline by half the width the player measured, or that its record's
//     spacing gives;
//   - a bitmap drawn by OR or by AND (the mask pair of a rotated or transparent bitmap)
//     is drawn opaque, and the device's PNG writer loses a bitmap's alpha: its PNG is
//     replaced by one of ours in which the pixels that leave the picture beneath as it is
//     (black for OR, white for AND) are transparent, as the EMF path draws the pair.
//
// The SVG text is gathered here, in the device's output stream.
#pragma once
#include <libwmf/api.h>
#include <libwmf/ipa.h>

#include <string>

namespace kv::print {

class WmfSvgDevice {
public:
    // Takes over the drawing calls of `api`, whose device is libwmf's SVG device, for as
    // long as both live.
    explicit WmfSvgDevice(wmfAPI* api);
    WmfSvgDevice(const WmfSvgDevice&) = delete;
    WmfSvgDevice& operator=(const WmfSvgDevice&) = delete;

    // The stream the SVG device is to write into.
    wmfStream* Out() { return &fOut; }
    std::string TakeSvg() { return std::move(fSvg); }

    // For the drawing calls: the SVG device's own calls, the text written so far, and how
    // far the text being drawn is moved from where the player put it.
    const wmfFunctionReference& Calls() const { return fCalls; }
    std::string& Svg() { return fSvg; }
    wmfD_Coord& TextShift() { return fTextShift; }

private:
    wmfFunctionReference fCalls{};
    wmfStream fOut{};
    std::string fSvg;
    wmfD_Coord fTextShift{};
};

}  // namespace kv::print
