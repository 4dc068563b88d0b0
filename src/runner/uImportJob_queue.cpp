// A workbook job saves its workbook as the CSV beside it. That CSV may be the data file
// of another job still waiting in the queue (the same folder and name): replacing it
// would load this job's rows twice and lose the other job's.
//
//   CSV path ──▶ queued jobs of that file name, not yet run ──▶ their folders resolved
//   as the runner resolves them ──▶ the same file: refused, naming it and the job
#include <filesystem>

#include "platform/rtl/Exception.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Text.h"
#include "runner/uImportJob.h"

namespace kv {

namespace {

std::string ResolvedPath(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::weakly_canonical(std::filesystem::absolute(path, ignored), ignored).string();
}

}  // namespace

void TImportJob::RefuseQueuedJobsFile(const std::string& path) {
    // The import-job runner may run where the scheduled runner's queue was never made.
    if (!JobTableFound("KvImportJobs")) return;
    const std::string name = std::filesystem::path(path).filename().string();
    const std::string target = ResolvedPath(path);
    TXDS q("xds", connection, &gf());
    q.SetSqlText(
        "select jobid, FilePath from KvImportJobs where FileName = :f and jobid <> :j and "
        "(status is null or status = '' or status = 'inprogress')");
    q.AssignParam(0, name, "c");
    q.AssignParam(1, ImpJobId, "c");
    q.open();
    const std::vector<std::string> roots = gf().LocalRoots("importroots");
    for (; !q.eof(); q.next()) {
        const std::string jobid = q.fieldbyname("jobid")->value;
        const auto folder = PathInsideRoots(Trim(q.fieldbyname("FilePath")->value), roots, gf().StartPath);
        if (folder && ResolvedPath(WithTrailingSlash(*folder) + name) == target)
            throw Exception("The workbook is not saved as " + path + ": that file is the data file of job " +
                            jobid + ", which has not run yet");
    }
}

}  // namespace kv
