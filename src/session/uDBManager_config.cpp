// Configuration that the database manager reads from the project database: the MariaDB
// server version (which sequence syntax the server understands) and, for a session on a
// local data store, copies of the import definitions and of the structures' local-dataset
// settings, saved as dataset files in the store's configuration folder.
//
//   kvpstructconfig (local dataset, lds) ──▶ gf.LDS_Config_CDS ──▶ LDSConfig.LDS
//   kvimportdef                                               ──▶ kvimportdef.LDS
#include "platform/db/ResultFile.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"

namespace kv {

namespace {

// The whole result of an open dataset, every row from the first.
db::Result ResultOf(TXDS& x) {
    db::Query& q = x.Q();
    db::Result result;
    for (int i = 0; i < q.FieldCount(); ++i) result.columns.push_back(q.Field(i));
    for (q.First(); !q.Eof(); q.Next()) {
        std::vector<std::optional<std::string>> row;
        for (int i = 0; i < q.FieldCount(); ++i) row.push_back(q.FieldValue(i));
        result.rows.push_back(std::move(row));
    }
    return result;
}

}  // namespace

TDBManager::ServerVersion MariadbVersionOf(const std::string& vers) {
    const auto dot = vers.find('.');
    if (dot == std::string::npos) return {};
    const std::string rest = vers.substr(dot + 1);
    const std::string minor = rest.substr(0, std::min(rest.find('.'), std::size_t(20)));
    return {StrToInt(vers.substr(0, dot)), StrToInt(minor)};
}

TDBManager::ServerVersion TDBManager::GetMariadbVersion() {
    TXDS versqry("versqry", Connection, gf);
    versqry.SetSqlText(" select substring(version(),1,locate('-',version())-1) as vers ");
    versqry.open();
    const std::string vers = versqry.fieldbyname("vers")->value;
    versqry.close();
    return MariadbVersionOf(vers);
}

void TDBManager::LoadKvConfigs() {
    LoadLDSConfig();
    LoadKvImportDefConfig();
}

void TDBManager::LoadLDSConfig() {
    if (!gf->KvpLocalDB) return;
    try {
        TXDS x("kvpstructconfig", Connection, gf);
        x.CDSName = "DBManager_LoadLDSConfig_kvpstructconfig";
        x.SetSqlText("select stype,structname,sfield,asprops,props from kvpstructconfig where " + gf->SQLLower +
                     "(asprops) = 'local dataset' and " + gf->SQLLower + "(props) = 'lds'");
        x.open();
        gf->LDS_Config_CDS = ResultOf(x);
        x.close();
        db::SaveResultFile(gf->LDS_Config_CDS, gf->LDSConfigPath + "LDSConfig" + ".LDS");
    } catch (const Exception& e) {
        Trace("LoadLDSConfig " + e.Message());
        LogError("LoadLDSConfig " + e.Message());
    }
}

void TDBManager::LoadKvImportDefConfig() {
    if (!gf->KvpLocalDB) return;
    try {
        TXDS x("kvimportdefconfig", Connection, gf);
        x.CDSName = "DBManager_LoadKvImportDefConfig_kvimportdef";
        x.SetSqlText("select * from kvimportdef");
        x.open();
        const db::Result definitions = ResultOf(x);
        x.close();
        db::SaveResultFile(definitions, gf->LDSConfigPath + "kvimportdef" + ".LDS");
    } catch (const Exception& e) {
        Trace("LoadKvImportDefConfig " + e.Message());
        LogError("LoadKvImportDefConfig " + e.Message());
    }
}

}  // namespace kv
