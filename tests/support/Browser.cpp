/*
 * Runs chromium once per call, to dump a page's DOM or to write a screenshot, and turns a non-zero
 * exit code into an exception that carries the browser's output.
 */
#include "support/Browser.h"

#include <stdexcept>
#include <vector>

#include "platform/os/Process.h"
#include "support/TempDir.h"

namespace kv::test {

namespace {

os::CommandResult RunBrowser(const std::string& pagePath, const std::string& action) {
    // Lives until the function returns, so the folder outlasts the browser that writes into it.
    const TempDir profile;
    const os::CommandResult result = os::RunAndCapture(
        {"chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
         "--user-data-dir=" + profile.path(), "--lang=en-US", action, "file://" + pagePath});
    if (result.exitCode != 0)
        throw std::runtime_error("chromium " + action + " failed (" + std::to_string(result.exitCode) +
                                 "): " + result.output);
    return result;
}

}  // namespace

std::string BrowserDom(const std::string& pagePath) {
    // Error and log lines share the output stream with the DOM.
    const std::string output = RunBrowser(pagePath, "--dump-dom").output;
    const std::size_t start = output.find("<html");
    const std::size_t end = output.rfind("</html>");
    if (start == std::string::npos || end == std::string::npos || end < start)
        throw std::runtime_error("chromium gave no document: " + output);
    // 7 is the length of "</html>", so the closing tag is kept while log lines before the first
    // "<html" and after the last "</html>" fall away.
    return output.substr(start, end + 7 - start);
}

void BrowserScreenshot(const std::string& pagePath, const std::string& pngPath) {
    RunBrowser(pagePath, "--screenshot=" + pngPath);
}

}  // namespace kv::test
