#include "documents/uPrintDocs.h"

#include "platform/rtl/Exception.h"

namespace kv {

bool TPrintDocs::BulkPrint() { throw Exception("BulkPrint is not available yet"); }

std::string TPrintDocs::KvPrint(const std::string&) { throw Exception("KvPrint is not available yet"); }

}  // namespace kv
