// The store's side of a remote-login session. The remote server that would carry these
// requests is outside this system, so every one of them is answered here without effect:
// callers go on as if the server had nothing to report.
#include "structstore/uKvProvider.h"

namespace kv {

std::string TKvProvider::RemoteReadMemo(const std::string&, const std::string&, const std::string&) { return ""; }

void TKvProvider::DownLoadFile(const std::string&, const std::string&) {}

void TKvProvider::RemoteSaveWorkflow(const std::string&, const std::string&, const pugi::xml_document&) {}

std::string TKvProvider::RemoteServerDateTime() { return ""; }

void TKvProvider::RemoteSetPrefix(const std::string&, const std::string&, const std::string&) {}

void TKvProvider::RemoteAddConstraint() {}

void TKvProvider::RemoteDropConstraint() {}

void TKvProvider::RemoteSetPrintTemplate(const std::string&, const pugi::xml_document&, const std::string&) {}

void TKvProvider::RemoteSetStructure(const std::string&, const std::string&, const std::string&,
                                     const pugi::xml_document&) {}

std::string TKvProvider::RemoteEditField(const std::string&, int, int) { return ""; }

}  // namespace kv
