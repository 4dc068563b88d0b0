// tests/validation/ValidateSession.h
//
// A validation object on a fresh PostgreSQL or MariaDB database: the session of the
// structure store, a definition of tests/fixtures/structdef (the sales order unless
// named), an empty data store of it, and access to the value in hand, which the
// object keeps private.
#pragma once
#include <memory>
#include <string>

#include "structstore/KvProviderSession.h"
#include "transaction/StructDefFixtures.h"
#include "transaction/uStoreData.h"
#include "transaction/uStructSession.h"
#include "validation/uValidate.h"

namespace kv {

struct TValidateTestAccess {
    static std::string& FieldValue(TValidate& v) { return v.FieldValue; }
    static TRecordId& IdValue(TValidate& v) { return v.IdValue; }
    static bool AutoVal(const TValidate& v) { return v.AutoVal; }
    static TStringList& ParentList(TValidate& v) { return v.ParentList; }
    static bool& TrimRows(TValidate& v) { return v.TrimRows; }
    static bool& IsOnline(TValidate& v) { return v.isonline; }
    static std::string FixedText(TValidate& v, const std::string& text, int width, int dec) {
        return v.FixedText(text, width, dec, true);
    }
};

namespace test {

class ValidateSession {
public:
    explicit ValidateSession(Server server = Server::PostgreSQL, const std::string& fixture = "sorder")
        : ValidateSession(server, *StructFixture(fixture), fixture) {}
    // The definition given as a document, under the structure name `name`.
    ValidateSession(Server server, const pugi::xml_document& definition, const std::string& name) : store(server) {
        gf().IsService = true;  // as the import runner's sessions are
        session = std::make_unique<TStructSession>(StructSessionOf(*store.store));
        sd = std::make_unique<TStructDef>(*session, name, "", "", &definition);
        st = std::make_unique<TStoreData>(*sd, sd->Transid);
        v = std::make_unique<TValidate>(store.store.get());
        v->sdef = sd.get();
        v->SetStoreData(st.get());
    }

    TGeneralFunctions& gf() const { return *store.dbm->gf; }
    void Exec(const std::string& sql) const { store.Exec(sql); }
    std::string Scalar(const std::string& sql) const { return store.Scalar(sql); }

    // A buffered query of the session, as the definition gives a field with SQL.
    std::unique_ptr<TXDS> Query(const std::string& sql) const {
        std::unique_ptr<TXDS> q = store.dbm->GetXDS();
        q->Setbuffered(true);
        q->CDS->SetSql(sql);
        return q;
    }

    // Makes `name` a field with the query `sql` and puts it in hand.
    pFld WithQuery(const std::string& name, const std::string& sql) {
        pFld f = sd->GetField(name);
        f->SQL.SetText(sql);
        f->DynamicParams = sql.find('{') != std::string::npos || sql.find("(:") != std::string::npos;
        f->QSelect = Query(sql);
        v->fld = f;
        return f;
    }

    // An empty transaction again (the fields forget where their values stood).
    void ClearValues() {
        st->ClearFieldList();
        for (const auto& f : sd->flds) f->DataRows.Clear();
    }

    std::string& Value() { return TValidateTestAccess::FieldValue(*v); }
    TRecordId& Id() { return TValidateTestAccess::IdValue(*v); }
    // The value in hand checked as the field's value in a row.
    bool Check(const std::string& field, const std::string& value, int row = 1) {
        v->fld = sd->GetField(field);
        Value() = value;
        return v->CheckField(row);
    }
    // The trace lines written so far.
    std::string Trace() const { return store.Trace(); }

    StoreSession store;
    std::unique_ptr<TStructSession> session;
    std::unique_ptr<TStructDef> sd;
    std::unique_ptr<TStoreData> st;
    std::unique_ptr<TValidate> v;
};

}  // namespace test
}  // namespace kv
