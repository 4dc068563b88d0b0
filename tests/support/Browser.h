// tests/support/Browser.h
//
// A page opened as a person opens it: Debian's chromium, headless, with a profile folder
// of its own and an English interface, so that a page that declares no encoding is read
// as windows-1252. A browser that is missing or fails raises: tests never skip it.
//
//   page file ──chromium --dump-dom──▶ the document after its scripts ran, as HTML text
//   page file ──chromium --screenshot──▶ PNG file
#pragma once
#include <string>

namespace kv::test {

// The DOM of the page after load, from "<html" to "</html>".
std::string BrowserDom(const std::string& pagePath);

// Renders the page into a PNG file.
void BrowserScreenshot(const std::string& pagePath, const std::string& pngPath);

}  // namespace kv::test
