// src/platform/ui/TextWidth.h
//
// How wide a text is on a screen of 96 pixels per inch. The program has no screen,
// yet grid output wraps its cells where the text would reach the column's edge, so it
// measures with the real faces: fontconfig finds the face of the font's name and
// style (the Windows faces that fonts-wine ships in its own folder are made known to
// it), FreeType gives each character's hinted advance at the font's pixel size.
//
//   ui::Font ──fontconfig──▶ face file ──FreeType (pixel size = points * 96 / 72)──▶ Σ advances
//   (each character's advance is loaded once per face and size, then kept)
//
// Faces are loaded once per process and shared; a lock guards them.
#pragma once
#include <string>

#include "platform/ui/Font.h"

namespace kv::ui {

// The width in pixels; raises kv::Exception when no face can be loaded at all.
int TextWidth(const Font& font, const std::string& text);

}  // namespace kv::ui
