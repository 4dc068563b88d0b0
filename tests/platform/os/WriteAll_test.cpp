/*
 * Checks that WriteAll gets all bytes through a descriptor and returns 0, or else returns the
 * errno value of the write that failed. One test drains a pipe in a second thread; the others
 * provoke errors with unusable descriptors and a file size limit, ignoring the signals that would
 * otherwise end the process.
 */
#include "platform/os/WriteAll.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "support/TempDir.h"

namespace kv::os {
namespace {

// Sets a signal's handling for the scope.
class SignalHandling {
public:
    // signal() returns the handling it replaces, which the destructor puts back.
    SignalHandling(int signal, sighandler_t handling) : fSignal(signal), fBefore(::signal(signal, handling)) {}
    ~SignalHandling() { ::signal(fSignal, fBefore); }

private:
    int fSignal;
    sighandler_t fBefore;
};

// Each byte depends on its index alone (index 27 gives 'b'), so Pattern(1000) is also the start of
// Pattern(3000).
std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 26);
    return bytes;
}

TEST(WriteAll, MoreThanAPipeHoldsArrivesWholeAndInOrder) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const std::string sent = Pattern(1 << 20);
    std::string received;
    // A pipe holds less than this 1 MiB by default, so with no reader running alongside, WriteAll
    // would block for ever.
    std::thread reader([&] {
        char buffer[4096];
        for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) received.append(buffer, n);
    });
    EXPECT_EQ(WriteAll(ends[1], sent), 0);
    ::close(ends[1]);
    // The reader's loop ends once the write end is closed; joining before that would hang.
    reader.join();
    ::close(ends[0]);
    EXPECT_TRUE(received == sent) << received.size() << " bytes of " << sent.size();
}

TEST(WriteAll, AWriteThatFailsGivesItsErrorNumber) {
    const SignalHandling noPipeSignal(SIGPIPE, SIG_IGN);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    const struct {
        const char* what;
        int fd;
        int error;
    } cases[] = {{"no descriptor", -1, EBADF}, {"a full device", full, ENOSPC}, {"a pipe nobody reads", ends[1], EPIPE}};
    for (const auto& c : cases) EXPECT_EQ(WriteAll(c.fd, "bytes"), c.error) << c.what << ": " << std::strerror(c.error);
    ::close(full);
    ::close(ends[1]);
}

TEST(WriteAll, APartialWriteIsFollowedByTheRestOrItsFailure) {
    // A file may grow to 1,000 bytes: the first write takes that much, the next fails.
    const SignalHandling noSizeSignal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit limited = before;
    // Only the soft limit drops, so the process may raise it again afterwards.
    limited.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    test::TempDir dir;
    const std::string path = dir.file("limited");
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    const int error = WriteAll(file, Pattern(3000));
    ::close(file);
    ::setrlimit(RLIMIT_FSIZE, &before);
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(dir.read("limited"), Pattern(1000));
}

}  // namespace
}  // namespace kv::os
