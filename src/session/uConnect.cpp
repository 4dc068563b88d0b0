/*
 * Turns the named elements of the connections document into connection records and finds them
 * again by name. AddConnection and RemoteConnect both read the element first, then search the
 * list, and build a record only when the search fails; AddConnection also gives a new record its
 * callbacks and an unopened driver object. The list owns the records, while `Connection` is a
 * plain pointer to the one last found or made, so it must not be used after that record is
 * removed.
 */
#include "session/uConnect.h"

#include <filesystem>
#include <optional>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "platform/ui/Dialogs.h"

namespace kv {

namespace {

std::string ChildText(pugi::xml_node element, const char* name) { return element.child(name).text().get(); }

// Reads the whole connections file; its byte-order mark, when there is one, decides the encoding.
void LoadConnections(pugi::xml_document& doc, const std::string& path) {
    const pugi::xml_parse_result result = doc.load_file(path.c_str(), pugi::parse_default, pugi::encoding_auto);
    if (!result)
        throw Exception("Error reading " + path + ": " + result.description() + " at offset " +
                        std::to_string(result.offset));
}

// The client library a "dbx" connection of the kind speaks through.
std::optional<db::Backend> DbxBackend(const std::string& kind) {
    // Kinds arrive in lower case and "postgresql" is not among them: AddConnection renames it to
    // "postgre" first. Any other kind, such as "ms sql", gives no backend, and the record's dbx
    // stays null.
    if (kind == "postgre") return db::Backend::PostgreSQL;
    if (kind == "mysql" || kind == "mariadb") return db::Backend::MySQL;
    if (kind == "oracle") return db::Backend::Oracle;
    return std::nullopt;
}

}  // namespace

TPConnect::TPConnect() {
    const std::string path = Path();
    if (std::filesystem::exists(path)) {
        try {
            LoadConnections(xml, path);
        } catch (const Exception& e) {
            // No dialog here: one error line, and the program ends once its start-up step returns.
            ui::ShowMessage(e.Message());
            ui::Terminate();
        }
        return;
    }
    xml.load_string("<connections></connections>");
    // The flags keep the new file to the bare element pair, with no declaration, no indentation
    // and no self-closing root tag.
    xml.save_file(path.c_str(), "", pugi::format_raw | pugi::format_no_declaration | pugi::format_no_empty_element_tags);
}

TPConnect::~TPConnect() = default;

std::string TPConnect::Path() const { return (std::filesystem::current_path() / KVAPPS).string(); }

pugi::xml_node TPConnect::ConnectionElement(const std::string& ConnectionName) {
    // A handed-in document replaces the file: its root element is the connection itself, whatever
    // its tag, so the name is not compared.
    if (conXML) {
        xml.reset(*conXML);
        return xml.document_element();
    }
    const std::string path = Path();
    // A file that has gone since construction holds no connection: its values read as empty.
    if (!std::filesystem::exists(path)) return {};
    // Each call loads the file again, so edits show at once, but nodes taken from `xml` earlier
    // become invalid.
    LoadConnections(xml, path);
    return xml.document_element().child(ConnectionName.c_str());
}

bool TPConnect::Defines(const std::string& ConnectionName) {
    return static_cast<bool>(ConnectionElement(ConnectionName));
}

std::unique_ptr<TConnection> TPConnect::NewRecord(const std::string& ConnectionName,
                                                  pugi::xml_node element) const {
    auto c = std::make_unique<TConnection>();
    c->ConnectionName = ConnectionName;
    c->ProjectName = ChildText(element, "dbuser");
    c->DbType = LowerCase(ChildText(element, "db"));
    c->MsDBverno = Trim(ChildText(element, "version"));
    c->DbName = LowerCase(ChildText(element, "dbcon"));
    c->DBDriver = LowerCase(ChildText(element, "driver"));
    c->Driver = KvpLocalDB ? "" : c->DBDriver;
    c->PWord = ChildText(element, "pwd");
    c->ConnectNo = -1;
    return c;
}

void TOpenQueries::Add(db::Query* query) {
    std::lock_guard lock(fLock);
    fQueries.push_back(query);
}

void TOpenQueries::Remove(db::Query* query) {
    std::lock_guard lock(fLock);
    std::erase(fQueries, query);
}

void TOpenQueries::CloseAll() {
    // The lock is held through the closing, so no dataset can remove and free its query meanwhile.
    // The mutex is not recursive: Close must not lead back to Add or Remove.
    std::lock_guard lock(fLock);
    for (db::Query* query : fQueries) query->Close();
}

void TPConnect::CreateConnectionObject(TConnection& record) {
    if (record.Driver == "dbx") {
        if (auto backend = DbxBackend(record.DbType)) record.dbx = db::CreateConnection(*backend);
    } else if (record.Driver == "ado") {
        record.ado = db::CreateConnection(db::Backend::ODBC);
        record.dbtimeout = dbtimeout;
        if (dbtimeout != 0) record.ado->SetCommandTimeout(dbtimeout);
    } else {
        ErrorStr = "Improper Driver";
    }
}

void TPConnect::AddConnection(const std::string& ConnectionName) {
    pugi::xml_node element = ConnectionElement(ConnectionName);
    int index = -1;
    Connection = GetConnectionRecord(ConnectionName, index);
    // A known record takes over only the password; its driver object and other settings stay until
    // it is removed.
    if (index >= 0) {
        Connection->PWord = ChildText(element, "pwd");
        return;
    }
    auto record = NewRecord(ConnectionName, element);
    if (record->DbType == "postgresql") record->DbType = "postgre";
    record->ServerDateTime = ServerDateTime;
    record->ReConnectToDatabase = ReConnectToDatabase;
    // The callback keeps a raw pointer to the record, which stays good because moving the
    // unique_ptr into the list does not move the record. The registry's callbacks must be set
    // before this call, since records copy them.
    if (GenId) record->GenId = [gen = GenId, of = record.get()] { return gen(of); };
    CreateConnectionObject(*record);
    Connection = record.get();
    Connections.push_back(std::move(record));
}

void TPConnect::RemoteConnect(const std::string& ConnectionName) {
    pugi::xml_node element = ConnectionElement(ConnectionName);
    int index = -1;
    Connection = GetConnectionRecord(ConnectionName, index);
    if (index >= 0) return;
    auto record = NewRecord(ConnectionName, element);
    record->URL = ChildText(element, "remoteurl");
    Connection = record.get();
    Connections.push_back(std::move(record));
}

pConnection TPConnect::GetConnectionRecord(const std::string& ConnectionName, int& Index) {
    Index = -1;
    const std::string name = Trim(ConnectionName);
    for (std::size_t i = 0; i < Connections.size(); ++i)
        if (Connections[i]->ConnectionName == name) {
            Index = static_cast<int>(i);
            return Connections[i].get();
        }
    return nullptr;
}

void TPConnect::RemoveConnection(const std::string& ConnectionName) {
    int index = -1;
    Connection = GetConnectionRecord(ConnectionName, index);
    if (index < 0) return;
    // Erasing destroys the record with its driver objects and shifts later records down, so an
    // index saved earlier no longer fits.
    Connections.erase(Connections.begin() + index);
    Connection = nullptr;
}

}  // namespace kv
