/*
 * Keeps a list of strings that can also be read as name and value pairs, as lines of text or as
 * one delimited text. Lookups walk the items from the front and answer the first match, comparing
 * through Same, so CaseSensitive governs them as it does Sort. The delimited form depends on
 * Delimiter, QuoteChar and StrictDelimiter, which must be the same for writing and reading if the
 * items are to come back unchanged.
 */
#include "platform/rtl/StringList.h"

#include <algorithm>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "platform/rtl/TextLineReader.h"

namespace kv {

namespace {

// Space, tab, line breaks and the other control characters, but not the zero byte, which stays
// part of an item.
bool IsBlank(char c) { return c != '\0' && static_cast<unsigned char>(c) <= ' '; }

// Reads a quoted item starting at the opening quote `at`; a doubled quote stands for
// one, and an item without its closing quote runs to the end of the text.
std::string ReadQuoted(const std::string& text, std::size_t& at, char quote) {
    // On return `at` stands just after the closing quote, or at the end of the text, where the
    // caller goes on.
    std::string item;
    for (++at; at < text.size(); ++at) {
        if (text[at] != quote) {
            item += text[at];
        } else if (at + 1 < text.size() && text[at + 1] == quote) {
            item += quote;
            ++at;
        } else {
            ++at;
            break;
        }
    }
    return item;
}

}  // namespace

void TStringList::RefuseIndex(int index) {
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

int TStringList::Add(const std::string& item) {
    fItems.push_back(item);
    return Count() - 1;
}

void TStringList::Insert(int index, const std::string& item) {
    // The limit is one more than in Delete, so that an item can be inserted after the last one.
    CheckIndex(index, Count() + 1);
    fItems.insert(fItems.begin() + index, item);
}

void TStringList::Delete(int index) {
    CheckIndex(index, Count());
    fItems.erase(fItems.begin() + index);
}

void TStringList::AddStrings(const TStringList& other) {
    fItems.insert(fItems.end(), other.fItems.begin(), other.fItems.end());
}

bool TStringList::Same(std::string_view a, std::string_view b) const {
    return CaseSensitive ? a == b : SameText(a, b);
}

int TStringList::IndexOf(const std::string& item) const {
    for (int i = 0; i < Count(); ++i)
        if (Same(fItems[i], item)) return i;
    return -1;
}

std::string TStringList::Names(int index) const {
    const std::string& line = (*this)[index];
    std::size_t at = line.find(NameValueSeparator);
    return at == std::string::npos ? std::string() : line.substr(0, at);
}

std::string TStringList::ValueFromIndex(int index) const { return std::string(ValueView(index)); }

// The view points into the stored item and lasts only until that item is changed or removed. Only
// the first separator splits: with "=" the item "a=b=c" has the value "b=c".
std::string_view TStringList::ValueView(int index) const {
    const std::string& line = (*this)[index];
    const std::size_t at = line.find(NameValueSeparator);
    return at == std::string::npos ? std::string_view() : std::string_view(line).substr(at + 1);
}

int TStringList::IndexOfName(const std::string& name) const {
    for (int i = 0; i < Count(); ++i) {
        const std::string_view line = fItems[i];
        const std::size_t at = line.find(NameValueSeparator);
        // An item without a separator has no name, so it does not match even an empty one.
        if (at != std::string_view::npos && Same(line.substr(0, at), name)) return i;
    }
    return -1;
}

std::string TStringList::Values(const std::string& name) const {
    int i = IndexOfName(name);
    // A missing name and a name with an empty value both give an empty string; IndexOfName tells
    // them apart.
    return i < 0 ? std::string() : ValueFromIndex(i);
}

void TStringList::SetValues(const std::string& name, const std::string& value) {
    int i = IndexOfName(name);
    // An empty value removes the pair. Otherwise the first match is rewritten as a whole, so it
    // also takes over the caller's spelling of the name.
    if (value.empty()) {
        if (i >= 0) Delete(i);
    } else if (i < 0) {
        Add(name + NameValueSeparator + value);
    } else {
        fItems[i] = name + NameValueSeparator + value;
    }
}

std::string TStringList::Text() const {
    std::string text;
    for (const std::string& item : fItems) text.append(item).append("\r\n");
    return text;
}

void TStringList::SetText(const std::string& text) {
    fItems.clear();
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        fItems.push_back(text.substr(start, end - start));
        start = end;
        // CR LF, a lone CR and a lone LF each end one line. "a", CR LF, CR LF, "b" gives three
        // items with an empty one between, while a break at the very end adds none.
        if (start < text.size() && text[start] == '\r') ++start;
        if (start < text.size() && text[start] == '\n') ++start;
    }
}

void TStringList::LoadFromFile(const std::string& path) {
    try {
        // When reading raises, the assignment is not reached and the old items stay.
        fItems = ReadTextLines(path);
    } catch (const EInOutError& e) {
        throw EInOutError(e.ErrorCode());  // the "I/O error" text that callers look for
    }
}

std::string TStringList::DelimitedText() const {
    // A single empty item is written as two quotes, since an empty text would read back as an
    // empty list.
    if (Count() == 1 && fItems[0].empty()) return std::string(2, QuoteChar);
    std::string text;
    for (std::size_t i = 0; i < fItems.size(); ++i) {
        const std::string& item = fItems[i];
        bool quote = std::any_of(item.begin(), item.end(), [this](char c) {
            return c == QuoteChar || c == Delimiter || (!StrictDelimiter && IsBlank(c));
        });
        if (i > 0) text += Delimiter;
        text += quote ? AnsiQuotedStr(item, QuoteChar) : item;
    }
    return text;
}

void TStringList::SetDelimitedText(const std::string& text) {
    fItems.clear();
    const std::size_t n = text.size();
    std::size_t at = 0;
    auto skipBlanks = [&] {
        if (!StrictDelimiter)
            while (at < n && IsBlank(text[at])) ++at;
    };
    skipBlanks();
    while (at < n) {
        if (text[at] == QuoteChar) {
            Add(ReadQuoted(text, at, QuoteChar));
        } else {
            // Without StrictDelimiter blanks separate items as well, so with a comma as Delimiter
            // "a b,c" gives three items. Two delimiters in a row give an empty item, because
            // nothing is read before the second.
            std::size_t start = at;
            while (at < n && text[at] != Delimiter && (StrictDelimiter || !IsBlank(text[at]))) ++at;
            Add(text.substr(start, at - start));
        }
        skipBlanks();
        if (at < n && text[at] == Delimiter) {
            // The loop ends after a delimiter in last place, so the empty item behind it is added
            // here: "a," gives "a" and an empty item.
            if (at + 1 == n) Add("");
            ++at;
            skipBlanks();
        }
    }
}

std::string TStringList::CommaText() const {
    // A fresh list brings its initial delimiter settings, so this list's own settings do not
    // affect the comma form.
    TStringList plain;
    plain.fItems = fItems;
    return plain.DelimitedText();
}

void TStringList::SetCommaText(const std::string& text) {
    TStringList plain;
    plain.SetDelimitedText(text);
    fItems = std::move(plain.fItems);
}

void TStringList::Sort() {
    // A stable sort keeps items that compare equal, such as "b" and "B" when case is ignored, in
    // their earlier order.
    std::stable_sort(fItems.begin(), fItems.end(), [this](const std::string& a, const std::string& b) {
        return CaseSensitive ? a < b : CompareText(a, b) < 0;
    });
}

}  // namespace kv
