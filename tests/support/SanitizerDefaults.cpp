// Run-time settings of the sanitizers, linked into every program of a build made with
// KV_SANITIZE (CMakeLists.txt, README), so that ctest, a test program run by hand and a
// kvimport that a test starts all run alike without any environment variable. A variable
// set by the caller (ASAN_OPTIONS, LSAN_OPTIONS, UBSAN_OPTIONS, TSAN_OPTIONS) still wins:
// the runtimes read these settings first and the environment after.
//
//   every program ──▶ leaks checked at exit, the known leaks of system libraries
//                     suppressed (lsan-suppressions.txt beside this file); races inside
//                     system libraries behind locks the thread sanitizer cannot see
//                     suppressed (tsan-suppressions.txt)
//   standard error thrown away (a kvimport started by a test) ──▶ reports written to
//                     <build>/sanitizer-logs/report.<program>.<pid> instead, where the run
//                     collects them
//
// The runtimes call these functions before they have set themselves up, so this file is
// built without sanitizers and calls nothing but the kernel.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

#define KV_REPORTS_TO_LOG "log_path=" KV_SANITIZER_LOG_DIR "/report:log_exe_name=1"

bool StandardErrorIsThrownAway() {
    struct stat st {};
    if (syscall(SYS_newfstatat, STDERR_FILENO, "", &st, AT_EMPTY_PATH) != 0) return true;  // closed
    return S_ISCHR(st.st_mode) && major(st.st_rdev) == 1 && minor(st.st_rdev) == 3;         // /dev/null
}

const char* WithReportsWhereTheyAreSeen(const char* toStandardError, const char* toLog) {
    return StandardErrorIsThrownAway() ? toLog : toStandardError;
}

}  // namespace

extern "C" {

// Named on the link line, so that the linker always takes this file from its archive.
void kv_sanitizer_defaults() {}

const char* __asan_default_options() {
    return WithReportsWhereTheyAreSeen("detect_leaks=1", "detect_leaks=1:" KV_REPORTS_TO_LOG);
}

const char* __lsan_default_options() { return "suppressions=" KV_SANITIZER_SUPPRESSIONS ":print_suppressions=0"; }

const char* __ubsan_default_options() {
    return WithReportsWhereTheyAreSeen("print_stacktrace=1", "print_stacktrace=1:" KV_REPORTS_TO_LOG);
}

const char* __tsan_default_options() {
#define KV_TSAN_OPTIONS "second_deadlock_stack=1:suppressions=" KV_SANITIZER_TSAN_SUPPRESSIONS
    return WithReportsWhereTheyAreSeen(KV_TSAN_OPTIONS, KV_TSAN_OPTIONS ":" KV_REPORTS_TO_LOG);
#undef KV_TSAN_OPTIONS
}

}  // extern "C"
