// src/platform/print/WmfPlayable.h
//
// A WMF rewritten so that libwmf plays it as the file means it:
//
//   [placeable header] header records… ──▶ [placeable header, as it was] header' records'
//
//   - libwmf starts every state a SaveDC opens with the default text alignment, where the
//     device keeps the current one: after each SaveDC, and after each RestoreDC (whose
//     target, relative or absolute, is followed on a stack of our own), the alignment in
//     force is set again, so text aligned on its baseline stays on it;
//   - libwmf draws a bitmap whose rows run top-down (a negative height) as nothing: its
//     rows are turned bottom-up; every bitmap, a pattern brush's too, is checked first
//     (CheckedDib), so a damaged one, a record too short for its bitmap, or more pixels in
//     all than a picture may have, refuse the picture (libwmf would read such a bitmap as
//     its header states, for seconds or for ever);
//   - header': the file's size and its largest record follow the records added.
#pragma once
#include <string>

#include "platform/print/MetafileBytes.h"

namespace kv::print {

// The bytes `r` reads, which begin with a WMF's header or its placeable header.
std::string PlayableWmf(const MetafileReader& r);

}  // namespace kv::print
