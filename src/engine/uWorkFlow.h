// src/engine/uWorkFlow.h
//
// `TWorkflow`, the designer side of approval workflows. The run time keeps one for
// itself and asks it for the identification names that narrow a level's approvers.
//
//   Kvusers columns (ReportingTo) ─┐
//   KvTempUserFields.fldname ──────┼──GetUserIdentity──▶ names, in that order
//   application variable m_workflow ┘ ("Custom")
//
// One object serves one caller on its thread: nothing here is locked.
#pragma once
#include <memory>
#include <string>

#include <pugixml.hpp>

#include "platform/rtl/StringList.h"
#include "session/uXDS.h"

namespace kv {

class TKvProvider;

class TWorkflow {
public:
    explicit TWorkflow(TKvProvider& Kvp);
    ~TWorkflow();
    TWorkflow(const TWorkflow&) = delete;
    TWorkflow& operator=(const TWorkflow&) = delete;

    // The identification names known to the application.
    TStringList GetUserIdentity();

    TKvProvider& Kvpro;  // lent
    std::unique_ptr<TXDS> Workqry, uQry;
    std::string Wname, Wcaption;
    std::shared_ptr<pugi::xml_document> workXML;
    std::string Wschema, WPtable;
    std::string SType;
};

}  // namespace kv
