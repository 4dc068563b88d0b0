// src/import/uImportColumns.h
//
// The columns of one line of a delimited text file, as the file readers split it:
//
//   plain:  a;b;;d  ──GetPlainColumn(line, 3, ";")──▶ ""        (untrimmed, "" past the last)
//   quoted: "a";"b""c"  ──GetQuotedColumn(line, 2, ";")──▶ ;"b""c"
//                       ──QuotedColumnValue──▶ b"c  (enclosing quotes dropped, UnquoteText)
//
// In the quoted form a field boundary is a separator with a double quote right before
// and right after it, so separators inside quoted fields do not split them; every field
// must be enclosed in quotes. The separator is one character (it may take several
// bytes of UTF-8); column numbers count from 1.
#pragma once
#include <string>

namespace kv {

// Whether `separator` is exactly one character; the readers refuse any other, as a
// longer one would never match and every value would be read empty.
bool IsOneCharacter(const std::string& separator);

// The text between the (n-1)-th and the n-th separator of `line` + separator.
std::string GetPlainColumn(const std::string& line, int n, const std::string& separator);

// The n-th field of `line` + separator + '"' up to its boundary, starting with the
// boundary before it (its separator included) or at the start of the line.
std::string GetQuotedColumn(const std::string& line, int n, const std::string& separator);

// Every run of k double quotes becomes k div 2 double quotes (a lone one is dropped).
std::string UnquoteText(const std::string& text);

// The value of the n-th quoted field: GetQuotedColumn without its first and last
// character, through UnquoteText.
std::string QuotedColumnValue(const std::string& line, int n, const std::string& separator);

}  // namespace kv
