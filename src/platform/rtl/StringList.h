// src/platform/rtl/StringList.h
//
// The system's list of texts: plain lines, "name=value" lines, and the comma and
// delimited text forms that definitions and settings are kept in. Indexes are
// 0-based like the list they stand for; lookups by item and by name ignore ASCII
// case unless CaseSensitive is set.
//
//   SetText("a\r\nb\nc")         → a | b | c          Text()         → "a\r\nb\r\nc\r\n"
//   SetCommaText("a, \"b c\",")  → a | b c | (empty)  CommaText()    → a,"b c",""
//   Values("Name") on "name=x"   → x                  SetValues(n,"") deletes the line
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace kv {

class TStringList {
public:
    TStringList() = default;

    int Count() const { return static_cast<int>(fItems.size()); }
    // Index checks raise EListError "List index out of bounds (<index>)". Inline: lists
    // are read item by item in the import's row loop.
    const std::string& operator[](int index) const {
        CheckIndex(index, Count());
        return fItems[static_cast<std::size_t>(index)];
    }
    std::string& operator[](int index) {
        CheckIndex(index, Count());
        return fItems[static_cast<std::size_t>(index)];
    }
    int Add(const std::string& item);
    int Add(std::string&& item) {
        fItems.push_back(std::move(item));
        return Count() - 1;
    }
    void Insert(int index, const std::string& item);
    void Delete(int index);
    void Clear() { fItems.clear(); }
    void AddStrings(const TStringList& other);
    int IndexOf(const std::string& item) const;  // -1 when absent

    // "name=value" lines: the name is the text before the first NameValueSeparator
    // (empty when the line has none), the value the text after it.
    std::string Names(int index) const;
    std::string ValueFromIndex(int index) const;
    // ValueFromIndex without a copy: valid while the line stays as it is.
    std::string_view ValueView(int index) const;
    int IndexOfName(const std::string& name) const;  // -1 when absent
    std::string Values(const std::string& name) const;
    // Replaces the value of the first line of that name or adds "name=value"; an empty
    // value deletes the line.
    void SetValues(const std::string& name, const std::string& value);

    // Every line followed by CR LF; reading splits at CR LF, LF or a lone CR, and a
    // final line break adds no empty line.
    std::string Text() const;
    void SetText(const std::string& text);
    // The file's lines in UTF-8, read in the encoding it was saved in (TextLineReader).
    // Raises EInOutError when the file cannot be read.
    void LoadFromFile(const std::string& path);

    // Items joined by Delimiter; an item holding the delimiter, the quote character or
    // (unless StrictDelimiter) a blank or control character is quoted with QuoteChar.
    // Reading: quoted items may hold anything (a doubled quote is one quote); without
    // StrictDelimiter blanks also separate items and blanks around items are dropped;
    // a delimiter at the very end adds an empty item.
    std::string DelimitedText() const;
    void SetDelimitedText(const std::string& text);
    // DelimitedText with "," and '"', blanks separating.
    std::string CommaText() const;
    void SetCommaText(const std::string& text);

    // Orders the items by CompareText (or byte order when CaseSensitive); items that
    // compare equal keep their order.
    void Sort();

    char Delimiter = ',';
    char QuoteChar = '"';
    bool StrictDelimiter = false;
    char NameValueSeparator = '=';
    bool CaseSensitive = false;

    const std::vector<std::string>& Items() const { return fItems; }

private:
    [[noreturn]] static void RefuseIndex(int index);
    static void CheckIndex(int index, int count) {
        if (index < 0 || index >= count) RefuseIndex(index);
    }
    bool Same(std::string_view a, std::string_view b) const;
    std::vector<std::string> fItems;
};

}  // namespace kv
