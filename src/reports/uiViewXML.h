// src/reports/uiViewXML.h
//
// `TiViewXML` builds the default report property sheet: one group element per kind of
// report definition node (iview, sql, querycol, column, params, subtotals, buttons),
// each holding one element per property code with its caption, editor type, editor
// description and hide flag as attributes and its default value as text. The report
// engine takes missing defaults from it; the definition builders and the upgrade
// read it as the catalogue of report properties.
//
//   ConstructXML ──"<root></root>"──▶ AddIviewProps … AddButtonProps (group order)
//                                        └─▶ AddProp per property (a code written twice
//                                            keeps its first place and its last values)
//                ──▶ a fresh document, handed to the caller
#pragma once
#include <memory>
#include <string>

#include <pugixml.hpp>

namespace kv {

class TiViewXML {
public:
    TiViewXML() = default;
    virtual ~TiViewXML() = default;
    TiViewXML(const TiViewXML&) = delete;
    TiViewXML& operator=(const TiViewXML&) = delete;

    // Every call builds and hands over a new sheet.
    std::unique_ptr<pugi::xml_document> ConstructXML();

    void AddProp(pugi::xml_node group, const std::string& code, const std::string& hide, const std::string& def,
                 const std::string& desc, const std::string& type, const std::string& cap);
    void AddIviewProps();
    void AddSqlProps();
    void AddQueryColProps();
    void AddColumnProps();
    void AddParamProps();
    void AddSubtotalProps();
    void AddButtonProps();

    std::unique_ptr<pugi::xml_document> xml;  // the sheet while ConstructXML builds it
    pugi::xml_node pnode;                     // the group being filled
};

}  // namespace kv
