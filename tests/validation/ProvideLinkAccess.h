// tests/validation/ProvideLinkAccess.h
//
// What the gen-map tests reach inside the poster: making a map the one being posted,
// and running its mapping alone.
#pragma once
#include "validation/uProvideLink.h"

namespace kv {

struct TProvideLinkTestAccess {
    static void Posting(TProvideLink& link, TStoreDataRec& rec) {
        link.StoreDataRec = &rec;
        link.StoreData = rec.StoreData.get();
        link.MapName = rec.MapName;
    }
    static void MapFields(TProvideLink& link, TStoreDataRec& rec) {
        Posting(link, rec);
        link.MapFields();
    }
};

}  // namespace kv
