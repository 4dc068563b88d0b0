// The form-level evaluator's files, documents and programs: files from templates,
// programs and documents started, files copied, image references; and against
// PostgreSQL the files from query results, stored images written to files and the
// transactions a query lists saved again.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <pugixml.hpp>

#include "expr/UOmbrinEVAL.h"
#include "expr/UParseSession.h"
#include "expr/VectorStore.h"
#include "structstore/KvProviderSession.h"
#include "support/NotepadText.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// Matches a whole element, so a trace line with anything before or after the text does not count;
// DatabaseFiles::Traced further down searches for a part instead.
bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// What a started program wrote to `file`, waited for up to a few seconds.
std::string WrittenBy(const test::TempDir& dir, const std::string& file) {
    // At most 250 polls of 20 ms, about five seconds. The wait ends as soon as the file is there,
    // so only a program that never writes costs the full time.
    for (int i = 0; i < 250 && !dir.exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return dir.exists(file) ? dir.read(file) : "(nothing written)";
}

// An evaluator without a database, working in a folder of its own.
struct FileForm {
    // Declaration order matters: cwd needs the session's folder and ev needs its gf, and the
    // reverse order of destruction ends cwd before the session that holds the folder.
    test::EvalSession session;
    test::ScopedCurrentDir cwd{session.dir.path()};
    TOmbrinEVAL ev{TEvalServices{session.gf}};
    pugi::xml_document props;

    // True from Evaluate does not mean that the called function succeeded: a failing function is
    // logged under CallFunction and Evaluate still returns true. Tests therefore also look at the
    // files, the value or the log.
    std::string Eval(const std::string& expression) {
        EXPECT_TRUE(ev.Evaluate(expression)) << expression << ": " << ev.ErrorMsg;
        return ev.Value;
    }
    // The marker text keeps an absent file apart from an empty one.
    std::string Read(const std::string& name) const {
        return session.dir.exists(name) ? session.dir.read(name) : "(missing)";
    }
    // A program that writes the number of its arguments and the first two, joined by "|",
    // into "ran.txt" (complete when it appears).
    std::string Recorder() {
        // The script writes ran.tmp and then renames it to ran.txt in the same folder, so
        // WrittenBy, which reads as soon as the file exists, cannot catch half a result.
        const std::string tmp = session.dir.file("ran.tmp"), done = session.dir.file("ran.txt");
        session.dir.write("record.sh", "#!/bin/sh\nprintf '%s|%s|%s' \"$#\" \"$1\" \"$2\" > '" + tmp + "'\nmv '" +
                                           tmp + "' '" + done + "'\n");
        // Without the execute permission the script could not be started as a program.
        fs::permissions(session.dir.file("record.sh"), fs::perms::owner_all);
        return session.dir.file("record.sh");
    }
    // Removes the result after reading it, so that the next Ran waits for the next program and
    // does not read the previous output again. If nothing was written, the removal does nothing.
    std::string Ran() {
        const std::string text = WrittenBy(session.dir, "ran.txt");
        fs::remove(session.dir.file("ran.txt"));
        return text;
    }
    // LocalProps becomes a handle into props, which has to stay alive and unchanged while the
    // evaluator uses it; props is therefore a member and not a local.
    void UseOpener(const std::string& program) {
        props.load_string(("<root><fileopener>" + program + "</fileopener></root>").c_str());
        session.gf.LocalProps = props.document_element();
    }
    // Goes to the function without the expression parser, so quotes, blanks and percent signs in
    // an argument arrive just as the test wrote them.
    std::string Call(const std::string& name, TParamArray args) { return ev.CallFunction(name, args, 0); }
};

// ---- filewrite and writetofile

TEST(TOmbrinEVALFiles, FilewriteWithoutAStoreFillsPlaceholdersFromVariablesAndEveryLineEnds) {
    FileForm f;
    f.ev.RegisterVar("name", 'c', "Ann");
    f.ev.RegisterVar("greeting", 'c', "Hello {name}");
    f.ev.RegisterVar("self", 'c', "[{self}] {name}");
    // ping and pong lead back to each other, so filling them without a stop would never end. Such
    // a line is written as it stood, with even {name} left unfilled.
    f.ev.RegisterVar("ping", 'c', "{pong}");
    f.ev.RegisterVar("pong", 'c', "{ping}");
    struct Case {
        std::string line, written;
    } cases[] = {
        {"Dear {name}, {missing}!", "Dear Ann, !"},
        {"}{name}", "}Ann"},                    // a "}" before the first "{"
        {"{name} {open", "Ann {open"},          // a "{" without "}" stays as it stands
        {"{greeting}.", "Hello Ann."},          // a value's placeholder is filled too
        {"{self}", "[{self}] Ann"},             // a value's own placeholder is written as it stands
        {"{ping} and {name}", "{ping} and {name}"},  // values that bring back each other: the line stops
    };
    std::string text, expected;
    // The cases share one template, a line for each, so every line has to be filled on its own.
    // {missing} has no variable and becomes empty text.
    for (const Case& c : cases) {
        text += c.line + "\r\n";
        expected += c.written + "\r\n";
    }
    f.session.dir.write("t.txt", text);
    // The call's own value is empty; what it did shows only in out.txt.
    EXPECT_EQ(f.Eval("filewrite({t.txt},{out.txt},{unused})"), "");
    EXPECT_EQ(f.Read("out.txt"), expected);
}

// A template saved by hand in any of Notepad's encodings gives the same UTF-8 file.
TEST(TOmbrinEVALFiles, FilewriteReadsATemplateInEachEncodingNotepadSaves) {
    FileForm f;
    // The value holds the UTF-8 bytes of "ë" and meets an "é" and a euro sign from the template,
    // so text converted twice or not at all would show in out.txt.
    f.ev.RegisterVar("name", 'c', "Zo\xC3\xAB");
    for (const test::NotepadFile& file : test::NotepadSaves("Caf\xC3\xA9 {name}, \xE2\x82\xAC 5\n")) {
        f.session.dir.write("t.txt", file.bytes);
        f.Eval("filewrite({t.txt},{out.txt})");
        EXPECT_EQ(f.Read("out.txt"), "Caf\xC3\xA9 Zo\xC3\xAB, \xE2\x82\xAC 5\r\n") << file.encoding;
    }
}

TEST(TOmbrinEVALFiles, WritetofileInAServiceReadsTheTemplateHereAndWritesUnderTheStartPath) {
    FileForm f;
    test::VectorStore store;
    store.records.push_back({"docno", "c", "D-1", "", 1});
    f.ev.SetStoreData(&store);
    f.session.gf.IsService = true;
    f.session.gf.StartPath = f.session.dir.file("run") + "\\";
    f.session.dir.write("t.txt", "{docno}/{docno}/{nosuch}.\r\n");
    // Both folders are dropped: t.txt is read from the current folder and res.txt goes under
    // StartPath. The test does not create "run" itself; the call has to.
    f.Eval("writetofile({C:\\forms\\t.txt},{D:\\out\\res.txt})");
    const std::string target = f.session.dir.file("run/res.txt");
    EXPECT_EQ(f.Read("run/res.txt"), "D-1//.\r\n");  // a header field's second placeholder reads row 2
    EXPECT_EQ(f.ev.FilesGeneratedByFunctions, "res.txt,");
    EXPECT_TRUE(HasLine(f.session.trace, "Format File Name : t.txt"));
    EXPECT_TRUE(HasLine(f.session.trace, "Target File Name : " + target));
}

TEST(TOmbrinEVALFiles, FailuresOfFilesAndDialogsFailTheCallThroughTheDispatcher) {
    FileForm f;
    // t.txt exists, so the calls that read it can fail only at their target. old.txt is a target
    // that must survive a copy whose source is missing.
    f.session.dir.write("t.txt", "x\r\n");
    f.session.dir.write("old.txt", "old");
    const char* calls[] = {
        "filewrite({missing.txt},{out.txt})",   "filewrite({t.txt},{nofolder\\out.txt})",
        "writetofile({missing.txt},{out.txt})", "copyfile({missing.txt},{old.txt})",
        "copyfile({t.txt},{nofolder\\b.txt})",  "createworddoc({nofolder\\a.docx})",
        "opendialog()",                         "savedialog()",
    };
    for (const char* call : calls) {
        // Counting before and after ties one new log line to each call. A mismatch stops the test,
        // since index 3 below relies on one line per call.
        const std::size_t before = f.session.LogLines().size();
        f.Eval(call);
        const auto lines = f.session.LogLines();
        ASSERT_EQ(lines.size(), before + 1) << call;
        EXPECT_EQ(lines.back().rfind("\\uOmbrinEval\\CallFunction - ", 0), 0u) << lines.back();
    }
    EXPECT_EQ(f.Read("old.txt"), "old");
    // Index 3 belongs to the fourth call, copyfile with a missing source; its message names the
    // file.
    EXPECT_NE(f.session.LogLines()[3].find("missing.txt"), std::string::npos);
    EXPECT_EQ(f.session.LogLines().back(),
              "\\uOmbrinEval\\CallFunction - The function savedialog needs a file dialog, which cannot be shown "
              "without a screen");
}

TEST(TOmbrinEVALFiles, CopyfileReplacesAnExistingTarget) {
    FileForm f;
    f.session.dir.write("a.txt", "new");
    // The old text is longer than the new one, so a copy that overwrote without shortening the
    // file would leave a visible tail.
    f.session.dir.write("b.txt", "old and longer");
    f.Eval("copyfile({a.txt},{b.txt})");
    EXPECT_EQ(f.Read("b.txt"), "new");
    EXPECT_TRUE(f.session.LogLines().empty());
}

// ---- xrun and createworddoc

TEST(TOmbrinEVALFiles, XrunInAServiceOnlyTellsTheHostWhatToStart) {
    FileForm f;
    f.session.gf.IsService = true;
    const std::string command = f.Recorder() + "%a";
    f.Call("xrun", {command});
    EXPECT_EQ(f.session.gf.SessionId, "~" + command);
    // An absence cannot be polled for, so the test gives a wrongly started program 300 ms to write
    // its file before looking.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(f.session.dir.exists("ran.txt"));
}

TEST(TOmbrinEVALFiles, XrunStartsProgramsDirectlyAndHandsDocumentsToTheOpener) {
    FileForm f;
    const std::string program = f.Recorder();
    // The "%" parts the program from its arguments. Blanks around both are dropped and the quotes
    // hold "two three" together, which makes two arguments.
    f.Call("xrun", {" " + program + " %  one \"two three\" "});
    EXPECT_EQ(f.Ran(), "2|one|two three");
    f.Call("xrun", {program});
    EXPECT_EQ(f.Ran(), "0||");
    // The opener is the same recorder, so its output shows what it was handed: the document's name
    // as the only argument.
    f.UseOpener(program);
    f.Call("xrun", {"notes.txt"});
    EXPECT_EQ(f.Ran(), "1|notes.txt|");
    f.Call("xrun", {""});
    EXPECT_TRUE(f.session.messages.empty());

    // A program that cannot start is logged and shown; the call does not fail.
    EXPECT_TRUE(f.ev.Evaluate("xrun({/no/such/program%x})"));
    const std::string message = "Cannot start /no/such/program%x: No such file or directory";
    // Exactly one line, under XRun and not CallFunction: the error is dealt with inside xrun and
    // does not reach the dispatcher. The message quotes the command whole, with its "%x".
    EXPECT_EQ(f.session.LogLines(), std::vector<std::string>{"\\uOmbrinEval\\XRun - " + message});
    EXPECT_EQ(f.session.messages, std::vector<std::string>{message});
}

TEST(TOmbrinEVALFiles, CreateworddocWritesAMissingDocumentAndOpensItOutsideAService) {
    FileForm f;
    f.UseOpener(f.Recorder());
    f.Eval("createworddoc({letter.docx})");
    // A .docx file is a ZIP archive, and those begin with the bytes "PK".
    EXPECT_EQ(f.Read("letter.docx").substr(0, 2), "PK");
    EXPECT_EQ(f.Ran(), "1|letter.docx|");

    // An existing document is only opened; its text has to stay "mine".
    f.session.dir.write("kept.docx", "mine");
    f.Eval("createworddoc({kept.docx})");
    EXPECT_EQ(f.Ran(), "1|kept.docx|");
    EXPECT_EQ(f.Read("kept.docx"), "mine");

    // In a service the missing document is still written, but the opener must not start.
    f.session.gf.IsService = true;
    f.Eval("createworddoc({quiet.docx})");
    EXPECT_EQ(f.Read("quiet.docx").substr(0, 2), "PK");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(f.session.dir.exists("ran.txt"));
}

// ---- GetSourceImage

TEST(TOmbrinEVALFiles, GetSourceImageSeparatesTheFieldOnlyWithAnImagePath) {
    FileForm f;
    f.ev.FromDev = true;
    EXPECT_EQ(f.Eval("GetSourceImage({sales},{photo},12)"), "salesphoto,12");
    // Only whether the path is blank counts: its text does not appear in the result, and the value
    // of two blanks set below works like no path.
    f.ev.RegisterVar("KvpImagePath", 'c', " /images ");
    EXPECT_EQ(f.Eval("GetSourceImage({sales},{Photo},12)"), "sales\\Photo,12");
    f.ev.RegisterVar("KvpImagePath", 'c', "  ");
    EXPECT_EQ(f.Eval("GetSourceImage({sales},{photo},12.5)"), "salesphoto,12.5");
    // This is 2^53 + 1, which a double cannot hold; a detour through one would give
    // 9007199254740992.
    EXPECT_EQ(f.Eval("GetSourceImage({sales},{photo},9007199254740993)"), "salesphoto,9007199254740993");
    // Four calls named the field as photo or Photo, yet it is listed once, in the spelling of the
    // first call.
    EXPECT_EQ(f.ev.Varsused.Count(), 1);
    EXPECT_EQ(f.ev.Varsused[0], "photo");
}

// ---- Against PostgreSQL

class DatabaseFiles : public ::testing::Test {
protected:
    // s has to come before ev, which is built from the session's gf, database manager and
    // structure store.
    test::StoreSession s{test::Server::PostgreSQL};
    TOmbrinEVAL ev{TEvalServices{*s.dbm->gf, s.dbm.get(), s.store.get()}};

    TGeneralFunctions& gf() { return *s.dbm->gf; }
    std::string Read(const std::string& name) const { return s.dir.exists(name) ? s.dir.read(name) : "(missing)"; }
    bool Traced(const std::string& line) const { return s.Trace().find(line) != std::string::npos; }
    void Eval(const std::string& expression) {
        EXPECT_TRUE(ev.Evaluate(expression)) << expression << ": " << ev.ErrorMsg;
    }
    // The rows serve several tests: quantities 1, 5 and 9 to select by, an empty filename for b,
    // and for c a name with a folder and a backslash.
    void Items() {
        s.Exec("create table item (code varchar(10), qty int, filename varchar(40))");
        s.Exec("insert into item values ('a', 1, 'f_a'), ('b', 5, ''), ('c', 9, 'sub\\f_c')");
    }
};

TEST_F(DatabaseFiles, BulkfilewriteWritesOneFileWithTheFirstPlaceholderOfEachLineFilled) {
    Items();
    s.dir.write("rows.csv", "code={code} qty={qty}\r\n{qty}\r\n");
    ev.RegisterVar("minqty", 'n', "5");
    // :minqty takes the variable's 5, so b and c qualify and the two template lines are written
    // once for each. The target has no extension and gets the template's ".csv".
    Eval("bulkfilewrite({rows.csv},{out},{select code, qty from item where qty >= :minqty order by code})");
    EXPECT_EQ(Read("out.csv"), "code=b qty={qty}\r\n5\r\ncode=c qty={qty}\r\n9\r\n");
    EXPECT_EQ(ev.BulkFileOutput, "out.csv");
    EXPECT_TRUE(Traced("Reading parameters from the source file"));
    EXPECT_TRUE(Traced("Executing Sql:select code, qty from item where qty >= :minqty order by code"));
    EXPECT_TRUE(Traced("File saved in :out.csv"));

    // A field of the bound store wins over the variable; a template without extension gives ".txt".
    test::VectorStore store;
    // With 9 from the store only c qualifies; the variable's 5 would have let b in as well.
    store.records.push_back({"minqty", "n", "9", "", 1});
    ev.SetStoreData(&store);
    s.dir.write("plain", "{code}\r\n");
    Eval("bulkfilewrite({plain},{out},{select code from item where qty >= :minqty})");
    EXPECT_EQ(Read("out.txt"), "c\r\n");
    EXPECT_EQ(s.ErrorLog(), "");
}

TEST_F(DatabaseFiles, BulkfilewriteWithoutATargetWritesAFilePerRowNamedByTheRow) {
    Items();
    s.dir.write("row.txt", "{code}\r\n");
    fs::create_directory(s.dir.file("sub"));
    Eval("bulkfilewrite({row.txt},{},{select code, filename from item order by code})");
    EXPECT_EQ(Read("f_a.txt"), "a\r\n");
    EXPECT_EQ(Read("sub/f_c.txt"), "c\r\n");  // the empty name of b wrote nothing
    // After a run with several files the output names the last one written, with forward slashes.
    EXPECT_EQ(ev.BulkFileOutput, "sub/f_c.txt");
    EXPECT_TRUE(Traced("Writing file for each Row in Sql"));
    EXPECT_TRUE(Traced("Target Filename not found :"));

    // A service keeps each file under its start path, by its file name only.
    gf().IsService = true;
    // The row's "sub\f_c" becomes svc/f_c.txt and the target "D:\x\all" becomes svc/all.txt: in
    // both cases the folder part is dropped.
    gf().StartPath = s.dir.file("svc") + "/";
    Eval("bulkfilewrite({row.txt},{},{select code, filename from item where code = 'c'})");
    EXPECT_EQ(Read("svc/f_c.txt"), "c\r\n");
    Eval("bulkfilewrite({row.txt},{D:\\x\\all},{select code from item where code = 'a'})");
    EXPECT_EQ(Read("svc/all.txt"), "a\r\n");
}

TEST_F(DatabaseFiles, BulkfilewriteFailuresGoToItsOutputAndNeverFailTheCall) {
    Items();
    s.dir.write("t.txt", "{nosuch}\r\n");
    s.dir.write("ok.txt", "{code}\r\n");
    struct Case {
        std::string call, message;
    } cases[] = {
        {"bulkfilewrite({ok.txt},{out},{select code from nosuchtable})", "nosuchtable"},
        {"bulkfilewrite({t.txt},{out},{select code from item})", "Field 'nosuch' not found"},
        {"bulkfilewrite({missing.txt},{out},{select code from item})", "missing.txt"},
    };
    for (const Case& c : cases) {
        Eval(c.call);
        EXPECT_EQ(ev.BulkFileOutput.rfind("error", 0), 0u) << c.call;
        EXPECT_NE(ev.BulkFileOutput.find(c.message), std::string::npos) << ev.BulkFileOutput;
    }
    // No failure leaves a target behind, not even the unknown field, which is met only after a
    // query that works.
    EXPECT_FALSE(s.dir.exists("out.txt"));
    EXPECT_NE(s.ErrorLog().find("\\uOmbrinEval\\BulkFileWrite - "), std::string::npos);
    // The errors are caught inside bulkfilewrite and logged under its own name, so the dispatcher
    // never sees them.
    EXPECT_EQ(s.ErrorLog().find("CallFunction"), std::string::npos);
    EXPECT_TRUE(Traced("Exception on file write :"));

    // An empty source name is no error: it is traced, and the output is emptied of the error text
    // left by the last case.
    Eval("bulkfilewrite({},{out},{select code from item})");
    EXPECT_EQ(ev.BulkFileOutput, "");
    EXPECT_TRUE(Traced("source file not found"));
}

TEST_F(DatabaseFiles, SaveimageWritesTheStoredImageUnderItsStoredExtension) {
    // The table name is the first two arguments of saveimage run together, sales and photo.
    s.Exec("create table salesphoto (recordid numeric(16), ftype varchar(10), img bytea, blobno int)");
    // The blank after "png" must not reach the file name. The image holds a zero byte, which would
    // cut it short if it were handled as a C string.
    s.Exec("insert into salesphoto values (12, 'png ', '\\x89504e4700ff'::bytea, 1),"
           " (13, '../x', '\\x00'::bytea, 1)");
    s.dir.write("blocker", "a file where a folder should be");
    // The blanks around the names are dropped, and the folders pics and sub are made by the call.
    Eval("saveimage({ sales },{photo },12,{pics\\sub\\p12})");
    EXPECT_EQ(Read("pics/sub/p12.png"), std::string("\x89PNG\0\xff", 6));
    EXPECT_TRUE(Traced("   Executing SaveImage Procedure"));
    EXPECT_TRUE(Traced("     Image has been saved to pics/sub/p12.png"));

    Eval("saveimage({sales},{photo},99,{none})");  // no row: nothing written
    // A 16-digit id finds its own row, not its neighbour's.
    s.Exec("insert into salesphoto values (9007199254740992, 'gif', '\\x00'::bytea, 1),"
           " (9007199254740993, 'jpg', '\\x01'::bytea, 1)");
    Eval("saveimage({sales},{photo},9007199254740993,{p16})");
    EXPECT_EQ(Read("p16.jpg"), std::string("\x01", 1));
    EXPECT_FALSE(s.dir.exists("p16.gif"));
    // blocker is a file, so no folder of that name can be made. This failure is only traced; the
    // error log stays empty.
    Eval("saveimage({sales},{photo},12,{blocker\\p12})");
    EXPECT_TRUE(Traced("     Error in SaveImage. Filepath 'blocker/' does not exist."));
    EXPECT_EQ(s.ErrorLog(), "");

    // A stored type that is not an extension, and a name that fails the name rule, write nothing.
    Eval("saveimage({sales},{photo},13,{p13})");
    // The second argument is not a plain name and is refused before it becomes part of a
    // statement; the count of four shows the table and its rows untouched.
    Eval("saveimage({sales},{photo where 1=1;drop table salesphoto;--},12,{p12})");
    EXPECT_EQ(s.Scalar("select count(*) from salesphoto"), "4");
    const std::string log = s.ErrorLog();
    EXPECT_NE(log.find("\\uOmbrinEval\\SaveImage - Invalid file extension \"../x\""), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
    EXPECT_TRUE(Traced("     Error in SaveImage. "));
    // Searches every folder below the session's, since a type such as "../x" could have moved the
    // file away from its expected place.
    for (const auto& entry : fs::recursive_directory_iterator(s.dir.path()))
        EXPECT_EQ(entry.path().string().find("p13"), std::string::npos) << entry.path();
    EXPECT_FALSE(s.dir.exists("none.png"));
    EXPECT_FALSE(s.dir.exists("p12.png"));
}

TEST_F(DatabaseFiles, SqlresaveSavesEveryListedTransactionThroughTheHostAndGoesOnAfterAnError) {
    s.Exec("create table docs (transid varchar(10), recordid int)");
    s.Exec("insert into docs values ('sorder', 1), ('sorder', 2), ('porder', 3)");
    // The statement is not valid SQL, so the empty error log proves that it was never sent.
    Eval("sqlresave({select nonsense})");  // no host to save with: nothing runs
    EXPECT_EQ(s.ErrorLog(), "");

    std::vector<std::string> saved;
    // The host's answer decides: empty text means saved, other text is the error to trace. Record
    // 2 is refused to show that record 3 still gets its turn.
    ev.OnLoadAndSave = [&](std::string transid, std::string recordid, std::string refresh) {
        saved.push_back(transid + "," + recordid + "," + refresh);
        return recordid == "2" ? std::string("locked") : std::string();
    };
    ev.RegisterVar("minid", 'n', "1");
    Eval("sqlresave({select transid, recordid from docs where recordid > :minid order by recordid})");
    EXPECT_EQ(saved, (std::vector<std::string>{"sorder,2,f", "porder,3,f"}));
    EXPECT_TRUE(Traced("   Executing SQlReSave Procedure"));
    EXPECT_TRUE(Traced("    Error is resaving. Transid=sorder recordid=2"));
    EXPECT_TRUE(Traced("    locked"));

    Eval("sqlresave({select transid from docs})");  // no recordid column: nothing saved
    EXPECT_EQ(saved.size(), 2u);
    // Unlike bulkfilewrite, sqlresave lets a failed query reach the dispatcher, which logs it
    // under CallFunction.
    Eval("sqlresave({select transid, recordid from nosuchtable})");
    EXPECT_NE(s.ErrorLog().find("\\uOmbrinEval\\CallFunction - "), std::string::npos);
}

}  // namespace
}  // namespace kv
