// The FTP tasks: moving a file to or from an FTP server, deleting a remote file and
// making a remote folder, each on the settings of its handler's node.
//
//   node: ftpaddress, username, password, sfilepath, tfilepath / filename / foldername,
//         Load, delete ──a path holding ":" is a parameter text──▶ GetParamValue
//   a setting missing ──▶ the details text
//   "upload" ──FileOut──▶ Put local → remote    "download" ──FileIn──▶ Get remote → local
//   ftp (made on first use) ──connect─▶ operation ─▶ disconnect
//   any failure ──error-log line──▶ the handler's result; nothing raises to the action
#include <filesystem>
#include <functional>

#include "actions/uDoCoreAction.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uDoDebug.h"

namespace kv {
namespace {

const char kFtpDetails[] = "Provided FTP Details not correct... Please check and try again...";

std::string Setting(pugi::xml_node n, const char* name) { return n.child(name).child_value(); }

// A path holding ":" names a parameter ("<colon><task>.<variable>"), whose value it becomes.
std::string PathSetting(TDoCoreAction& a, pugi::xml_node n, const char* name) {
    const std::string text = Setting(n, name);
    return text.find(':') == std::string::npos ? text : a.GetParamValue(text);
}

bool AnyEmpty(std::initializer_list<const std::string*> settings) {
    for (const std::string* s : settings)
        if (s->empty()) return true;
    return false;
}

// The settings of a task on one remote folder and a name in it (a file or a new folder).
struct RemoteTask {
    std::string address, user, password, folder, name;
    bool Complete() const { return !AnyEmpty({&address, &user, &password, &folder, &name}); }
};

RemoteTask ReadRemoteTask(TDoCoreAction& a, pugi::xml_node n, const char* nameSetting) {
    return {Setting(n, "ftpaddress"), Setting(n, "username"), Setting(n, "password"), PathSetting(a, n, "sfilepath"),
            PathSetting(a, n, nameSetting)};
}

}  // namespace

std::string TDoCoreAction::LogError(const std::string& handler, const std::string& message) {
    gf().DoDebug().Log(gf().Kvp_logstr + "\\uDoCoreAction\\" + handler + " - " + message);
    return message;
}

net::FtpClient& TDoCoreAction::FtpConnected(const std::string& host, const std::string& user,
                                            const std::string& password) {
    if (!ftp) ftp = std::make_unique<net::FtpClient>();
    ftp->Host = host;
    ftp->Username = user;
    ftp->Password = password;
    ftp->ConnectTimeoutSeconds = NetConnectTimeoutSeconds;
    ftp->ReadTimeoutSeconds = NetReadTimeoutSeconds;
    if (!ftp->Connected()) ftp->Connect();
    return *ftp;
}

// A failed task leaves no connection behind, so the next task logs in with its own settings.
std::string TDoCoreAction::RunFtp(const std::string& handler, const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& e) {
        if (ftp) ftp->Disconnect();
        return LogError(handler, e.what());
    }
    return "";
}

std::string TDoCoreAction::doFtpJob(pugi::xml_node n) {
    const std::string address = Setting(n, "ftpaddress"), user = Setting(n, "username"),
                      password = Setting(n, "password"), load = Setting(n, "Load"), fDel = Setting(n, "delete");
    const std::string source = PathSetting(*this, n, "sfilepath"), target = PathSetting(*this, n, "tfilepath");
    if (AnyEmpty({&address, &user, &password, &source, &target, &load})) return kFtpDetails;
    const std::string mode = LowerCase(load);
    if (mode == "upload") {
        const std::string r = FileOut(address, user, password, source, target, fDel);
        return r.empty() ? "File uploaded successfully" : r;
    }
    if (mode == "download") {
        const std::string r = FileIn(address, user, password, source, target, fDel);
        return r.empty() ? "File downloaded successfully" : r;
    }
    return "";
}

std::string TDoCoreAction::FileOut(const std::string& urlname, const std::string& uname, const std::string& pword,
                                   const std::string& spath, const std::string& tpath, const std::string& fDel) {
    Error_msg.clear();
    return RunFtp("FileOut", [&] {
        // A missing local file is an error: reporting the upload as done would hide it.
        if (!std::filesystem::is_regular_file(spath)) throw Exception("The file " + spath + " does not exist");
        net::FtpClient& client = FtpConnected(urlname, uname, pword);
        client.Put(spath, tpath);
        client.Disconnect();
        if (fDel == "True") std::filesystem::remove(spath);
    });
}

std::string TDoCoreAction::FileIn(const std::string& urlname, const std::string& uname, const std::string& pword,
                                  const std::string& spath, const std::string& tpath, const std::string& fDel) {
    Error_msg.clear();
    return RunFtp("FileIn", [&] {
        net::FtpClient& client = FtpConnected(urlname, uname, pword);
        client.Get(spath, tpath);
        if (fDel == "True") client.Delete(spath);
        client.Disconnect();
    });
}

std::string TDoCoreAction::doftpfiledel(pugi::xml_node n) {
    Error_msg.clear();
    const RemoteTask t = ReadRemoteTask(*this, n, "filename");
    if (!t.Complete()) return kFtpDetails;
    return RunFtp("doftpfiledel", [&] {
        net::FtpClient& client = FtpConnected(t.address, t.user, t.password);
        client.Delete(t.folder + t.name);  // no separator added: the folder path brings its own
        client.Disconnect();
    });
}

std::string TDoCoreAction::doftpfoldercreate(pugi::xml_node n) {
    Error_msg.clear();
    const RemoteTask t = ReadRemoteTask(*this, n, "foldername");
    if (!t.Complete()) return kFtpDetails;
    return RunFtp("doftpfoldercreate", [&] {
        net::FtpClient& client = FtpConnected(t.address, t.user, t.password);
        client.ChangeDir(t.folder);
        client.MakeDir(t.name);
        client.Disconnect();
    });
}

}  // namespace kv
