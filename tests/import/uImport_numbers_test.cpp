// Numbers of a file on their whole road: staged by the runner, prepared and checked by a
// worker, stored by its script in a real PostgreSQL project. Each value is stored as the
// file gives it, or refused with one message that quotes the file's own text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/KestoPostProject.h"

namespace kv {
namespace {

// A field of the target "nums" that may be left empty, keeps duplicates and is stored.
std::string Field(const std::string& name, const std::string& caption, int width, int dec,
                  const std::string& extra = "") {
    return "<" + name + " cat=\"field\"><a1>" + name + "</a1><a2>" + caption + "</a2><a3>n</a3><a4>" +
           std::to_string(width) + "</a4><a5>" + std::to_string(dec) + "</a5>" + extra +
           "<a9>True</a9><a12>True</a12><a15>True</a15></" + name + ">";
}

// Target "nums": one transaction per "docno", with a numeric field of each kind: whole
// numbers, 12,2, 18,2, numeric(5), numeric(18), a radio group over a query list of
// 1.5 and 2, a fixed list of 1, 2 and 3, and an 18,2 total computed as part + part.
class KestoPostNumbers : public ::testing::Test, public test::KestoPostProject {
protected:
    KestoPostNumbers() : KestoPostProject("nums", "docno") {
        p.StoreStructure(
            "nums",
            "<root><nums cat=\"tstruct\"><a1>nums</a1><a2>Numbers</a2></nums>"
            "<dc1 cat=\"dc\"><a2>Numbers</a2><a3>1</a3><a5>nums</a5><a6>False</a6></dc1>"
            "<docno cat=\"field\"><a1>docno</a1><a2>Doc No</a2><a3>c</a3><a4>10</a4><a5>0</a5>"
            "<a12>True</a12><a15>True</a15></docno>" +
                Field("whole", "Whole", 10, 0) + Field("a12", "Amount", 12, 2) + Field("a18", "Long", 18, 2) +
                Field("n5", "Five", 5, 0) + Field("big", "Big", 18, 0) +
                Field("rg", "Choice", 12, 2,
                      "<a6>From list</a6><a7><a22><s>select c from choices order by c</s></a22><a23>True</a23>"
                      "<a26 cap=\"choices\" stype=\"SQL\" scol=\"0\">c</a26></a7>"
                      "<a31 ctype=\"Radio group\" type=\"h\"/>") +
                Field("fl", "Fixed", 5, 0, "<a6>From list</a6><a7><a25><v>1</v><v>2</v><v>3</v></a25></a7>") +
                Field("part", "Part", 18, 2) +
                Field("tot", "Total", 18, 2, "<a6>To be calculated</a6><a13>part + part</a13>") + "</root>");
        p.db.Exec("create table nums (numsid numeric(16), sourceid numeric(16), createdby varchar(50), createdon "
                  "timestamp, modifiedon timestamp, username varchar(50), cancel varchar(1), cancelremarks "
                  "varchar(100), mapname varchar(30), docno varchar(10), whole numeric(10), a12 numeric(12,2), "
                  "a18 numeric(18,2), n5 numeric(5), big numeric(18), rg numeric(12,2), fl numeric(5), "
                  "part numeric(18,2), tot numeric(18,2))");
        p.db.Exec("create table choices (c numeric(12,2)); insert into choices values (1.5), (2)");
    }
};

const std::vector<std::string> kColumns = {"whole", "a12", "a18", "n5", "big", "rg", "fl"};

struct Case {
    std::string field, value;  // the value as the file's line gives it (CSV quoting included)
    std::string stored;        // as the column holds it with errors allowed; "<null>" for none
    std::string failure;       // the failure row's message; "" when the value is taken
};

const Case kCases[] = {
    {"whole", "42", "42", ""},
    {"whole", " 7 ", "7", ""},
    {"whole", "1e3", "0", "1e3 is invalid number."},
    {"whole", "+5", "0", "+5 is invalid number."},
    {"a12", "12.5", "12.50", ""},
    {"a12", " 5 ", "5.00", ""},
    {"a12", "\"1,234,567,890.12\"", "1234567890.12", ""},
    // Thousands separators only where a grouping puts them, the lakh grouping included.
    {"a12", "\"1,234,567.89\"", "1234567.89", ""},
    {"a12", "\"1,00,000\"", "100000.00", ""},
    {"a12", "\"12,34,567.5\"", "1234567.50", ""},
    {"whole", "\"-1,234\"", "-1234", ""},
    {"a12", "\"12,50\"", "0.00", "12,50 is invalid number."},
    {"a12", "\"1,2,3\"", "0.00", "1,2,3 is invalid number."},
    {"a12", "\"1234,567\"", "0.00", "1234,567 is invalid number."},
    {"a12", "\"12,345,67\"", "0.00", "12,345,67 is invalid number."},
    {"a12", "\",123\"", "0.00", ",123 is invalid number."},
    {"a12", "\"1,,234\"", "0.00", "1,,234 is invalid number."},
    {"a12", "\"1,234.5,6\"", "0.00", "1,234.5,6 is invalid number."},
    {"whole", "\"1,234,\"", "0", "1,234, is invalid number."},
    {"a12", "1e3", "0.00", "1e3 is invalid number."},
    {"a12", "+5", "0.00", "+5 is invalid number."},
    {"a12", "12.345", "12.34", ""},
    {"a12", "12.355", "12.36", ""},
    {"a12", "12345678901.5", "<null>", "Amount : value exceeds defined width. Actual Data : 12345678901.5"},
    {"a18", "1234567890123456.7", "1234567890123456.70", ""},
    {"a18", "-1234567890123456.1", "-1234567890123456.10", ""},
    {"a18", "1234567890123456.785", "1234567890123456.78", ""},
    {"a18", "1234567890123456.775", "1234567890123456.78", ""},
    {"a18", "-9999999999999999.99", "-9999999999999999.99", ""},
    {"n5", "12345", "12345", ""},
    {"n5", "123456", "<null>", "Five : value exceeds defined width. Actual Data : 123456"},
    {"big", "999999999999999999", "999999999999999999", ""},
    {"big", "1000000000000000000", "<null>", "Big : value exceeds defined width. Actual Data : 1000000000000000000"},
    {"rg", "2", "2.00", ""},
    {"rg", "", "0.00", ""},
    {"rg", "8", "<null>", "Invalid selection \"8\" in Choice"},
    {"fl", "1.0", "1", ""},
    {"fl", "01", "1", ""},
    {"fl", "2.00", "2", ""},
    {"fl", "4", "4", "Invalid selection \"4\" in Fixed"},
};

// One line per case, its value in its field's column and the other columns empty.
std::string CasesFile() {
    std::string csv = "docno";
    for (const std::string& column : kColumns) csv += "," + column;
    csv += "\r\n";
    for (std::size_t n = 0; n < std::size(kCases); ++n) {
        csv += "D" + std::to_string(n);
        for (const std::string& column : kColumns) csv += "," + (column == kCases[n].field ? kCases[n].value : "");
        csv += "\r\n";
    }
    return csv;
}

TEST_F(KestoPostNumbers, EachValueIsStoredAsTheFileGivesItOrRefusedOnceInItsOwnWords) {
    for (const TImpProcessMode mode : {TImpProcessMode::pmProcessWithError, TImpProcessMode::pmOnlyValidData}) {
        const bool withErrors = mode == TImpProcessMode::pmProcessWithError;
        SCOPED_TRACE(withErrors ? "errors allowed" : "only valid data");
        p.db.Exec("delete from nums; delete from kvfailedrecords");
        Stage(CasesFile());
        auto imp = Import(mode);
        ASSERT_EQ(Post(*imp), "");
        for (std::size_t n = 0; n < std::size(kCases); ++n) {
            const Case& c = kCases[n];
            const std::string docno = "D" + std::to_string(n);
            SCOPED_TRACE(c.field + " \"" + c.value + "\"");
            const std::string stored = p.db.Scalar("select coalesce((select coalesce(" + c.field +
                                                   "::text, '<null>') from nums where docno = '" + docno +
                                                   "'), '<no row>')");
            EXPECT_EQ(stored, withErrors || c.failure.empty() ? c.stored : "<no row>");
            EXPECT_EQ(p.db.Scalar("select coalesce(string_agg(status, '|'), '') from kvfailedrecords where "
                                  "split_part(primaryfield, '~', 1) = '" + docno + "'"),
                      c.failure.empty() ? "" : "(Rowno.1 " + c.field + ": " + c.failure + ")");
        }
    }
}

// A computed number of 10 to the power 15 or more is stored as computed: the evaluator
// writes it in exponent form ("1E15"), to which a field's decimals cannot be added.
TEST_F(KestoPostNumbers, AComputedTotalInExponentFormIsStoredInPlainDigits) {
    Stage("docno,part\r\nT1,500000000000000\r\nT2,1234567890123450\r\nT3,-600000000000000\r\nT4,4500000000000000\r\n");
    auto imp = Import(TImpProcessMode::pmOnlyValidData);
    ASSERT_EQ(Post(*imp), "");
    EXPECT_EQ(p.db.Rows("select docno, tot::text from nums order by docno"),
              (std::vector<std::vector<std::string>>{{"T1", "1000000000000000.00"},
                                                     {"T2", "2469135780246900.00"},
                                                     {"T3", "-1200000000000000.00"},
                                                     {"T4", "9000000000000000.00"}}));
    EXPECT_EQ(p.db.Scalar("select coalesce(string_agg(status, '|'), '') from kvfailedrecords"), "");
}

}  // namespace
}  // namespace kv
