// src/upgrade/uStructInTable_dwb.h
//
// What the steps that save a structure as definition transactions share: a value handed
// to the form as the user would enter it, and a purpose cut to the field's length.
#pragma once
#include <string>

#include <pugixml.hpp>

#include "engine/uDbCall.h"
#include "platform/rtl/Text.h"
#include "upgrade/uStructInTable_xml.h"

namespace kv::structintable {

inline void Submit(TDbCall& form, const std::string& name, const std::string& value) {
    form.SubmitValue(name, value, "", 0, 0, 0);
}

// The purpose lines of the element as one text, at most `count` characters.
inline std::string PurposeText(pugi::xml_node element, int count) {
    return LeftChars(LinesText(PurposeOf(element)), count);
}

}  // namespace kv::structintable
