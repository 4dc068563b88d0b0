// src/actions/uDoCoreAction_jobobjects.cpp
//
// The transaction objects of the queue jobs (mail, approval, print, report rows):
//
//   row's tstruct ──FindOrMakeDbObj──▶ DbObjs: one definition, store, validation object and
//                                      evaluator per tstruct, kept for the whole run
//   row's record id ──LoadJobTransaction──▶ store loaded, "ChildDoc" and "recordid" known,
//                                           every field computed and validated
//                   ──▶ CoreParser and StoreData point at that set until the next row
#include "actions/uDoCoreAction.h"

#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "transaction/uStructSession.h"

namespace kv {

std::unique_ptr<TDbObj> MakeDbObj(TKvProvider& kvp, const std::string& transid) {
    auto o = std::make_unique<TDbObj>();
    o->name = transid;
    o->sdef = std::make_unique<TStructDef>(StructSessionOf(kvp), transid, "", "");
    o->sd = std::make_unique<TStoreData>(*o->sdef, transid);
    o->sd->SetPrimaryTableName(o->sdef->PrimaryTable);
    o->sd->UserName = kvp.dbm->gf->username;
    o->val = std::make_unique<TValidate>(&kvp);
    o->parser = std::make_unique<TOmbrinEVAL>(TEvalServices{*kvp.dbm->gf, kvp.dbm, &kvp});
    o->val->ShareParser(o->parser.get());
    o->val->sdef = o->sdef.get();
    o->val->SetStoreData(o->sd.get());
    TDoCoreAction::RegisterStructFields(*o->sdef, *o->parser);
    return o;
}

pDbObj FindOrMakeDbObj(TDbObjList& cache, TKvProvider& kvp, const std::string& transid) {
    for (const auto& kept : cache)
        if (kept->name == transid) return kept.get();
    cache.push_back(MakeDbObj(kvp, transid));
    return cache.back().get();
}

pDbObj TDoCoreAction::GetDbObj(const std::string& tstruct) {
    if (!DbObjs) {
        fJobDbObjs = std::make_unique<TDbObjList>();
        DbObjs = fJobDbObjs.get();
    }
    return FindOrMakeDbObj(*DbObjs, *kvp, tstruct);
}

void TDoCoreAction::FreeDbObjs() {
    // The evaluator and store of a cached set may be the current ones: forget them first.
    if (Dbobj) {
        if (CoreParser == Dbobj->parser.get()) CoreParser = nullptr;
        if (StoreData == Dbobj->sd.get()) StoreData = nullptr;
        if (Validate == Dbobj->val.get()) Validate = nullptr;
    }
    Dbobj = nullptr;
    if (DbObjs) DbObjs->clear();
    DbObjs = nullptr;
    fJobDbObjs.reset();
}

void TDoCoreAction::LoadJobTransaction(const std::string& transid, const std::string& recordid) {
    stype = "tstructs";
    sName = Trim(transid);
    RecId = Trim(recordid);
    Dbobj = GetDbObj(sName);
    TDbObj& o = *Dbobj;
    o.sd->LoadTrans(gf().strtoidz(RecId));
    o.parser->RegisterVar("ChildDoc", 'c', o.sd->ChildDoc);
    o.parser->RegisterVar("recordid", 'n', RecId);
    o.val->FillAndValidate(false);
    CoreParser = o.parser.get();
    StoreData = o.sd.get();
    Validate = o.val.get();
}

}  // namespace kv
