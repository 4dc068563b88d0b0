#include "documents/uPrintDocs.h"

#include "platform/rtl/Exception.h"

namespace kv {

bool TPrintDocs::BulkPrint() { throw Exception("BulkPrint is not available yet"); }

}  // namespace kv
