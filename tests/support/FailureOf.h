// tests/support/FailureOf.h
//
// The message of the kv::Exception that a piece of code raises, for tests of failures
// that compare or search the message.
#pragma once
#include <string>

#include "platform/rtl/Exception.h"

namespace kv::test {

// The message of the failure that `run` raises; "" when it raises none.
template <class F>
std::string FailureOf(F run) {
    try {
        run();
    } catch (const Exception& e) {
        return e.what();
    }
    return "";
}

}  // namespace kv::test
