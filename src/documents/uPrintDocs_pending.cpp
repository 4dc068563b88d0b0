/*
 * Holds TPrintDocs::KvPrint, which raises an exception whatever text it is given.
 */
#include "documents/uPrintDocs.h"

#include "platform/rtl/Exception.h"

namespace kv {

std::string TPrintDocs::KvPrint(const std::string&) { throw Exception("KvPrint is not available yet"); }

}  // namespace kv
