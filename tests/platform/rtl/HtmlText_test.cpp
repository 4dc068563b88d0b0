/*
 * Checks that HTML markup characters are escaped, and that characters outside Windows-1252 turn
 * into decimal references which survive a round trip through that code page.
 */
#include <gtest/gtest.h>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/HtmlText.h"

namespace kv {
namespace {

TEST(HtmlText, DataIsEscapedAndCharactersBeyondWindows1252BecomeReferences) {
    // The apostrophe stays as it is, so escaped text fits only attributes in double quotes.
    EXPECT_EQ(HtmlEscape("<b>&\"x\"'</b>"), "&lt;b&gt;&amp;&quot;x&quot;'&lt;/b&gt;");
    struct Case {
        std::string text, kept;
    } cases[] = {
        {"Café € ‰", "Café € ‰"},           // all in Windows-1252 (0xE9, 0x80, 0x89)
        {"Ω and 漢", "&#937; and &#28450;"},  // beyond it
        {"😀", "&#128512;"},
        {"plain <td>", "plain <td>"},
    };
    for (const Case& c : cases) {
        const std::string kept = WithCharRefsBeyondAnsi(c.text);
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(AnsiToUtf8(Utf8ToAnsi(kept)), kept) << "nothing lost for " << c.text;
    }
}

}  // namespace
}  // namespace kv
