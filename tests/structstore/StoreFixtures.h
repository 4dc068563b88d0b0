// tests/structstore/StoreFixtures.h
//
// GoogleTest fixtures over a test store that is built from the server it runs on:
// one run per server (TEST_P, instantiated with both), or PostgreSQL alone (TEST_F);
// file content that needs several blob pieces; and the message of a failing call.
#pragma once
#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include "KvProviderSession.h"
#include "platform/rtl/Exception.h"

namespace kv::test {

template <class Store>
class OnBothServers : public ::testing::TestWithParam<Server>, public Store {
protected:
    OnBothServers() : Store(GetParam()) {}
};

template <class Store>
class OnPostgreSQL : public ::testing::Test, public Store {
protected:
    OnPostgreSQL() : Store(Server::PostgreSQL) {}
};

// `size` bytes of every value from 0 to 255, NUL among them.
inline std::string BinaryFile(std::size_t size) {
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>((i * 7 + i / 256) % 256);
    return bytes;
}

// The message of what `call` throws, "" when it throws nothing.
template <typename Call>
std::string ErrorOf(Call call) {
    try {
        call();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "";
}

}  // namespace kv::test
