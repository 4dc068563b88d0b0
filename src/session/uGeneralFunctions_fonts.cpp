// Fonts as text: the "font" attribute of definitions ("name,size,style,colour",
// style as four "t"/"f"), the font children of definition nodes, and skin files
// whose font texts spell their style as "|Bold|Italic...".
#include "platform/rtl/StringList.h"
#include "platform/rtl/Text.h"
#include "session/uGeneralFunctions.h"

namespace kv {

namespace {

// The order bold, italic, underline, strikeout is part of the stored format and must match
// StyleFromFlags: bold with underline gives "tftf".
std::string StyleText(const ui::FontStyle& style) {
    std::string text;
    for (bool on : {style.bold, style.italic, style.underline, style.strikeout}) text += on ? 't' : 'f';
    return text;
}

// Only a lower-case "t" switches a style on, and positions past the end count as off, so "t" alone
// means plain bold.
ui::FontStyle StyleFromFlags(const std::string& flags) {
    auto on = [&](std::size_t i) { return i < flags.size() && flags[i] == 't'; };
    return {on(0), on(1), on(2), on(3)};
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A field of `f` when it differs from the parent's, else empty.
std::string IfDiffers(const std::string& own, const std::string& parent) { return own == parent ? "" : own; }

// An attribute that exists is overwritten, so saving twice does not leave two of the same name on
// the node.
void SetFontAttribute(pugi::xml_node n, const std::string& text, const std::string& name = "font") {
    pugi::xml_attribute attribute = n.attribute(name.c_str());
    if (!attribute) attribute = n.append_attribute(name.c_str());
    attribute.set_value(text.c_str());
}

}  // namespace

void TGeneralFunctions::SaveFont(const ui::Font& f, pugi::xml_node n) const { SaveFont(f, n, "font"); }

void TGeneralFunctions::SaveFont(const ui::Font& f, pugi::xml_node n, const std::string& Att) const {
    const std::string text = f.name + "," + IntToStr(f.size) + "," + StyleText(f.style) + "," + f.color;
    SetFontAttribute(n, text, Att);
}

// Stores only what differs from the parent font: size 10 against 8, all else equal, gives ",10,,".
// LoadFont leaves a field alone when its text is empty, so the font it fills must already hold the
// parent's values. One differing style flag writes all four.
void TGeneralFunctions::SaveFont(const ui::Font& f, const ui::Font& pf, pugi::xml_node n) const {
    const std::string text = IfDiffers(f.name, pf.name) + "," + IfDiffers(IntToStr(f.size), IntToStr(pf.size)) + "," +
                             IfDiffers(StyleText(f.style), StyleText(pf.style)) + "," + IfDiffers(f.color, pf.color);
    SetFontAttribute(n, text);
}

// A blank text sets the fixed default font; otherwise the fields present are laid over what f
// already holds. The text ",,," is not blank, so it changes none of name, size, style and colour.
// Of lf only its being empty or not matters.
void TGeneralFunctions::LoadFont(ui::Font& f, const std::string& fontstr, const std::string& lf) const {
    if (Trim(fontstr).empty()) {
        f.name = "Tahoma";
        f.size = 8;
        f.style = {};
        f.color = "clBlack";
    } else {
        const std::string name = GetNthString(fontstr, 1), size = GetNthString(fontstr, 2);
        const std::string third = GetNthString(fontstr, 3), fourth = GetNthString(fontstr, 4);
        if (!name.empty()) f.name = name;
        if (!size.empty()) f.size = StrToInt(size);
        // Older texts swapped style and colour; a colour is the field of five characters or more.
        std::string style;
        // "Arial,8,tfff,clRed" is caught here by its fourth field. "Arial,8,clRed,tfff" falls to
        // the next test, since four style letters are too short to pass for a colour.
        if (fourth.size() >= 5) {
            f.color = fourth;
            style = third;
        } else if (third.size() >= 5) {
            f.color = third;
            style = fourth;
        } else {
            // Neither field is a colour, so f keeps its own. The style is the third field if it
            // has exactly four characters, else the fourth; both may be empty, as in ",10,,".
            style = third.size() == 4 ? third : fourth;
        }
        if (!style.empty()) f.style = StyleFromFlags(style);
    }
    // Comes last so that the application's font name and character set win over both the text and
    // the default. Size, style and colour stay as set above.
    if (!lf.empty() && !AppFontCharSet.empty()) {
        f.charset = getcharacterset(AppFontCharSet);
        f.name = AppFontName;
    }
}

void TGeneralFunctions::LoadFont(ui::Font& tf, const ui::Font& sf) const { tf = sf; }

// Children that are missing or empty leave the new font's initial values in place. A style is on
// when its lower-case letter occurs anywhere in the text, so "bu" gives bold underline. The caller
// owns the result.
std::unique_ptr<ui::Font> TGeneralFunctions::GetFontProp(pugi::xml_node xnode) const {
    auto font = std::make_unique<ui::Font>();
    const std::string name = xnode.child_value("name"), size = xnode.child_value("size");
    const std::string charset = xnode.child_value("charset"), style = xnode.child_value("style");
    if (!name.empty()) font->name = name;
    if (!size.empty()) font->size = StrToInt(size);
    if (!charset.empty()) font->charset = getcharacterset(charset);
    if (!style.empty()) font->style = {Has(style, "b"), Has(style, "i"), Has(style, "u"), Has(style, "s")};
    return font;
}

// Unlike LoadFont, this overwrites name, size, style and colour without testing for empty fields,
// so the size must be a number. "Arial,9,|Bold|Underline,clNavy" gives a bold, underlined font; a
// style word counts only with its bar and in this spelling.
void TGeneralFunctions::StringToFont(const std::string& sFont, ui::Font& Font) const {
    Font.name = GetNthString(sFont, 1);
    Font.size = StrToInt(GetNthString(sFont, 2));
    const std::string style = GetNthString(sFont, 3);
    Font.style = {Has(style, "|Bold"), Has(style, "|Italic"), Has(style, "|Underline"), Has(style, "|Strikeout")};
    Font.color = GetNthString(sFont, 4);
}

// The parameter is the name of a skin file. The seven fonts are replaced by new ones even when it
// is empty, so pointers to the former fonts must not be kept across a call. The skin texts, by
// contrast, keep their values unless the file names them.
void TGeneralFunctions::Applyskin(const std::string& color) {
    for (auto* font : {&AppTitleFont, &Toplinkfont, &Titlefont, &ToolbarFont, &Textfont, &RibbonFont, &Gridfont})
        *font = std::make_unique<ui::Font>();
    if (color.empty()) return;
    TStringList lines;
    lines.LoadFromFile(color);

    const std::pair<const char*, std::string*> texts[] = {
        {"Skin", &Skinname},
        {"Fonttype", &Fonttype},
        {"Background", &Background},
        {"Forecolor", &ForeColor},
        {"Toolbarcolor", &Toolbarcolor},
        {"Tstartcolor", &TBStartcolor},
        {"TEndcolor", &TBEndColor},
        {"BorderColor", &Bordercolor},
        {"GridOddRowColor", &GridOddRowColor},
        {"GridEvenRowColor", &GridEvenRowColor},
        {"PaginationPanelColor", &PaginationPanelColor},
        {"GridHeadColor", &GridHead},
        {"Buttoncaption", &ButCaps},
    };
    // Holds plain pointers into the font members, so it must be built after the loop above has
    // replaced them.
    const std::pair<const char*, ui::Font*> fonts[] = {
        {"AppTitleFont", AppTitleFont.get()}, {"ToplinkFont", Toplinkfont.get()}, {"TitleFont", Titlefont.get()},
        {"ToolbarFont", ToolbarFont.get()},   {"Textfont", Textfont.get()},       {"GridFont", Gridfont.get()},
        {"RibbonFont", RibbonFont.get()},
    };
    for (int i = 0; i < lines.Count(); ++i) {
        const std::string name = lines.Names(i), value = lines.ValueFromIndex(i);
        // Names must match a key exactly, including case; lines with other names are passed over.
        // When a name occurs twice, the later line wins.
        for (const auto& [key, field] : texts)
            if (name == key) *field = Trim(value);
        for (const auto& [key, font] : fonts)
            if (name == key) StringToFont(value, *font);
    }
}

}  // namespace kv
