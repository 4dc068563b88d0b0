// Functions of the form-level library that write files from templates, start programs
// and open documents, copy files, write a stored image to a file, name a transaction's
// image and save again the transactions that a query lists.
//
//   template lines ──each "{name}" replaced──▶ target file
//       filewrite    fields of the data store (the n-th placeholder of a field takes row n,
//                    a line holding a grid field is written once per row of its frame),
//                    or variables without a store
//       writetofile  the same without grid lines; a service writes under StartPath
//       bulkfilewrite the first placeholder of each line from the columns of a result row:
//                    one file for all rows, or one per row named by its "filename"
//   xrun ──service──▶ SessionId "~" + command (the host learns what to start)
//        ──a program (path or PATH)──▶ started directly, never through a shell;
//          "program%parameters" with its parameters; anything else ──▶ the document opener
//   saveimage ──select ftype──▶ ReadBlob of img ──▶ folder/name.ftype
//   sqlresave ──rows of transid, recordid──▶ OnLoadAndSave, one row after the other
//
// The search for placeholders in a line always ends. After a replacement it goes on
// where the placeholder stood, so a placeholder that a value brings into the line is
// replaced as well; but a value that brings back its own placeholder has that one
// written as it stands, and a line takes at most kMaxReplacements replacements, the
// rest of it then written as it stands (two values that bring back each other).
#include <filesystem>
#include <map>
#include <system_error>
#include <vector>

#include "expr/UOmbrinEVAL.h"
#include "expr/UParse_database.h"
#include "platform/office/WordDocument.h"
#include "platform/os/FileTransfer.h"
#include "platform/os/Process.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Text.h"
#include "platform/rtl/TextFile.h"
#include "platform/ui/Dialogs.h"
#include "session/uDBManager.h"
#include "session/uGeneralFunctions.h"
#include "session/uXDS.h"

namespace kv {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxReplacements = 1000;
// Longer parameter texts were never passed on to a program.
constexpr std::size_t kMaxParameterLength = 5000;

void LogError(TOmbrinEVAL& ev, const std::string& operation, const std::string& message) {
    ev.Session().DoDebug().Log(ev.Session().Kvp_logstr + "\\uOmbrinEval\\" + operation + " - " + message);
}

// A service keeps what it writes under its start folder, which is made when missing.
std::string UnderStartPath(const TGeneralFunctions& gf, const std::string& path) {
    const std::string folder = os::SlashSeparated(gf.StartPath);
    os::ForceDirectories(folder);
    return FileInFolder(folder, FileNamePart(path));
}

TStringList ReadTemplate(const std::string& path) {
    TStringList lines;
    try {
        lines.LoadFromFile(path);
    } catch (const EInOutError& e) {
        throw EInOutError(e.ErrorCode(), "Cannot read the template " + path + ": " + e.Message());
    }
    return lines;
}

std::string StoreValue(TFormStore& store, const std::string& name, int row) {
    const int at = store.GetFieldIndex(name, row);
    return at < 0 ? "" : store.Record(at).Value;
}

// The next placeholder at or after `from`: the first "{" there and the first "}" after it.
bool FindPlaceholder(const std::string& text, std::size_t from, std::size_t& open, std::size_t& close) {
    open = text.find('{', from);
    if (open == std::string::npos) return false;
    close = text.find('}', open + 1);
    return close != std::string::npos;
}

// A template line on its way to the output. What lies before `from` is finished;
// `kept` holds, in increasing order, where the placeholders written as they stand begin.
struct TemplateLine {
    std::string text;
    std::size_t from = 0;
    std::vector<std::size_t> kept;
};

// Fills the placeholders of filewrite and writetofile.
class TemplateFill {
public:
    TemplateFill(TOmbrinEVAL& ev, bool gridLines) : fEv(ev), fStore(ev.StoreData()), fGridLines(gridLines) {}

    TStringList Fill(const TStringList& lines) {
        for (int i = 0; i < lines.Count(); ++i) fLines.push_back({lines[i], 0, {}});
        TStringList output;
        // A grid field adds lines after the one being filled, so the list grows while it is walked.
        for (std::size_t i = 0; i < fLines.size(); ++i) output.Add(FillLine(fLines[i], i));
        return output;
    }

private:
    std::string FillLine(TemplateLine line, std::size_t index) {
        for (int done = 0; done < kMaxReplacements;) {
            std::size_t open = 0, close = 0;
            if (!FindPlaceholder(line.text, line.from, open, close)) break;
            line.from = open;
            if (!line.kept.empty() && line.kept.front() == open) {
                line.kept.erase(line.kept.begin());
                line.from = close + 1;
                continue;
            }
            const std::string name = line.text.substr(open + 1, close - open - 1);
            Replace(line, open, close, name, ValueOf(name, line, index));
            ++done;
        }
        return line.text;
    }

    static void Replace(TemplateLine& line, std::size_t open, std::size_t close, const std::string& name,
                        const std::string& value) {
        const std::size_t length = close - open + 1;
        line.text.replace(open, length, value);
        std::vector<std::size_t> kept;
        const std::string own = "{" + name + "}";
        for (std::size_t at = value.find(own); at != std::string::npos; at = value.find(own, at + own.size()))
            kept.push_back(open + at);
        for (const std::size_t at : line.kept)
            if (at > close) kept.push_back(at - length + value.size());
        line.kept = std::move(kept);
    }

    std::string ValueOf(const std::string& name, const TemplateLine& line, std::size_t index) {
        if (!fStore) return fEv.GetVarValue(name);
        TFormField field;
        if (!fStore->GetField(name, field)) return "";
        if (fGridLines && field.AsGrid) ExpandFrame(field.FrameNo, line, index);
        const int row = ++fMet[LowerCase(name)];
        return StoreValue(*fStore, name, row);
    }

    // The first grid placeholder of a frame repeats its line, as filled so far, once for
    // every further row of the frame; each copy then takes the next row.
    void ExpandFrame(int frame, const TemplateLine& line, std::size_t index) {
        const std::string mark = "," + IntToStr(frame) + ",";
        if (fExpandedFrames.find(mark) != std::string::npos) return;
        fExpandedFrames += mark;
        const int copies = fStore->GetRowCount(frame) - 1;
        if (copies > 0) fLines.insert(fLines.begin() + static_cast<std::ptrdiff_t>(index) + 1, copies, line);
    }

    TOmbrinEVAL& fEv;
    TFormStore* fStore;
    bool fGridLines;
    std::vector<TemplateLine> fLines;
    std::map<std::string, int> fMet;  // placeholders of each field met so far (lower-cased)
    std::string fExpandedFrames;
};

// A bulkfilewrite line: its first placeholder takes the value of the row's column of that name.
std::string FirstPlaceholderFilled(const std::string& line, TXDS& row) {
    std::size_t open = 0, close = 0;
    if (!FindPlaceholder(line, 0, open, close)) return line;
    const std::string name = line.substr(open + 1, close - open - 1);
    return line.substr(0, open) + row.fieldbyname(name)->value + line.substr(close + 1);
}

TStringList RowFilled(const TStringList& lines, TXDS& row) {
    TStringList output;
    for (int i = 0; i < lines.Count(); ++i) output.Add(FirstPlaceholderFilled(lines[i], row));
    return output;
}

void WriteLines(const std::string& path, const TStringList& lines) { WriteFileAtomically(path, lines.Text()); }

}  // namespace

// ---- Files from templates

void TOmbrinEVAL::DoFileWrite(const std::string& Formatfile, const std::string& TargetFile) {
    const TStringList output = TemplateFill(*this, true).Fill(ReadTemplate(os::SlashSeparated(Formatfile)));
    WriteLines(os::SlashSeparated(TargetFile), output);
}

void TOmbrinEVAL::WriteToFile(const std::string& Formatfile, const std::string& TargetFile) {
    std::string source = os::SlashSeparated(Formatfile);
    if (gf.IsService) {
        source = FileNamePart(source);
        dbfn::Trace(*this, "Format File Name : " + source);
    }
    const TStringList output = TemplateFill(*this, false).Fill(ReadTemplate(source));
    std::string target = os::SlashSeparated(TargetFile);
    if (gf.IsService) {
        FilesGeneratedByFunctions += FileNamePart(target) + ",";
        target = UnderStartPath(gf, target);
        dbfn::Trace(*this, "Target File Name : " + target);
    }
    WriteLines(target, output);
}

void TOmbrinEVAL::BulkFileWrite(const std::string& Formatfile, const std::string& TargetFile,
                                const std::string& Sql) {
    BulkFileOutput.clear();
    try {
        std::string target = os::SlashSeparated(TargetFile);
        // Without a target every row names its own file, in a service as well.
        if (gf.IsService && !target.empty()) target = UnderStartPath(gf, target);
        if (Formatfile.empty()) {
            dbfn::Trace(*this, "source file not found");
            return;
        }
        const std::string source = os::SlashSeparated(Formatfile);
        std::string extension = fs::path(source).extension().string();
        if (extension.empty()) extension = ".txt";
        const TStringList lines = ReadTemplate(source);
        dbfn::Trace(*this, "Reading parameters from the source file");

        auto work = dbfn::Reader(*this, "work", "OmbrinEval_BulkFileWrite");
        work->SetSqlText(Sql);
        const TStringList names = work->GetParamNames();
        for (int i = 0; i < names.Count(); ++i) {
            TFormField field;
            std::string value, type;
            if (fStoreData && fStoreData->GetField(names[i], field)) {
                value = StoreValue(*fStoreData, names[i], 1);
                type = field.DataType;
            } else {
                value = GetVarValue(names[i]);
                type = LastVarType;
            }
            work->AssignParam(i, value, type.empty() ? "c" : type.substr(0, 1));
        }
        work->open();
        dbfn::Trace(*this, "Executing Sql:" + Sql);

        const auto save = [&](const std::string& path, const TStringList& output) {
            WriteLines(path, output);
            dbfn::Trace(*this, "File saved in :" + path);
            BulkFileOutput = path;
        };
        if (!target.empty()) {
            TStringList output;
            for (; !work->eof(); work->next()) output.AddStrings(RowFilled(lines, *work));
            save(target + extension, output);
            return;
        }
        dbfn::Trace(*this, "Writing file for each Row in Sql");
        for (; !work->eof(); work->next()) {
            const TStringList output = RowFilled(lines, *work);
            std::string name = work->fieldbyname("filename")->value;
            if (name.empty()) {
                dbfn::Trace(*this, "Target Filename not found :");
                continue;
            }
            name = gf.IsService ? UnderStartPath(gf, name) : os::SlashSeparated(name);
            save(name + extension, output);
        }
    } catch (const std::exception& e) {
        BulkFileOutput = "error" + std::string(e.what());
        LogError(*this, "BulkFileWrite", e.what());
        dbfn::Trace(*this, "Exception on file write :" + std::string(e.what()));
    }
}

// ---- Programs and documents

void TOmbrinEVAL::XRun(const std::string& command) {
    if (gf.IsService) {
        gf.SessionId = "~" + command;
        return;
    }
    const std::string text = Trim(command);
    if (text.empty()) return;
    std::string failure;
    const std::size_t percent = text.find('%');
    if (percent == std::string::npos) {
        const std::string target = os::SlashSeparated(text);
        const std::string program = os::FindProgram(target);
        failure = program.empty() ? os::OpenDocument(target, gf.GetRegistry("fileopener"))
                                  : os::StartProgram({program});
    } else {
        std::vector<std::string> argv{os::SlashSeparated(Trim(text.substr(0, percent)))};
        const std::string parameters = Trim(text.substr(percent + 1)).substr(0, kMaxParameterLength);
        for (const std::string& argument : os::SplitArguments(parameters)) argv.push_back(argument);
        failure = os::StartProgram(argv);
    }
    if (failure.empty()) return;
    const std::string message = "Cannot start " + text + ": " + failure;
    LogError(*this, "XRun", message);
    ui::ShowMessage(message);
}

// A service shows nothing on a screen, so there the document is only written.
void TOmbrinEVAL::CreateWordDoc(const std::string& file) {
    const std::string path = os::SlashSeparated(file);
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        word::Application writer;
        writer.GetDocuments().Add().SaveAs(path);
    }
    if (gf.IsService) return;
    const std::string failure = os::OpenDocument(path, gf.GetRegistry("fileopener"));
    if (!failure.empty()) throw Exception("Cannot open " + path + ": " + failure);
}

// A copy that fails raises, so that the expression does not go on as if the file were there.
void TOmbrinEVAL::CopyFile(const std::string& source, const std::string& target) {
    std::error_code ec;
    fs::copy_file(os::SlashSeparated(source), os::SlashSeparated(target), fs::copy_options::overwrite_existing, ec);
    if (ec) throw EInOutError(ec.value(), "Cannot copy " + source + " to " + target + ": " + ec.message());
}

// ---- Images

// The table name comes from the expression, and the extension from the table's row: the
// name passes the name rule before it reaches SQL, and the extension must be one, so that
// the stored row cannot choose where the image is written.
void TOmbrinEVAL::SaveImage(const std::string& transid, const std::string& fieldname, const std::string& recordid,
                            const std::string& filename) {
    dbfn::Trace(*this, "   Executing SaveImage Procedure");
    try {
        const std::string table = Trim(transid) + Trim(fieldname);
        gf.RequireSqlName(table);
        const std::string condition = "recordid=" + SqlMacroNumber(gf, "recordid", RecordIdText(recordid));
        auto work = dbfn::Reader(*this, "work", "OmbrinEval_SaveImage");
        work->SetSqlText("select ftype from " + table + " where " + condition);
        work->open();
        if (work->eof()) return;
        const std::string ftype = Trim(work->fieldbyname("ftype")->value);
        RequireFileExtension(ftype);
        std::string folder;
        const std::string name = gf.ReadFileName(filename, folder);
        folder = os::SlashSeparated(folder);
        try {
            os::ForceDirectories(folder);
        } catch (const EInOutError&) {
            dbfn::Trace(*this, "     Error in SaveImage. Filepath '" + folder + "' does not exist.");
            return;
        }
        const std::string target = folder + name + "." + ftype;
        db->ReadBlob("img", table, condition, target);
        dbfn::Trace(*this, "     Image has been saved to " + target);
    } catch (const std::exception& e) {
        LogError(*this, "SaveImage", e.what());
        dbfn::Trace(*this, "     Error in SaveImage. " + std::string(e.what()));
    }
}

std::string TOmbrinEVAL::GetSourceImage(const std::string& Transid, const std::string& ImgFldName,
                                        const std::string& Recid) {
    RecordRead(ImgFldName);
    const std::string id = RecordIdText(Recid);
    const bool inFolders = !Trim(GetVarValue("KvpImagePath")).empty();
    return Transid + (inFolders ? "\\" : "") + ImgFldName + "," + id;
}

// ---- Saving again

void TOmbrinEVAL::SQLReSave(const std::string& SQLText) {
    if (!db || !OnLoadAndSave) return;
    dbfn::Trace(*this, "   Executing SQlReSave Procedure");
    auto work = dbfn::Reader(*this, "work", "OmbrinEval_SQLReSave");
    work->SetSqlText(SQLText);
    ReplaceParams(*work);
    work->open();
    if (!HasColumn(*work, "transid") || !HasColumn(*work, "recordid")) return;
    for (; !work->eof(); work->next()) {
        const std::string transid = work->fieldbyname("transid")->value;
        const std::string recordid = work->fieldbyname("recordid")->value;
        const std::string error = OnLoadAndSave(transid, recordid, "f");
        if (error.empty()) continue;
        dbfn::Trace(*this, "    Error is resaving. Transid=" + transid + " recordid=" + recordid);
        dbfn::Trace(*this, "    " + error);
    }
}

}  // namespace kv
