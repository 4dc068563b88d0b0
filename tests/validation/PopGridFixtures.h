// tests/validation/PopGridFixtures.h
//
// The receipt of tests/fixtures/structdef/batches.xml with the sub key fields of its
// pop grid of batches (frame 3, keys "item, qty" of the lines in frame 2): sub3_item
// is text, sub3_qty a number. Further pop fields, given as definition elements, come
// after the keys.
#pragma once
#include <memory>
#include <string>

#include "transaction/StructDefFixtures.h"

namespace kv::test {

constexpr int kLines = 2, kBatches = 3;  // the receipt's lines and their batches (pop grid 0)

inline std::unique_ptr<pugi::xml_document> KeyedBatches(const std::string& morePopFields = "") {
    auto doc = StructFixture("batches");
    pugi::xml_document keys;
    keys.load_string(
        ("<sub3_item cat=\"field\"><a1>sub3_item</a1><a3>c</a3><a4>30</a4><a5>0</a5><a12>True</a12></sub3_item>"
         "<sub3_qty cat=\"field\"><a1>sub3_qty</a1><a3>n</a3><a4>12</a4><a5>3</a5><a12>True</a12></sub3_qty>" +
         morePopFields)
            .c_str());
    pugi::xml_node root = doc->document_element(), after = root.child("bqty");
    for (pugi::xml_node key : keys.children()) after = root.insert_copy_after(key, after);
    return doc;
}

}  // namespace kv::test
