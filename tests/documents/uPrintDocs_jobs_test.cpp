// The print jobs on a real PostgreSQL project (MariaDB where the SQL differs): queued
// transactions and named jobs printed into one Word document per form and job id, the
// statuses they end with, what a job's values may do to its SQL, and two runs that share
// one queue.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "documents/PrintJobFixture.h"
#include "platform/rtl/Exception.h"
#include "session/uXDS.h"

namespace kv {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class PrintJobs : public ::testing::Test, public test::PrintJobProject {};

TEST_F(PrintJobs, TransactionItemsShareOneDocumentPerFormAndJobIdAndComplete) {
    const std::string out = dir.file("out");
    Item("sinv", 12, "J1");
    Item("sinv", 13, "J1");
    Item("sinv", 14, "J2", ", filepath", ", '" + out + "'");  // no final separator
    Item("sinv", 12, "J3", ", filepath", ", ''");            // keeps the folder of the item before
    EXPECT_EQ(RunQueue(), "");

    EXPECT_EQ(Doc("J1.docx"), "Invoice INV-12<page>\nInvoice INV-13\n");
    EXPECT_EQ(Doc(out + "/J2.docx"), "Invoice INV-14\n");
    EXPECT_EQ(Doc(out + "/J3.docx"), "Invoice INV-12\n");
    for (const char* key : {"J1", "J2", "J3"}) {
        EXPECT_EQ(Status(key), "Completed") << key;
        EXPECT_TRUE(Ended(key)) << key;
    }
    EXPECT_TRUE(failures.empty());
}

TEST_F(PrintJobs, AFailedItemEndsWithItsErrorAndIsReported) {
    // Two items of one job id and a missing form: the first error stands for both, and the
    // document that never started is not asked for a record.
    Item("sinv", 12, "J5", "", "", "noform");
    Item("sinv", 13, "J5", "", "", "noform");
    Item("sinv", 14, "J6");
    EXPECT_EQ(RunQueue(), "Error-Print Document Not Found");
    EXPECT_EQ(Status("J5"), "Error-Print Document Not Found");
    EXPECT_TRUE(Ended("J5"));
    EXPECT_THAT(failures, ElementsAre("12: Error-Print Document Not Found", "13: Error-Print Document Not Found"));
    EXPECT_EQ(Status("J6"), "Completed");
    EXPECT_EQ(Count(ErrorLog(), "\\uPrintDocs\\BulkPrinting (overload with 2 params) - Print Document Not Found."), 2);
    EXPECT_THAT(ErrorLog(), Not(HasSubstr("not running")));
}

}  // namespace
}  // namespace kv
