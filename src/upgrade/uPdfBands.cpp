// src/upgrade/uPdfBands.cpp
//
// The exchange rebuilds both elements instead of moving them, which is how the layout
// sheds the attributes it no longer uses (`parent`, `cc`, …) on the elements it moves.
#include "upgrade/uPdfBands.h"

#include <string>
#include <vector>

#include "platform/rtl/Text.h"
#include "platform/xml/XmlNodes.h"

namespace kv {

namespace {

// Takes a snapshot of the element children, so callers can insert and remove nodes in the band
// while walking it. Text and comments are left out, so positions in the result count elements
// only.
std::vector<pugi::xml_node> Controls(pugi::xml_node band) {
    std::vector<pugi::xml_node> controls;
    for (pugi::xml_node child : band.children())
        if (child.type() == pugi::node_element) controls.push_back(child);
    return controls;
}

int Whole(pugi::xml_node control, const char* attribute) { return StrToInt(control.attribute(attribute).value()); }

// The attributes an element keeps when it is exchanged: its place and those of its type.
std::vector<const char*> CarriedAttributes(const std::string& type) {
    // A type that matches no branch below keeps just these six.
    std::vector<const char*> carried{"name", "type", "top", "left", "width", "height"};
    const std::string lower = LowerCase(type);
    std::vector<const char*> more;
    if (lower == "textbox" || lower == "memo")
        more = {"fontcolor", "fontsize", "bold", "italic", "constant", "field", "al", "border", "linecolor",
                "applycomma"};
    else if (lower == "grid")
        more = {"fontcolor", "fontsize", "rows", "cols", "colwidths", "coltypes", "colnames", "datasource",
                "rowheight", "startrow", "heading", "titlecolor", "linecolor", "showg", "trcount"};
    else if (lower == "box")
        more = {"linecolor", "linestyle"};
    else if (lower == "image")
        more = {"field", "constant"};
    carried.insert(carried.end(), more.begin(), more.end());
    return carried;
}

// Attributes missing on the source are not created, and those copied follow the order of the list.
void CarryAttributes(pugi::xml_node from, pugi::xml_node to) {
    for (const char* name : CarriedAttributes(from.attribute("type").value()))
        if (pugi::xml_attribute a = from.attribute(name)) to.append_attribute(name).set_value(a.value());
}

}  // namespace

// Bubble sort on the live document: tops 30, 10, 20 become 10, 20, 30 in the first pass, and the
// later passes find nothing to exchange.
pugi::xml_node SortControlsByTop(pugi::xml_node band) {
    std::vector<pugi::xml_node> controls = Controls(band);
    const std::size_t n = controls.size();
    for (std::size_t pass = 0; pass < n; ++pass) {
        for (std::size_t i = 0; i + 1 < n; ++i) {
            const pugi::xml_node a = controls[i], b = controls[i + 1];
            if (!(Whole(b, "top") < Whole(a, "top"))) continue;
            // The new elements go around the old pair, giving newB, a, b, newA, because a and b
            // serve as anchors and attribute sources until they are removed.
            pugi::xml_node newB = band.insert_child_before(b.name(), a);
            CarryAttributes(b, newB);
            pugi::xml_node newA = band.insert_child_after(a.name(), b);
            CarryAttributes(a, newA);
            band.remove_child(a);
            band.remove_child(b);
            // The old handles refer to removed nodes; the next comparison reads position i + 1 and
            // needs the new one.
            controls[i] = newB;
            controls[i + 1] = newA;
        }
    }
    return band;
}

void SetBoxParents(pugi::xml_node band) {
    const std::vector<pugi::xml_node> controls = Controls(band);
    for (std::size_t i = 0; i < controls.size(); ++i)
        if (std::string(controls[i].attribute("type").value()) == "box") SetBoxParent(band, static_cast<int>(i));
}

void SetBoxParent(pugi::xml_node band, int box) {
    const std::vector<pugi::xml_node> controls = Controls(band);
    const pugi::xml_node b = controls.at(box);
    const int t = Whole(b, "top"), l = Whole(b, "left"), w = Whole(b, "width"), h = Whole(b, "height");
    // Looking only at later children relies on SortControlsByTop having run: a control inside the
    // box has a greater top and so follows it.
    for (std::size_t j = box + 1; j < controls.size(); ++j) {
        const int x = Whole(controls[j], "left"), y = Whole(controls[j], "top");
        // Only the control's top left corner counts. For a box at left 10 with width 100, a left
        // of 11 to 109 is inside; 10 and 110 are on the edge and outside.
        if (l < x && x < l + w && t < y && y < t + h) AttributeOrNew(controls[j], "parent").set_value(b.name());
    }
}

}  // namespace kv
