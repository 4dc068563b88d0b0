// src/structstore/uKvProvider_structures.cpp
//
// Stored definitions. A definition is rows 1..n of its table with the same name
// (and, per kind, user and form), each holding a piece of "props"; "tstructs" keeps
// the compressed form of the XML text, every other table and every per-user save
// the text itself. A save replaces all rows inside one transaction, then writes a
// compressed copy into the cache folder Structures/<AppName>, which nothing reads.
//
//   GetStructure ──lower(name)──▶ pieces ──(tstructs: expand)──▶ parse ──▶ document
//   SetStructure ──the table's columns (once per session)──▶ stamp read ──▶ stamps into the
//                document, into the row those the table has ──▶ delete by lower(name)
//                ──▶ row 1 ──▶ pieces (blob from the cache file, or memo from temp/)
//                ──▶ commit ──▶ cache copy
#include <cerrno>
#include <filesystem>

#include "platform/os/Files.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Stream.h"
#include "platform/rtl/Text.h"
#include "session/uCompress.h"
#include "structstore/uKvProvider.h"

namespace kv {

namespace fs = std::filesystem;

// What distinguishes the four saves.
struct TKvProvider::SaveTarget {
    // Main has no user. User and UserForm find the stored row by name and user, UserFormPurpose by
    // name, user and form. Both form saves write the form into the row.
    enum class Form { Main, User, UserForm, UserFormPurpose };
    Form form = Form::Main;
    std::string sname, name, caption, uname, transid;

    bool PerUser() const { return form != Form::Main; }
};

namespace {

std::string Attr(const pugi::xml_node& node, const char* name) { return node.attribute(name).value(); }

// A file that is not there, or cannot be deleted, is no error: the error code is taken and dropped
// instead of an exception being thrown.
void DeleteIfExists(const fs::path& file) {
    std::error_code ignored;
    fs::remove(file, ignored);
}

// Stored documents name their files as written on the machine that made them, with
// either kind of separator.
std::string LastComponent(const std::string& path) {
    // Both "C:\docs\a.rtf" and "docs/a.rtf" give "a.rtf"; a bare name stays as it is, and a path
    // ending in a separator gives "".
    const std::size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? path : path.substr(at + 1);
}

// pugixml reports a failed write only through its result. The exception makes a save in progress
// roll back instead of storing an incomplete file.
void SaveFile(const pugi::xml_document& xml, const std::string& file) {
    if (!xml.save_file(file.c_str(), "\t", pugi::format_default, pugi::encoding_utf8))
        throw EInOutError(EIO, "Cannot write the file \"" + file + "\"");
}

// The stamps a save writes; an old project's definition tables have some or none of them.
const char* const kStampColumns[] = {"createdon", "createdby", "importedon", "importedby", "updatedon", "updatedby"};

bool IsStampColumn(const std::string& column) {
    for (const char* stamp : kStampColumns)
        if (column == stamp) return true;
    return false;
}

// The select list of `present`; "blobno", which every definition row has, when it is empty,
// so that the query still tells whether the row stands.
std::string SelectList(const std::vector<std::string>& present) {
    std::string list;
    for (const std::string& column : present) list += (list.empty() ? "" : ", ") + column;
    return list.empty() ? "blobno" : list;
}

}  // namespace

// ---- Reading

TXmlDocument TKvProvider::GetStructure(const std::string& sname, const std::string& name, const std::string& caption,
                                       const std::string& /*purpose*/) {
    // sname becomes part of the SQL text itself and cannot be bound as a parameter, so it has to
    // pass this check first; the name or caption is bound.
    RequireName(sname);
    auto result = std::make_unique<pugi::xml_document>();
    result->load_string("<root></root>");
    // The caption is the key only when no name is given. The name is found in any case, being
    // lowered here and in the value below, while the caption has to match exactly.
    const std::string where = name.empty() ? "caption= :name " : gf().SQLLower + "(name)= :name ";
    // Handed over as one value: a name or caption may hold a comma.
    TStringStream stored;
    const std::vector<std::string> value{name.empty() ? caption : LowerCase(name)};
    dbm->ReadMemo("props", sname, where, value, "c", stored);
    // A definition that is not stored is no error: the caller gets an empty root and has to look
    // for content itself.
    if (stored.Size() == 0) {
        result->load_string("<root/>");
    } else {
        const std::string which = "The stored definition \"" + (name.empty() ? caption : name) + "\" of " + sname;
        std::string text;
        if (sname == "tstructs") {
            // Reading the pieces filled the stream, so it is set back to its start before it is
            // expanded.
            stored.SetPosition(0);
            try {
                text = TCompress(&gf().DoDebug()).DecompressStream(stored, true)->DataString();
            } catch (const Exception& e) {
                throw Exception(which + " is not in the compressed form: " + e.Message());
            }
        } else {
            text = stored.DataString();
        }
        // load_buffer parses a copy of the bytes, so the document stays valid after text and
        // trimmed are gone.
        const std::string trimmed = Trim(text);
        const pugi::xml_parse_result parsed = result->load_buffer(trimmed.data(), trimmed.size(),
                                                                  pugi::parse_default, pugi::encoding_utf8);
        if (!parsed) throw Exception(which + " is not a well-formed document: " + parsed.description());
    }
    Trace("Step5");
    // Reading a print definition also puts its template file into the Docs folder, if it is not
    // there yet.
    if (sname == "printprops") SavePrintTemplateFile(*result, name);
    return result;
}

// An existing attribute is overwritten, so a name does not appear twice on an element. On an empty
// node both calls do nothing, which lets callers pass the result of a failed lookup.
void TKvProvider::SetAttr(pugi::xml_node node, const char* name, const std::string& value) {
    pugi::xml_attribute a = node.attribute(name);
    if (!a) a = node.append_attribute(name);
    a.set_value(value.c_str());
}

TXmlDocument TKvProvider::GetStructure(const std::string& sname, const std::string& name, const std::string& caption,
                                       const std::string& /*purpose*/, const std::string& uname) {
    // nullptr leaves the form out of the row condition. The overload below hands over its form
    // even when it is empty, and the row's form then has to match that.
    return ReadUserStructure(sname, name, caption, uname, nullptr);
}

TXmlDocument TKvProvider::GetStructure(const std::string& sname, const std::string& name, const std::string& caption,
                                       const std::string& /*purpose*/, const std::string& uname,
                                       const std::string& transid) {
    return ReadUserStructure(sname, name, caption, uname, &transid);
}

// The row query and the piece read bind the same values, each apart, so a comma in a
// value or an empty form stays one value.
TXmlDocument TKvProvider::ReadUserStructure(const std::string& sname, const std::string& name,
                                            const std::string& caption, const std::string& uname,
                                            const std::string* transid) {
    RequireName(sname);
    std::string condition = name.empty() ? "caption= :name and username= :uname"
                                         : gf().SQLLower + "(name)= :name and username= :uname";
    if (transid) condition += " and transid = :transid";
    // The values stand in the order in which the condition names its parameters: name, user, form.
    // ReadMemo gets the same list, so a new condition needs its value at the same position.
    std::vector<std::string> values{name.empty() ? caption : LowerCase(name), uname};
    if (transid) values.push_back(*transid);
    // Runs the query with whatever values holds at the moment and leaves x open on the row found,
    // so it can be called again after the values change.
    const auto find = [&] {
        x->close();
        x->SetSqlText("select * from " + sname + " where " + condition);
        x->parambyname("name")->SetAsString(values[0]);
        x->parambyname("uname")->SetAsString(values[1]);
        if (transid) x->parambyname("transid")->SetAsString(values[2]);
        x->open();
        return !x->eof();
    };
    auto result = std::make_unique<pugi::xml_document>();
    if (!find()) {
        // A user without a row of their own gets the one saved for "all" with an empty form:
        // "orders", "ann", "t1" becomes "orders", "all", "". When that is missing too, the answer
        // is an empty root and the GetStruct and GetPage members keep their old content.
        values[1] = "all";
        if (transid) values[2].clear();
        if (!find()) {
            x->close();
            result->load_string("<root/>");
            return result;
        }
    }
    // The names come from the row, since the caller's name may differ in case or be empty when the
    // caption was the key.
    const std::string rowName = x->fieldbyname("name")->value;
    // Not each definition table has a caption column, so it is asked for before it is read.
    const std::string rowCaption = HasColumn(*x, "caption") ? x->fieldbyname("caption")->value : "";
    TStringStream stored;
    // values now holds what the successful query used, so the pieces come from the same row, be it
    // the user's own or the one for "all".
    dbm->ReadMemo("props", sname, condition, values, std::string(values.size(), 'c'), stored);
    const std::string text = Trim(stored.DataString());
    if (text.empty()) {
        result->load_string("<root/>");
    } else {
        const pugi::xml_parse_result parsed = result->load_buffer(text.data(), text.size(), pugi::parse_default,
                                                                  pugi::encoding_utf8);
        if (!parsed)
            throw Exception("The stored definition \"" + rowName + "\" of " + sname +
                            " is not a well-formed document: " + parsed.description());
    }
    pugi::xml_node root = result->document_element();
    // The members are a second result of the read, beside the document: pages fill the GetPage
    // group, all other tables the GetStruct group. SavePrintTemplateFile later prefers
    // GetStructName to the name it is given, so a read in between changes which template it takes.
    if (sname == "kvpages") {
        GetPageName = rowName;
        GetPageCaption = rowCaption;
        GetPageImg.clear();
        GetPageVisible.clear();
        GetPageOrdNo = 0;
        SetAttr(root, "name", GetPageName);
        SetAttr(root, "caption", GetPageCaption);
        SetAttr(root, "orderno", std::to_string(GetPageOrdNo));
    } else {
        GetStructName = rowName;
        GetStructCaption = rowCaption;
        SetAttr(root, "name", GetStructName);
        SetAttr(root, "caption", GetStructCaption);
    }
    x->close();
    return result;
}

void TKvProvider::SavePrintTemplateFile(const pugi::xml_document& xml, const std::string& name) {
    const std::string print = GetStructName.empty() ? name : GetStructName;
    // Only the last part of the stored path is used, so the template lands in Docs whatever folder
    // the document names.
    const std::string file = LastComponent(Attr(xml.document_element(), "filename"));
    const fs::path docs = fs::path(gf().StartPath) / "Docs";
    fs::create_directories(docs);
    const fs::path target = docs / file;
    // A template already in Docs is kept and not refreshed from the database. An empty file name
    // makes target the folder itself, which exists, so nothing is read in that case either.
    if (fs::exists(target)) return;
    dbm->ReadBlob("template", "prints", AnyCase("name", print), target.string());
}

// ---- Saving

void TKvProvider::SetStructure(const std::string& sname, const std::string& name, const std::string& caption,
                               pugi::xml_document& xml, bool UpdSrcDate) {
    Save({SaveTarget::Form::Main, sname, name, caption, "", ""}, xml, UpdSrcDate);
}

void TKvProvider::SetStructure(const std::string& sname, const std::string& name, const std::string& caption,
                               const std::string& uname, pugi::xml_document& xml, bool UpdSrcDate) {
    Save({SaveTarget::Form::User, sname, name, caption, uname, ""}, xml, UpdSrcDate);
}

void TKvProvider::SetStructure(const std::string& sname, const std::string& name, const std::string& caption,
                               const std::string& uname, const std::string& transid, pugi::xml_document& xml,
                               bool UpdSrcDate) {
    Save({SaveTarget::Form::UserForm, sname, name, caption, uname, transid}, xml, UpdSrcDate);
}

void TKvProvider::SetStructure(const std::string& sname, const std::string& name, const std::string& caption,
                               const std::string& uname, const std::string& transid, const std::string& /*purpose*/,
                               pugi::xml_document& xml, bool UpdSrcDate) {
    Save({SaveTarget::Form::UserFormPurpose, sname, name, caption, uname, transid}, xml, UpdSrcDate);
}

// Without an AppName the copies lie directly in Structures. Saving and deleting both take the
// folder from here, so they stay in step.
std::string TKvProvider::CacheFolder() const {
    fs::path folder = fs::path(gf().StartPath) / "Structures";
    if (!gf().AppName.empty()) folder /= gf().AppName;
    return folder.string();
}

// The name goes into file paths and, in DeleteCompanionFiles, into a search pattern. A separator
// or ".." would lead out of the cache folder, and a "*" would match the files of other
// definitions. An empty name passes.
void TKvProvider::RequireCacheName(const std::string& name) {
    if (name.find("..") != std::string::npos || name.find_first_of("/\\*?") != std::string::npos)
        throw Exception("The name \"" + name + "\" cannot name a cache file: \"..\", \"/\", \"\\\", \"*\" and \"?\" are "
                        "not allowed in it");
}

// For "inv" this removes inv.res, inv.cls, inv.pfx and inv.agf as well as files like inv_1.cds.
// The name must have passed RequireCacheName, as it becomes part of the pattern.
void TKvProvider::DeleteCompanionFiles(const std::string& name) const {
    const fs::path folder = CacheFolder();
    for (const char* extension : {".res", ".cls", ".pfx", ".agf"}) DeleteIfExists(folder / (name + extension));
    os::DeleteMatchingFiles((folder / (name + "_*.cds")).string());
}

// CompressFile works from file to file, so the XML is first written plainly and removed once the
// packed file stands. The suffix keeps copies of one name apart: orders.iviews for the shared
// definition, orders.iviews.ann for a user's.
void TKvProvider::WriteCacheCopy(const pugi::xml_document& xml, const std::string& name,
                                 const std::string& suffix) const {
    const fs::path folder = CacheFolder();
    const std::string plain = (folder / (name + ".xml")).string();
    const std::string packed = (folder / (name + "." + suffix)).string();
    SaveFile(xml, plain);
    TCompress(&gf().DoDebug()).CompressFile(plain, packed);
    if (!fs::exists(packed)) throw EInOutError(EIO, "Cannot write the cache file \"" + packed + "\"");
    DeleteIfExists(plain);
}

// The condition 1=2 yields no rows but still describes the columns. The query has its own data
// set, so x and q are left alone, and the answer is kept under the lower-cased table name until
// ForgetColumnsFor drops it.
std::set<std::string> TKvProvider::DefinitionColumns(const std::string& sname) {
    const std::string table = LowerCase(sname);
    const auto known = definitionColumns.find(table);
    if (known != definitionColumns.end()) return known->second;
    TXDS probe("columns", dbm->Connection, dbm->gf);
    probe.SetSqlText("select * from " + sname + " where 1=2");
    probe.open();
    std::set<std::string> columns;
    const db::Query& engine = Engine(probe);
    for (int i = 0; i < engine.FieldCount(); ++i) columns.insert(LowerCase(engine.Field(i).name));
    probe.close();
    return definitionColumns[table] = columns;
}

bool TKvProvider::ReadStructureStamps(const std::string& sname, const std::string& condition,
                                      const std::set<std::string>& columns) {
    // Pairs each column with the member that receives it. RowValues reads these members later in
    // the same save.
    const std::pair<const char*, std::string*> stamps[] = {
        {"createdon", &CreatedOn}, {"createdby", &CreatedBy}, {"importedon", &ImportedOn}, {"importedby", &ImportedBy}};
    std::vector<std::string> present;
    for (const auto& [column, value] : stamps) {
        // Cleared first, so that a missing row or column leaves an empty stamp rather than the
        // value of the previous save.
        value->clear();
        if (columns.count(column)) present.push_back(column);
    }
    TXDS row("stamps", dbm->Connection, dbm->gf);
    row.SetSqlText("select " + SelectList(present) + " from " + sname + " where " + condition);
    row.open();
    const bool exists = !row.eof();
    if (exists)
        for (const auto& [column, value] : stamps)
            if (columns.count(column)) *value = row.fieldbyname(column)->value;
    row.close();
    return exists;
}

// The caller's document is changed as well: it gets the name, the caption and the stamps, and
// keeps them even when the save fails afterwards.
void TKvProvider::Save(const SaveTarget& target, pugi::xml_document& xml, bool UpdSrcDate) {
    using Form = SaveTarget::Form;
    const std::string& sname = target.sname;
    // This name is refused in any case of its letters. The save ends with a log entry and no
    // exception, so the caller is not told that nothing was stored.
    if (LowerCase(target.name) == "resource") {
        TraceAndLog("Resource is an reserved word..Use another name to save the structure..");
        return;
    }
    RequireName(sname);
    // Without a name the first 15 characters of the caption will serve as one, so they are what
    // has to be fit for a file name. Copy counts from 1.
    RequireCacheName(target.name.empty() ? Copy(target.caption, 1, 15) : target.name);
    // The user's name ends up in the suffix of the cache file and therefore has to meet the same
    // rule.
    if (target.PerUser()) RequireCacheName(target.uname);
    fs::create_directories(CacheFolder());
    if (target.form == Form::Main && sname == "tstructs") DeleteCompanionFiles(target.name);

    pugi::xml_node root = xml.document_element();
    if (!root) throw Exception("The definition \"" + target.name + "\" has no document element");
    // The mark is emptied, not removed, and a document without it does not get one.
    if (root.attribute("readonly")) root.attribute("readonly").set_value("");

    // Name and caption stand in for each other. The caption "Monthly sales by region" without a
    // name gives the name "Monthly sales b"; the name "orders" without a caption gives the caption
    // "orders".
    std::string name = target.name, caption = target.caption;
    if (name.empty())
        name = Copy(caption, 1, 15);
    else if (caption.empty())
        caption = name;

    // `condition` is the row as this save writes it; `anyCase` finds the definition under
    // any case of its name, as a read does: that is the definition the save replaces
// (and the one a delete removes).
    const std::string keyText = name.empty() ? caption : name;
    // After the step above the name is empty only if the caption was empty too, so in practice the
    // name is the key.
    const std::string keyColumn = name.empty() ? "caption" : "name";
    std::string userPart;
    if (target.form == Form::User || target.form == Form::UserForm)
        userPart = "and username=" + Quoted(target.uname);
    else if (target.form == Form::UserFormPurpose)
        userPart = " and username=" + Quoted(target.uname) + " and transid =" + Quoted(target.transid);
    const std::string condition = keyColumn + "=" + Quoted(keyText) + userPart;
    const std::string anyCase = AnyCase(keyColumn, keyText) + userPart;

    const std::set<std::string> columns = DefinitionColumns(sname);
    // Has to come before the delete, which removes the row these stamps stand in. With anyCase a
    // save of "orders" also finds the definition stored as "Orders" and treats it as existing.
    const bool existing = ReadStructureStamps(sname, anyCase, columns);
    // One time for the document and the row, so that their stamps agree.
    const std::string now = gf().ConvertToDBDateTime(Kind(), dbm->GetServerDateTime());
    const std::string user = gf().username;

    SetAttr(root, "name", name);
    SetAttr(root, "caption", caption);
    if (target.PerUser()) SetAttr(root, "type", "lview");
    // Built before the transaction because RowValues also writes the stamps into root, and the XML
    // stored below must already carry them.
    const std::vector<TRowValue> row =
        RowValues(target, root, name, caption, existing, UpdSrcDate, now, user, columns);

    // Like the stamps, the menu place must be read while the old row still exists. The result is
    // empty for other tables, for per-user saves and for a page not stored before.
    const std::optional<std::vector<TPlacementColumn>> placement =
        target.form == Form::Main && sname == "kvpages" ? ReadPagePlacement(sname, anyCase, root, columns)
                                                        : std::nullopt;
    const bool pageRow = placement.has_value();
    // This has to agree with the readers: GetStructure expands the content for "tstructs" only,
    // and ReadUserStructure parses the stored text as it is.
    const bool compressed = target.form == Form::Main && sname == "tstructs";
    // Declared outside the try so that the handler can delete the temporary file when a step after
    // its creation fails.
    std::string memoFile;
    try {
        // The caller learns that nothing was saved; the previous definition stays stored.
        AllOrNothing([&] {
            q->close();
            // Nothing here limits blobno, so all pieces of the old definition go. Otherwise a
            // shorter new text would leave old pieces behind its end.
            q->SetSqlText("delete from " + sname + " where " + anyCase);
            q->execsql();
            q->close();
            x->close();
            x->ClearEdit();
            for (const TRowValue& value : row) x->Submit(value.name, value.value, value.letter);
            if (compressed && root.attribute("wflow")) x->Submit("workflow", Attr(root, "wflow"), "c");
            // A number column without a value is left out, since an empty text is no number; a
            // text column is written even when empty. A page with parent "" and ordno "" thus
            // submits parent but not ordno.
            if (pageRow)
                for (const TPlacementColumn& column : *placement)
                    if (!column.number || !Attr(root, column.name).empty())
                        x->Submit(column.name, Attr(root, column.name), column.number ? "n" : "c");
            // Row 1 has to stand before the content is written, because the writes below look for
            // it by condition. That is the exact name just submitted, not the any-case form used
            // for the delete.
            x->AddOrEdit(sname, condition);
            if (compressed) {
                // For tstructs the packed cache file is also the source of the blob, so it is
                // written inside the transaction, and the step after the commit leaves them out.
                WriteCacheCopy(xml, name, "tstructs");
                dbm->WriteBlob("props", sname, condition, (fs::path(CacheFolder()) / (name + ".tstructs")).string());
            } else {
                const fs::path temp = fs::path(gf().StartPath) / "temp";
                fs::create_directories(temp);
                memoFile = (temp / ("xmlmemo" + gf().GetNumber())).string();
                SaveFile(xml, memoFile);
                dbm->WriteMemo("props", sname, condition, memoFile);
                DeleteIfExists(memoFile);
            }
        });
    } catch (const std::exception& e) {
        // The file is still there if writing the memo failed. Deleting it a second time after a
        // later failure does no harm.
        if (!memoFile.empty()) DeleteIfExists(memoFile);
        // Only the saves with a form are logged here, but the exception goes on to the caller for
        // all four.
        if (target.form == Form::UserForm || target.form == Form::UserFormPurpose)
            LogError(gf().Kvp_logstr + "\\uKvprovider\\SetStructure(Overload with 7 params) - " + e.what());
        throw;
    }

    if (name == "pageorder") return;
    // By now the definition is committed, so a failure to write the copy reaches the caller
    // although the new definition is stored. A page without a stored placement gets no copy, and
    // tstructs already have theirs.
    if (target.PerUser())
        WriteCacheCopy(xml, name, sname + "." + target.uname);
    else if (!compressed && (sname != "kvpages" || pageRow))
        WriteCacheCopy(xml, name, sname);
}

// The stamp rules: the document element gets its attributes here, and the row's
// columns follow: a new definition's own stamps, an existing one's stored creation
// (on an import) or import stamps, and the stamps the document carries. The document
// gets every stamp; the row only those of `columns`, the table's.
std::vector<TKvProvider::TRowValue> TKvProvider::RowValues(const SaveTarget& target, pugi::xml_node root,
                                                           const std::string& name, const std::string& caption,
                                                           bool existing, bool UpdSrcDate, const std::string& now,
                                                           const std::string& user,
                                                           const std::set<std::string>& columns) {
    // The row being written is the first piece, hence blobno 1.
    std::vector<TRowValue> row{{"caption", caption, "c"}, {"name", name, "c"}, {"blobno", "1", "n"}};
    // A stamp column the table lacks is dropped from the row. With a table that has no importedby,
    // the row goes without it while the document still carries the attribute. Other columns, such
    // as username and transid, pass unfiltered.
    const auto stamp = [&row, &columns](const char* column, const std::string& value) {
        if (!IsStampColumn(column) || columns.count(column)) row.push_back({column, value, "c"});
    };
    // Without UpdSrcDate the save counts as an edit made here and sets the update stamps to now.
    // With it, the save is an import that keeps the document's own update stamps and records now
    // as the import time.
    if (!UpdSrcDate) {
        if (!existing) {
            for (const char* a : {"createdon", "updatedon"}) SetAttr(root, a, now);
            for (const char* a : {"createdby", "updatedby"}) SetAttr(root, a, user);
            SetAttr(root, "importedon", "");
            SetAttr(root, "importedby", "");
            stamp("createdon", now);
            stamp("createdby", user);
        } else {
            SetAttr(root, "updatedon", now);
            SetAttr(root, "updatedby", user);
            // On an edit the creation stamps come from the document, so the caller should pass one
            // that was read with them; an attribute that is missing is written as empty. The
            // import stamps come from the old row instead.
            stamp("createdon", Attr(root, "createdon"));
            stamp("createdby", Attr(root, "createdby"));
            stamp("importedon", ImportedOn);
            stamp("importedby", ImportedBy);
        }
        stamp("updatedon", now);
        stamp("updatedby", user);
    } else {
        SetAttr(root, "importedon", now);
        SetAttr(root, "importedby", user);
        // The stored creation stamps win over those of the imported document. If the row says
        // "ann", the document "bob" and the importing user is "cy", the row gets createdby "ann"
        // and importedby "cy".
        if (existing) {
            SetAttr(root, "createdon", CreatedOn);
            SetAttr(root, "createdby", CreatedBy);
        }
        // Reads the attributes back, so it must stay after the block above, which may just have
        // replaced the creation stamps.
        for (const char* a : {"createdon", "createdby", "updatedon", "updatedby"}) stamp(a, Attr(root, a));
        stamp("importedon", now);
        stamp("importedby", user);
    }
    if (target.form == SaveTarget::Form::User) stamp("username", target.uname);
    if (target.form == SaveTarget::Form::UserForm || target.form == SaveTarget::Form::UserFormPurpose) {
        stamp("transid", target.transid);
        stamp("username", target.uname);
    }
    return row;
}

// A stored page keeps its place in the menu, whatever the document says. An old project's
// kvpages has img, visible and ordno only (the tree columns come at 7.4.3.0): the columns it
// has are read, and the save, which deletes and re-inserts the row, writes them back.
std::optional<std::vector<TKvProvider::TPlacementColumn>> TKvProvider::ReadPagePlacement(
    const std::string& sname, const std::string& condition, pugi::xml_node root,
    const std::set<std::string>& columns) {
    // The flag marks the number columns, which Save leaves out of the row when they are empty.
    static const TPlacementColumn kPlacement[] = {{"img", false},    {"visible", false}, {"type", false},
                                                  {"parent", false}, {"ordno", true},    {"levelno", true}};
    std::vector<TPlacementColumn> present;
    std::vector<std::string> names;
    for (const TPlacementColumn& column : kPlacement)
        if (columns.count(column.name)) {
            present.push_back(column);
            names.push_back(column.name);
        }
    q->close();
    q->SetSqlText("select " + SelectList(names) + " from " + sname + " where " + condition);
    q->open();
    std::optional<std::vector<TPlacementColumn>> found;
    if (!q->eof()) {
        // The stored value replaces the document's even when it is empty, so an imported page
        // cannot move itself in the menu.
        for (const TPlacementColumn& column : present) SetAttr(root, column.name, q->fieldbyname(column.name)->value);
        // Set even when the table has none of these columns: an empty list still says that the
        // page is stored, while no list at all means a new page. Save tells the two apart by
        // has_value().
        found = present;
    }
    q->close();
    return found;
}

// ---- Deleting

void TKvProvider::DeleteStructure(const std::string& tName, const std::string& cvName) {
    RequireName(tName);
    // cvName becomes part of a path below, so it is checked before anything is deleted.
    RequireCacheName(cvName);
    x->close();
    // The condition names no blobno, so all pieces go, under any case of the name.
    x->DeleteRecord(tName, AnyCase("name", cvName));
    DeleteIfExists(fs::path(CacheFolder()) / (cvName + ".xml"));
}

void TKvProvider::DeleteStructure(const std::string& tName, const std::string& cvName, const std::string& transid) {
    RequireName(tName);
    RequireCacheName(cvName);
    // The form is part of a file name here too, between the definition's name and the user's.
    RequireCacheName(transid);
    x->close();
    x->DeleteRecord(tName, AnyCase("name", cvName) + " and  transid=" + Quoted(transid));
    DeleteIfExists(fs::path(CacheFolder()) / (cvName + ".xml"));
    DeleteIfExists(fs::path(CacheFolder()) / (cvName + "." + transid + "." + gf().username));
}

void TKvProvider::DeleteStructure(const std::string& sname, const std::string& name, const std::string& caption,
                                  const std::string& transid) {
    RequireName(sname);
    RequireCacheName(name);
    x->close();
    // Limited to the session's own user and the given form, so the rows other users saved under
    // the same name stay.
    x->DeleteRecord(sname, AnyCase("name", name) + " and transid =" + Quoted(transid) +
                               " and username = " + Quoted(gf().username));
    // The names follow WriteCacheCopy: a shared save leaves orders.iviews, a user's save
    // orders.iviews.ann.
    const fs::path shared = fs::path(CacheFolder()) / (name + "." + sname);
    if (fs::exists(shared))
        DeleteIfExists(shared);
    else
        DeleteIfExists(fs::path(CacheFolder()) / (name + "." + sname + "." + gf().username));
}

}  // namespace kv
