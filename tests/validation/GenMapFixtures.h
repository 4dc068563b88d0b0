// tests/validation/GenMapFixtures.h
//
// Small structures with gen-maps, stored in a fresh PostgreSQL project through its
// structure store, with the tables their data stores probe. A structure <name> has a
// header frame on table <name> (character field <name>no, numeric <name>amt computed
// as <name>qty*2) and a grid frame on table <name>dtl (numeric field <name>qty). A map
// target (Target) keeps what finds a posted target again; the source sord (Source) maps
// onto sinv with kMapping.
#pragma once
#include <string>

#include <pugixml.hpp>

#include "structstore/KvProviderSession.h"

namespace kv::test {

inline std::string Field(const std::string& name, const std::string& type, const std::string& mode,
                         const std::string& more = "") {
    return "<" + name + " cat=\"field\"><a1>" + name + "</a1><a2>" + name + "</a2><a3>" + type +
           "</a3><a4>12</a4><a5>0</a5><a6>" + mode + "</a6><a12>True</a12>" + more + "</" + name + ">";
}

// `header` goes into the structure's own element (for instance "<a25>True</a25>");
// `headFields` are further fields of the header frame, `extra` follows the grid frame.
inline std::string Definition(const std::string& name, const std::string& extra = "",
                              const std::string& header = "", const std::string& rootAttributes = "",
                              const std::string& headFields = "") {
    return "<root" + rootAttributes + "><" + name + " cat=\"tstruct\"><a1>" + name + "</a1><a2>" + name +
           " caption</a2>" + header + "</" + name + "><dc1 cat=\"dc\"><a1>dc1</a1><a2>Head</a2><a3>1</a3><a5>" + name +
           "</a5><a6>False</a6></dc1>" + Field(name + "no", "Character", "To be entered") +
           Field(name + "amt", "Numeric", "To be calculated", "<a13>" + name + "qty*2</a13>") + headFields +
           "<dc2 cat=\"dc\"><a1>dc2</a1><a2>Lines</a2><a3>2</a3><a5>" + name + "dtl</a5><a6>True</a6></dc2>" +
           Field(name + "qty", "Numeric", "To be entered") + extra + "</root>";
}

// A gen-map element; `more` adds or replaces properties (a4, a9, a17 …).
inline std::string GenMap(const std::string& name, const std::string& target, const std::string& active = "True",
                          const std::string& more = "") {
    return "<" + name + " cat=\"genmap\"><a1>" + name + "</a1><a3>" + target + "</a3><a6>" + active + "</a6>" +
           more + "<a8/></" + name + ">";
}

// The mapping of sord's number and quantities onto a target sinv.
inline const char kMapping[] =
    "<a8><sinvno type=\"field\">sordno</sinvno><sinvqty type=\"field\">sordqty</sinvqty></a8>";

// A project (PostgreSQL unless told otherwise) whose store holds the structures it is given.
class GenMapStore : public StoreSession {
public:
    explicit GenMapStore(Server server = Server::PostgreSQL) : StoreSession(server) {}

    void Save(const std::string& name, const std::string& extra = "", const std::string& header = "",
              const std::string& rootAttributes = "", const std::string& headFields = "") {
        pugi::xml_document doc;
        doc.load_string(Definition(name, extra, header, rootAttributes, headFields).c_str());
        store->SetStructure("tstructs", name, name + " caption", doc, false);
        Exec("create table " + name + " (" + name + "id numeric(16), " + name + "no varchar(20), " + name +
             "amt numeric(12,2));create table " + name + "dtl (" + name + "dtlid numeric(16), " + name +
             "id numeric(16), " + name + "dtlrow numeric(5), " + name + "qty numeric(12,3))");
    }
    // A target structure whose tables keep what finds a posted target again.
    // Its computed amount may stay empty: only the number and the quantities are mapped.
    void Target(const std::string& name, const std::string& extra = "", const std::string& headFields = "") {
        Save(name, extra, "", "", headFields);
        std::string xml = Definition(name, extra, "", "", headFields);
        const std::string amount = "<a13>" + name + "qty*2</a13>";
        xml.replace(xml.find(amount), amount.size(), amount + "<a9>True</a9>");
        const std::string lines = "<a6>True</a6></dc2>";  // and so may its lines
        xml.replace(xml.find(lines), lines.size(), "<a6>True</a6><a17>True</a17></dc2>");
        pugi::xml_document doc;
        doc.load_string(xml.c_str());
        store->SetStructure("tstructs", name, name + " caption", doc, false);
        for (const std::string& table : {name, name + "dtl"}) {
            Exec("alter table " + table + " add cancel varchar(1), add cancelremarks varchar(100)");
            Exec("alter table " + table + " add username varchar(50), add modifiedon timestamp null");
        }
        Exec("alter table " + name + " add sourceid numeric(16), add mapname varchar(30)");
    }
    // The source sord with the given maps and further header fields.
    void Source(const std::string& maps, const std::string& headFields = "") {
        Save("sord", maps, "", "", headFields);
        Exec("alter table sord add sourceid numeric(16), add cancel varchar(1), add cancelremarks varchar(100)");
    }
};

}  // namespace kv::test
