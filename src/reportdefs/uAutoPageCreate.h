// src/reportdefs/uAutoPageCreate.h
//
// `TAutoPageCreate` makes the menu page that shows one form ("tstruct") or one report
// ("iview"), gives the user's roles access to it, and removes pages.
//
//   SavePageXML ──one unit (uDefinitionUnit)──────────────────────────────────────────┐
//     order lock ▶ max(ordno) + 1 ▶ caption in use? ▶ ContainerN + object node (pxml)  │
//     ▶ SavetoUserAccess (RemoveUserAccess, then one "p" row per role)                 │
//     ▶ SetStructure "kvpages" ▶ pagetype ▶ ordno/visible/type (or parent)             │
//     ▶ empty "pageorder" (its cache file deleted) ▶ LocalNum into "app" ▶ kvpagedetail┘
//   CreateDefaultPageForFormStore: the same without access rows, parent and "app"
//   RemoveUserAccess: kvuseraccess rows, then the kvpages row; failures logged only
//
// Container names count up from the settings object's GlobalProps attribute LocalNum,
// which stays advanced in memory even when the unit is rolled back (a gap in the
// names, never a name given twice). The order number is read under a lock that lasts
// until the transaction ends, so two saves at once get two numbers. Values reach SQL
// through the session's quoting helper.
//
// One object serves one page on its creator's thread and session; the structure store
// is lent to it (Kvp).
#pragma once
#include <string>

#include <pugixml.hpp>

namespace kv {

class TGeneralFunctions;
class TKvProvider;

class TAutoPageCreate {
public:
    TAutoPageCreate();
    TAutoPageCreate(const TAutoPageCreate&) = delete;
    TAutoPageCreate& operator=(const TAutoPageCreate&) = delete;

    // Creates and stores the page of `name` with its access rows and page details.
    // Errors other than those of single access rows are raised, after the page's own
    // work has been undone.
    void SavePageXML();
    // The same page without access rows and without a parent; a kind other than
    // "tstruct" or "iview" has no page, and nothing is written for it.
    void CreateDefaultPageForFormStore();
    // Deletes the access rows and the kvpages row of the page `pname`; a failure is
    // logged and traced, never raised.
    void RemoveUserAccess();
    pugi::xml_document& GetPageXML() { return pxml; }

    TKvProvider* Kvp = nullptr;
    std::string name;
    std::string caption;
    std::string stype;
    std::string pname;
    int dtopint = 0;
    bool InteractiveFlag = false;
    std::string ParentName;

private:
    struct TPage {
        std::string name, caption, letter;  // all empty when the kind has no page
    };
    enum class TPageUse { User, FormStore };

    void SavePage(TPageUse use);
    // The container and object node of the kind; an empty page for a kind that has none.
    TPage AddObjectContainer(TPageUse use);
    void AddContainer(const std::string& object, const char* cat, const char* key);
    int NextLocalNum();
    void SetPageType();
    void SavetoUserAccess();
    void StoreEmptyPageOrder();
    void CopyLocalNumToApp();
    void AddPageDetail(const TPage& page);
    std::string NextOrderNumber();
    bool CaptionTaken();

    TGeneralFunctions& gf() const;
    std::string Q(const std::string& value) const;  // a quoted literal of the session's kind
    std::string Kind() const;

    pugi::xml_document pxml;
};

}  // namespace kv
