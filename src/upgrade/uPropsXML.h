// src/upgrade/uPropsXML.h
//
// `TPropsXML` builds the property sheets of a stored tstruct definition: one group per
// kind of element the definition holds (the tstruct itself, its frames, fields, fill
// grids, gen-maps and master-detail maps), each listing the property codes that kind
// knows, with caption, editor type, editor description and hide flag as attributes and
// the default value as text. The definition upgrade aligns every stored tstruct with it.
//
//   ConstructXML ──"<root></root>"──▶ AddTStructProps … AddMdMapProps (group order)
//                                        └─▶ SetPropNode per property (found or appended)
//                ──▶ a fresh document, handed to the caller
//
// Nothing in the sheets depends on the project or the session: every call builds the
// same document, and a document handed out is never touched again.
#pragma once
#include <memory>
#include <span>
#include <string>

#include <pugixml.hpp>

namespace kv {

class TPropsXML {
public:
    TPropsXML() = default;
    virtual ~TPropsXML() = default;
    TPropsXML(const TPropsXML&) = delete;
    TPropsXML& operator=(const TPropsXML&) = delete;

    std::unique_ptr<pugi::xml_document> ConstructXML();

    struct Prop;  // one row of a sheet

    std::unique_ptr<pugi::xml_document> xml;  // the sheets while ConstructXML builds them
    pugi::xml_node pnode;                     // the group being filled

private:
    // The group's child `code` (appended when missing) gets the attributes cap, type,
    // desc and hide, in this order, and the default as its text.
    void SetPropNode(pugi::xml_node group, const std::string& code, const std::string& cap, const std::string& type,
                     const std::string& desc, const std::string& def, const std::string& hide);
    // Appends the group `name` as the working group and fills it row by row.
    void AddGroup(const char* name, std::span<const Prop> props);
    void AddTStructProps();
    void AddDcProps();
    void AddFieldProps();
    void AddFillGridProps();
    void AddGenMapProps();
    void AddMdMapProps();
};

}  // namespace kv
