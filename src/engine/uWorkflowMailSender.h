// src/engine/uWorkflowMailSender.h
//
// What the approval mails need of the mail sender, which belongs to the document and
// mail subsystem above this one: that subsystem binds a factory of its sender into
// `TWorkflowRuntime::CreateMailSender`; tests bind a recording one.
//
//   SendMailWorkflow ──fields (store, evaluator, HTML frame, print events, record)──▶ sender
//                    ──SendMail(<param task="email"><cc/>…<body><IO/>…</body><msoutlook/><mailto/></param>)──▶
//
// The frame lists are lent: the run time refills them for each recipient before it calls
// SendMail, so the sender reads them at the moment of each call.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include <pugixml.hpp>

#include "engine/uWorkFlowRuntime.h"

namespace kv {

class TWorkflowMailSender {
public:
    virtual ~TWorkflowMailSender() = default;

    // Sends the mail a "param" element describes; an SMTP failure raises with its text.
    virtual std::string SendMail(pugi::xml_node xmls) = 0;

    TKvProvider* Kvpro = nullptr;
    TOmbrinEVAL* Parser = nullptr;
    // Wrap the body between mlstlst and mlenlst and send it as HTML.
    bool fromworkflow = false;
    const TStringList* mlstlst = nullptr;
    const TStringList* mlenlst = nullptr;
    TOnPrintPDF OnPrintPDF;
    TOnPrintDocForm OnPrintDocForm;
    TOnPrintPDFaws OnPrintPDFaws;
    TFormatNumber FormatNumber;
    std::string RecId, StructType, StructName;
};

}  // namespace kv
