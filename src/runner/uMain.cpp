#include "runner/uMain.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/os/Files.h"
#include "platform/os/Process.h"
#include "platform/os/ProgramPath.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"

namespace kv {

namespace fs = std::filesystem;

TfmMain::TfmMain() : TImportJob(kRunnerJobTables), dbm(std::make_unique<TDBManager>()) {
    gf().SetDoDebug(std::make_unique<TDoDebug>());
    WorkerPath = ProgramFolder();
    WorkerStartDelayMs = 5000;
}

TfmMain::~TfmMain() { FreeSessionObjects(); }

void TfmMain::FreeSessionObjects() {
    if (!dbm) return;
    gf().AppVars.reset();
    gf().UserVars.reset();
    if (gf().AutoGenData) {
        gf().ClearAutoGenData(true);
        gf().AutoGenData.reset();
    }
    Trace("# 1#Closing connection");
    kvprovider.reset();
    parser.reset();
    dbm.reset();
}

int TfmMain::FormShow(const std::vector<std::string>& args) {
    auto arg = [&](size_t i) { return i < args.size() ? args[i] : std::string(); };
    pName = arg(0);
    gf().username = arg(1);
    trace = arg(2);
    bMyJobs = LowerCase(arg(3)) == "myjobs";
    errorstr.clear();
    if (!StartSession().empty()) return kExitStartFailed;
    try {
        OpenProject();
        DoScheduledAction();
    } catch (const Exception& e) {
        errstr = e.Message();
    }
    return EndOfRun();
}

int TfmMain::EndOfRun() {
    // The loop has logged its own error; the status tells a scheduler that the due jobs
    // were not all looked at.
    if (errstr.empty()) return Trim(errorstr).empty() ? 0 : kExitLoopFailed;
    // Whoever started the run sees why it did not start, not only the error log.
    if (LowerCase(errstr).find("i/o error") != std::string::npos) {
        ReportStartFailure(errstr);
        return 0;
    }
    Trace("Velmar sceduled action failed due to - " + errstr);
    ReportStartFailure(errstr);
    return kExitStartFailed;
}

void TfmMain::ReportStartFailure(const std::string& text) {
    LogError("\\uMain\\FormShow -", text);
    std::fprintf(stderr, "kvimport: %s\n", gf().DoDebug().Masked(text).c_str());
}

std::string TfmMain::StartSession() {
    gf().IsService = gf().IsKestoPost = gf().IsUtil = true;
    const std::string start = fs::current_path().string() + "/";
    TDoDebug& log = gf().DoDebug();
    // The error log first: every failure of the start below is written there.
    log.Kvp_logfname = start + "KestoImportLog/KestoImportErrorlog.txt";
    log.isservice = log.IsKestoPost = true;
    for (const char* folder : {"Structures", "KestoImportTraces"}) {
        std::error_code ec;
        fs::create_directory(start + folder, ec);
    }
    // A run whose log cannot be written would fail its jobs without a word of why: it
    // stops here, before it claims anything.
    if (const std::string why = os::WritableFolderError(start + "KestoImportLog"); !why.empty()) {
        const std::string text = "The log folder " + start + "KestoImportLog cannot be written: " + why +
                                 ". Make the working folder writable for the user that runs kvimport";
        std::fprintf(stderr, "kvimport: %s\n", text.c_str());
        return text;
    }
    // An unreadable kvapps.xml has been shown when it was read; it goes to the log too.
    if (!ConnectionsError.empty()) {
        LogError("\\uMain\\FormShow -", ConnectionsError);
        return ConnectionsError;
    }
    try {
        LoadLocalProps();
    } catch (const Exception& e) {
        // Without its local properties the run cannot start: say why, and end with a
        // failure status instead of waiting for nobody.
        ReportStartFailure(e.Message());
        return e.Message();
    }
    const std::string t = LowerCase(Trim(trace));
    if (!t.empty()) log.SetActive(t == "true");
    Trace("Appname Name : " + pName + "   ****     Date/Time: " + DateTimeToStr(Now(), gf().FormatSettings));
    Trace("User Name :" + gf().username);
    gf().StartPath = start;
    return "";
}

void TfmMain::OpenProject() {
    if (pName.empty()) throw Exception("Project name is empty");
    // Without a user the claim and the workers' upload rows would match every user's jobs
    // and then none: the run is refused before it connects.
    if (Trim(gf().username).empty())
        throw Exception("User name is empty: kvimport <project> <user> <trace> <myjobs> needs the user whose "
                        "session runs the jobs");
    ConnectToProject(pName);
    parser = std::make_unique<TOmbrinEVAL>(EvalServices());
    LoadAppVariables();
}

void TfmMain::LoadLocalProps() {
    std::ifstream in("kvprops.xml", std::ios::binary);
    if (!in) throw EInOutError(ENOENT, "Cannot open file \"kvprops.xml\" in " + fs::current_path().string());
    std::stringstream text;
    text << in.rdbuf();
    std::string content = Trim(text.str());
    if (content.empty()) content = "<root/>";
    auto doc = std::make_shared<pugi::xml_document>();
    const pugi::xml_parse_result parsed = doc->load_string(content.c_str());
    if (!parsed) throw Exception(std::string("kvprops.xml is not valid XML: ") + parsed.description());
    gf().KvProps = doc;
    gf().LocalProps = doc->document_element();
    pugi::xml_node traceNode = gf().FindNode(gf().LocalProps, "trace");
    if (traceNode && LowerCase(traceNode.text().get()) == "true") gf().DoDebug().SetActive(true);
    pugi::xml_node delay = gf().FindNode(gf().LocalProps, "workerstartdelay");
    if (delay) WorkerStartDelayMs = std::max(0, StrToIntDef(Trim(delay.text().get()), WorkerStartDelayMs));
    // How long an outside program (the office suite, lp) may run before it is ended.
    os::SetProgramTimeLimit(StrToIntDef(Trim(gf().FindNode(gf().LocalProps, "programtimeout").text().get()),
                                        os::kDefaultProgramTimeLimit));
}

void TfmMain::ConnectToProject(const std::string& name) {
    Trace("Connecting to project " + name);
    if (gf().connectionname != name) dbm->ConnectToDatabase(name);
    gf().connectionname = name;
    if (!dbm->ErrorStr.empty()) {
        Trace("Error in Connecting to project " + name);
        return;
    }
    int index = -1;
    connection = dbm->Connect->GetConnectionRecord(name, index);
    if (!kvprovider) kvprovider = std::make_unique<TKvProvider>(dbm.get());
    Trace("Connection Successful");
}

// ---- Application variables

void TfmMain::LoadAppVariables() {
    TEVAL eparser(EvalServices());
    gf().AppVars = std::make_unique<TStringList>();
    gf().UserVars = std::make_unique<TStringList>();
    gf().AutoGenData = std::make_unique<std::vector<std::unique_ptr<TAutoGenRec>>>();
    // The "app" definition as the store keeps it: pieces joined, "<root/>" when nothing is stored.
    gf().LoadAppProps(*kvprovider->GetStructure("kvprops", "app", "", ""));
    if (!gf().GlobalProps) throw Exception("The application properties \"app\" have no global properties");
    if (pugi::xml_node appvars = gf().FindNode(gf().GlobalProps, "appvars")) {
        pugi::xml_node millions = gf().FindNode(appvars, "millions");
        if (millions && std::string(millions.attribute("value").value()) == "T") gf().Millions = true;
        gf().AppVars->Clear();
        gf().AppVarTypes.clear();
        // One evaluator runs every variable's expression set, so later sets see what earlier ones set.
        TStringList lines;
        for (pugi::xml_node v = appvars.first_child(); v; v = v.next_sibling()) {
            if (v.type() != pugi::node_element) continue;
            std::string value = v.attribute("value").value();
            if (Trim(value).empty()) {
                lines.Clear();
                for (pugi::xml_node n = v.first_child(); n; n = n.next_sibling()) lines.Add(n.value());
                eparser.EvalExps(&lines);
                value = eparser.GetVarValue(v.name());
            }
            gf().AppVars->Add(std::string(v.name()) + "=" + value);
            gf().AppVarTypes += 'c';
        }
    }
    AddKvGloVariables();
    Trace("User Vars...");
    if (pugi::xml_node uservars = gf().FindNode(gf().GlobalProps, "uservars")) {
        gf().UserVars->Clear();
        Trace("User Vars...");
        for (pugi::xml_node u = uservars.first_child(); u; u = u.next_sibling()) {
            if (u.type() != pugi::node_element) continue;
            gf().UserVars->Add(u.name());
            Trace(std::string("User Vars :") + u.name());
        }
    }
}

void TfmMain::AddKvGloVariables() {
    try {
        if (NewQuery("select name from tstructs where " + gf().SQLLower + "(name) = 'kvglo' and blobno = 1")
                ->isempty())
            return;
    } catch (const Exception& e) {
        LogError(gf().Kvp_logstr + "\\uMain\\AddKvGloVariables - ", e.Message());
        return;
    }
    try {
        auto types = NewQuery("select fname, datatype from kvpflds where " + gf().SQLLower + "(tstruct) = 'kvglo'");
        auto glo = std::make_unique<TXDS>("kvglovar", connection, &gf());
        glo->SetSqlText("select * from kvglovar where kvglo_user = :uname");
        glo->parambyname("uname")->XSetValue("uname", gf().username);
        glo->open();
        const bool hasRow = !glo->eof();
        const db::Query& result = glo->Q();
        for (int i = 0; i < result.FieldCount(); ++i) {
            const db::Column& column = result.Field(i);
            if (gf().IsDefaultFldName(column.name)) continue;
            const std::string value = hasRow ? glo->fieldbyname(column.name)->value : std::string();
            std::string type;
            for (types->first(); !types->eof(); types->next())
                if (SameText(types->fieldbyname("fname")->value, column.name)) {
                    type = types->fieldbyname("datatype")->value;
                    break;
                }
            if (type.empty()) {
                type = LowerCase(gf().GetDataType(column.type).substr(0, 1));
                if (type != "d" && type != "n" && type != "c") type = "c";
            }
            const std::string name = SameText(column.name, "kvglovarid") ? "kvglo_recordid" : column.name;
            const int at = gf().AppVars->IndexOfName(name);
            if (at < 0) {
                gf().AppVars->Add(name + "=" + value);
                gf().AppVarTypes += type.substr(0, 1);
            } else {
                (*gf().AppVars)[at] = name + "=" + value;
                gf().AppVarTypes[at] = type[0];
            }
        }
    } catch (const Exception& e) {
        LogError(gf().Kvp_logstr + "\\uMain\\AddKvGloVariables - ", e.Message());
    }
}

// Application variables and the main evaluator may look values up with SQL.
TEvalServices TfmMain::EvalServices() const { return TEvalServices{gf(), dbm.get(), kvprovider.get()}; }

}  // namespace kv
