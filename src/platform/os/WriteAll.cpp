/*
 * Drops what each write() took from the front of the view until nothing is left; an empty buffer
 * gives 0 without a call.
 */
#include "platform/os/WriteAll.h"

#include <cerrno>
#include <unistd.h>

namespace kv::os {

int WriteAll(int fd, std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        // The view would not shrink here, so going on could loop forever.
        if (n == 0) return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

}  // namespace kv::os
