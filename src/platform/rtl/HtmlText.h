// src/platform/rtl/HtmlText.h
//
// The two rules every HTML page the system writes follows. Data (values, totals, user
// names) is escaped, so that a value holding "<b>" or "&" shows as text and cannot
// change the page. A page kept in Windows-1252 writes the characters that code page
// lacks as numeric character references, so that no character is lost to a "?".
//
//   value ──HtmlEscape──▶ & < > " as entities ──▶ page (UTF-8)
//   page ──WithCharRefsBeyondAnsi──▶ "Ω" as "&#937;" ──Utf8ToAnsi──▶ Windows-1252 bytes
#pragma once
#include <string>

namespace kv {

// "&", "<", ">" and '"' as "&amp;", "&lt;", "&gt;" and "&quot;".
std::string HtmlEscape(const std::string& text);

// The text (UTF-8) with every character that Windows-1252 lacks written as "&#N;" (N
// its decimal code); what remains converts to Windows-1252 without loss.
std::string WithCharRefsBeyondAnsi(const std::string& text);

}  // namespace kv
