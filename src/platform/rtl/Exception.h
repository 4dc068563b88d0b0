// src/platform/rtl/Exception.h
//
// The exception types of the system. An operation that fails raises one of these;
// its message is the user's text. Callers catch `Exception` for "an ordinary
// error" and let anything else (std::bad_alloc, logic faults) pass.
#pragma once
#include <stdexcept>
#include <string>

namespace kv {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// A failed file operation. `code` is the operating system's error number; the
// text of a code without a message of its own is "I/O error <code>".
class EInOutError : public Exception {
public:
    explicit EInOutError(int code);
    EInOutError(int code, const std::string& message) : Exception(message), fCode(code) {}
    int ErrorCode() const { return fCode; }

private:
    int fCode;
};

class EConvertError : public Exception {
public:
    using Exception::Exception;
};

class EDatabaseError : public Exception {
public:
    using Exception::Exception;
};

class EListError : public Exception {
public:
    using Exception::Exception;
};

// A floating-point value that an operation cannot take, such as one beyond the
// 64-bit integer range where a whole number is needed.
class EInvalidOp : public Exception {
public:
    EInvalidOp() : Exception("Invalid floating point operation") {}
};

// The text an I/O failure code reads as: the system's message, or "I/O error <code>".
std::string InOutErrorText(int code);

}  // namespace kv
