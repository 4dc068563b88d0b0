// src/import/uXMap.h
//
// One entry of an XML import's map: what the map says of the data element at one path.
//
//   map element at \orders\order         text "row orders"            ──▶ ntRecord, table "orders"
//   map element at \orders\order\custno  text "column orders.custno"  ──▶ ntField, table "orders",
//                                                                          column "custno"
//   any other non-empty text                                           ──▶ ntNone (ignored)
//
// A field's `fieldtype` is the column's type letter ("n", "d" or "c"), looked up once the
// whole map is read.
#pragma once
#include <string>

namespace kv {

enum class TXMLNodeType { ntRecord, ntField, ntNone };

struct TXMap {
    TXMLNodeType nodetype = TXMLNodeType::ntNone;
    std::string table;
    std::string column;
    std::string fieldtype;
};

}  // namespace kv
