/*
 * Runs one SQL post through a TImport that is made for the call and dropped on return.
 */
#include "import/uImportSqlPost.h"

#include "import/uImport.h"

namespace kv {

void TImportSqlPost::ReadFromSqlResult(const std::string& SQLText, const std::string& Target,
                                       const std::string& GroupField, const std::string& PrimaryField,
                                       const std::string& HeaderLine) {
    // Works on the same provider as this object; the post's settings are copied over below, so
    // they must be set here before the call.
    TImport imp(&fKvp);
    imp.CSFList.Clear();
    imp.AsUserDefinedTask = AsUserDefinedTask;
    imp.MainValidate = MainValidate;
    imp.PrimaryId = PrimaryId;
    imp.SQLName = SQLName;
    imp.actSqlpost = actSqlpost;
    imp.breakonerror = breakonerror;
    imp.isScheduled = isScheduled;
    imp.ReadFromSqlResult(SQLText, Target, GroupField, PrimaryField, HeaderLine);
}

}  // namespace kv
