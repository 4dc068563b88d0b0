// The staging step of a job: its data file loaded into a staging table that the
// workers read. Not available yet: every job fails here with a clear error, its file
// goes to Fail/ and nothing is posted.
#include "platform/rtl/Exception.h"
#include "runner/uMain.h"

namespace kv {

void TfmMain::UpdateBackgroundAction() {
    throw Exception("Loading data files into staging tables is not available in this build (staging not available)");
}

void TfmMain::DropTempTable() {}

}  // namespace kv
