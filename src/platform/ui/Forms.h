// src/platform/ui/Forms.h
//
// The controls of a dialog or frame that this program builds without a screen: they
// keep what a user would see (captions, places, texts, choices, what is enabled and
// focused) and run their handlers when a caller, standing in for the user, clicks them.
//
//   builder ──Insert──▶ Form ▶ GroupBox ▶ Edit, ComboBox, CheckBox, ...
//   caller ──Click()/Select(i)──▶ the control's handler ──▶ the model behind the form
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Controls.h"

namespace kv::ui {

// Captions, group boxes, frames, scroll boxes and images: controls with no state of their own.
inline std::unique_ptr<Control> MakeControl(std::string className, std::string caption, int left, int top,
                                            int width, int height) {
    auto control = std::make_unique<Control>(std::move(className));
    control->caption = std::move(caption);
    control->left = left;
    control->top = top;
    control->width = width;
    control->height = height;
    return control;
}

class Edit : public Control {
public:
    Edit() : Control("TEdit") {}
    std::string text;
    bool enabled = true;
};

class ComboBox : public Control {
public:
    ComboBox() : Control("TComboBox") {}
    std::vector<std::string> items;
    int itemIndex = -1;
    bool dropDownList = true;
    int dropDownCount = 8;
    bool ctl3D = true;
    std::function<void()> onChange;
    std::string Text() const { return itemIndex >= 0 && itemIndex < static_cast<int>(items.size()) ? items[itemIndex] : ""; }
    // The user picks entry `index`; the handler runs.
    void Select(int index) {
        itemIndex = index;
        if (onChange) onChange();
    }
};

// Buttons, speed buttons, check boxes and radio buttons.
class Button : public Control {
public:
    explicit Button(std::string className = "TButton") : Control(std::move(className)) {}
    bool checked = false;
    bool flat = false;
    bool hasGlyph = false;
    std::function<void()> onClick;
    void Click() {
        if (onClick) onClick();
    }
};

class Form : public Control {
public:
    Form() : Control("TForm") {}
    Control* activeControl = nullptr;  // the control that has the focus
    bool open = false;
};

}  // namespace kv::ui
