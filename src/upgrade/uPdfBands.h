// src/upgrade/uPdfBands.h
//
// The conversion of one band of a stored PDF page layout to the layout that places
// controls by their position inside boxes:
//
//   band ──SortControlsByTop──▶ children ordered by `top` (adjacent exchanges; an exchanged
//          element keeps only the attributes its type places) ──SetBoxParents──▶ each control
//          strictly inside a "box" before it gets `parent` = the box's element name
//
// `top`, `left`, `width` and `height` must be whole numbers: one that is not raises
// EConvertError and ends the conversion where it stands.
#pragma once
#include <pugixml.hpp>

namespace kv {

// Orders the band's children by `top`, ascending; equal tops keep their order.
pugi::xml_node SortControlsByTop(pugi::xml_node band);
// Gives each control the box that contains it; the last containing box wins.
void SetBoxParents(pugi::xml_node band);
// The containment pass of the box that is child `box` of the band, over the children after it.
void SetBoxParent(pugi::xml_node band, int box);

}  // namespace kv
