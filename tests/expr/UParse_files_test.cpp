#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "expr/UParse.h"
#include "expr/UParseSession.h"
#include "support/TestSettings.h"

namespace kv {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class ConvertExcelToCSVFile : public ::testing::Test {
protected:
    ConvertExcelToCSVFile() {
        std::filesystem::copy_file(test::FixturePath("office/types.xlsx"), session.dir.file("Jobs.xlsx"));
    }
    test::EvalSession session;
    TEVAL ev{TEvalServices{session.gf}};
};

TEST_F(ConvertExcelToCSVFile, ExpressionSavesTheWorkbookAsCsvWithTheSessionDateFormat) {
    session.gf.FormatSettings.ShortDateFormat = "yyyy/mm/dd";
    session.gf.FormatSettings.DateSeparator = '-';
    const std::string folder = session.dir.path();
    ASSERT_TRUE(ev.Evaluate("ConvertExcelToCSVFile({" + folder + "}, {Jobs.xlsx}, {" + folder + "/}, {Jobs.csv})"));
    EXPECT_EQ(ev.Value, "");
    EXPECT_THAT(session.dir.read("Jobs.csv"), HasSubstr("\"Smith, John\",1234.5,2024-01-15,"));
    EXPECT_TRUE(session.LogLines().empty());
}

TEST_F(ConvertExcelToCSVFile, UnreadableWorkbookIsLoggedAndTracedNeverRaised) {
    session.dir.write("Broken.xlsx", "PK\x03\x04 not really a zip");
    EXPECT_NO_THROW(ev.ConvertExcelToCSVFile(session.dir.path(), "Broken.xlsx", session.dir.path(), "Broken.csv"));
    EXPECT_FALSE(session.dir.exists("Broken.csv"));
    ASSERT_EQ(session.LogLines().size(), 1u);
    EXPECT_THAT(session.LogLines()[0], HasSubstr("ConvertExcelToCSVFile Error : The workbook cannot be opened"));
    EXPECT_THAT(session.trace, ElementsAre(HasSubstr("ConvertExcelToCSVFile Error : The workbook cannot be opened")));
}

}  // namespace
}  // namespace kv
