/*
 * Checks the evaluator's functions that turn content into another form and back: a file into
 * Base64, and text into a cipher and back to text. Expressions run through a TEVAL on a temporary
 * session, and results are compared with what the session and the Base64 routines give directly.
 * Encryption needs the key to be loaded into the session's properties first. The last test follows
 * a decrypted value through a script and searches the collected trace for it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "expr/UParse.h"
#include "expr/UParseSession.h"
#include "platform/rtl/Base64.h"

namespace kv {
namespace {

using ::testing::HasSubstr;

class CodecFunctions : public ::testing::Test {
protected:
    test::EvalSession session;
    TEVAL ev{TEvalServices{session.gf}};
};

TEST_F(CodecFunctions, FileEncode64GivesOneLineWithFillingAndPassesAMissingFileOn) {
    std::string bytes;
    // The product passes 255 and wraps, so the data contains a zero byte, CR, LF and values above
    // 127.
    for (int i = 0; i < 100; ++i) bytes += static_cast<char>(i * 7);
    session.dir.write("data.bin", bytes);
    ASSERT_TRUE(ev.Evaluate("fileencode64({" + session.dir.file("data.bin") + "})"));
    EXPECT_EQ(ev.Value, Base64Encode(bytes));
    // 100 bytes are 33 groups of three and one byte over, hence 34 groups of four characters, the
    // last one filled up with "=".
    EXPECT_EQ(ev.Value.size(), 136u);
    EXPECT_EQ(ev.Value.back(), '=');
    EXPECT_EQ(Base64Decode(ev.Value), bytes);

    EXPECT_FALSE(ev.Evaluate("fileencode64({" + session.dir.file("none.bin") + "})"));
    EXPECT_THAT(ev.ErrorMsg, HasSubstr("No such file or directory"));
}

TEST_F(CodecFunctions, DecryptStrGivesBackWhatEncryptStrMadeTrimmedWithTheConfiguredKey) {
    EXPECT_FALSE(ev.Evaluate("encryptstr({x})"));
    EXPECT_THAT(ev.ErrorMsg, HasSubstr("No cipher key is set"));

    session.gf.KvProps->load_string("<root><cipherkey>00112233445566778899AABBCCDDEEFF</cipherkey></root>");
    session.gf.LocalProps = session.gf.KvProps->document_element();
    // The outer blanks are part of what is encrypted, but decryptstr trims them from its result.
    ev.RegisterVar("plain", 'c', "  café, 12 €  ");
    ASSERT_TRUE(ev.Evaluate("encryptstr({:plain})")) << ev.ErrorMsg;
    const std::string cipher = ev.Value;
    EXPECT_EQ(cipher, session.gf.EncryptStr("  café, 12 €  "));
    ev.RegisterVar("cipher", 'c', cipher);
    ASSERT_TRUE(ev.Evaluate("decryptstr({:cipher})"));
    EXPECT_EQ(ev.Value, "café, 12 €");
}

// The decrypted text stays out of the trace: the call's result, the evaluation's, and
// later reads of the variable a script line gave it, until a plain value replaces it.
TEST_F(CodecFunctions, TheTraceNeverHoldsADecryptedText) {
    session.gf.KvProps->load_string("<root><cipherkey>00112233445566778899AABBCCDDEEFF</cipherkey></root>");
    session.gf.LocalProps = session.gf.KvProps->document_element();
    ev.RegisterVar("cipher", 'c', session.gf.EncryptStr("opensesame"));
    TStringList script;
    script.Add("plain := decryptstr({:cipher})");
    // copy is built from the decrypted variable, so its value has to stay hidden too. The next
    // line gives copy a plain literal, after which its value may be shown again.
    script.Add("copy := plain + {!}");
    script.Add("copy := {public}");
    script.Add("later := copy");
    session.trace.clear();
    ev.EvalExps(&script);
    EXPECT_EQ(ev.GetVarValue("plain"), "opensesame");
    EXPECT_EQ(ev.GetVarValue("later"), "public");
    std::string trace;
    for (const std::string& line : session.trace) trace += line + "\n";
    EXPECT_EQ(trace.find("opensesame"), std::string::npos) << trace;
    EXPECT_THAT(trace, HasSubstr("   Result of decryptstr = *****"));
    EXPECT_THAT(trace, HasSubstr("   plain = *****"));
    EXPECT_THAT(trace, HasSubstr("   copy = public"));
}

}  // namespace
}  // namespace kv
