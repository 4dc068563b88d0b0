// src/actions/uActionMail.h
//
// What the mail, print and e-mail-definition tasks need of the documents and mail
// subsystem, which sits above the action engine: the program binds its factories once,
// before any engine runs; tests bind stand-ins.
//
//   SendMail ──TActionMailSender (fields, print-document settings)──▶ CreateMailSender()
//            ──SendMail(node)──▶ the mail sender of the documents subsystem
//   SendEMail ──RunEMailDefinition(engine, name)──▶ the definition-driven e-mail action
//
//   print tasks ──CreatePrintDocs()──▶ the print-documents object (uActionPrint.h)
//
// An unbound factory makes its task fail with "<name> is not available yet".
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <pugixml.hpp>

#include "actions/uActionPrint.h"

namespace kv {

class TDoCoreAction;
class TKvProvider;
class TOmbrinEVAL;
class TStoreData;
class TValidate;

// The print-document object a mail sender draws its print forms, PDF files and report
// templates from.
struct TMailPrintDocs {
    TStoreData* storedata = nullptr;  // lent; none: the documents come from report rows
    TValidate* validate = nullptr;    // lent with storedata; text print forms run their SQL through it
    bool CallFromIview = false;
    TOmbrinEVAL* parser = nullptr;    // lent
    std::string Transid;
    bool ForKvScript = false;
    bool PrintDocFormEvent = false;   // also the print-form event (a transaction's mail)
};

// The images of the saved transaction: a folder, one file, or "".
using TGetImagesForAttachment =
    std::function<std::string(const std::string& AttachedImgs, const std::string& RefferedImgs)>;

class TActionMailSender {
public:
    virtual ~TActionMailSender() = default;
    // Sends the mail the node describes; raises on failure.
    virtual std::string SendMail(pugi::xml_node n) = 0;
    TKvProvider* Kvpro = nullptr;
    TOmbrinEVAL* Parser = nullptr;
    std::string RecId, StructName, StructType, AssTStruct;
    int CurRowno = -1;  // -1: left as the sender has it
    std::optional<TMailPrintDocs> PrintDocs;
    TGetImagesForAttachment OnGetImagesForAttachment;
};

struct TActionBindings {
    std::function<std::unique_ptr<TActionMailSender>()> CreateMailSender;
    // Runs the e-mail definition with the engine's evaluator and callbacks; raises on error.
    std::function<void(TDoCoreAction& engine, const std::string& EMailDefName)> RunEMailDefinition;
    // A fresh print-documents object for one task.
    std::function<std::unique_ptr<TActionPrintDocs>()> CreatePrintDocs;
};
TActionBindings& ActionBindings();

}  // namespace kv
