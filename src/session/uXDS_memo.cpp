// Memo, stream and blob columns of the dataset. A value is always fetched as the
// server's bytes and only then turned into text, so a caller that joins the pieces
// of a long value (the database manager) decodes the whole, never a cut piece.
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Text.h"
#include "platform/rtl/TextFile.h"
#include "session/uXDS.h"

namespace kv {

namespace {

const std::string kUtf8Bom = "\xEF\xBB\xBF";

std::string WithoutBom(const std::string& text) {
    return text.rfind(kUtf8Bom, 0) == 0 ? text.substr(kUtf8Bom.size()) : text;
}

void AppendToStream(TStringStream& stm, const std::string& bytes) {
    stm.SetPosition(stm.Size());
    stm.Write(bytes);
}

}  // namespace

bool TXDS::IsMsSql() const { return Connection->DbType == "ms sql"; }

std::string TXDS::RawValue(const std::string& fname) const {
    const int index = Q().FieldIndex(fname);
    if (index < 0) throw db::Error("Field '" + fname + "' not found");
    return Q().FieldValue(index).value_or("");
}

void TXDS::SaveMemoValue(const std::string& raw, const std::string& filename) const {
    if (Ado && IsMsSql()) return WriteFileAtomically(filename, raw);
    // The dbExpress reads mark their files as UTF-8; the ADO reads write the text bare.
    WriteFileAtomically(filename, (Dbx ? kUtf8Bom : "") + Trim(raw));
}

void TXDS::AddStreamValue(const std::string& raw, const std::string& sname, TStringStream& stm) const {
    const bool compressed = sname == "tstructs";
    if (Ado && !IsMsSql() && compressed) {
        stm.Write(raw);
        stm.SetPosition(0);
        return;
    }
    if (compressed || (Ado && IsMsSql())) return AppendToStream(stm, raw);
    const std::string text = Trim(raw);
    AppendToStream(stm, stm.Encoding() == TTextEncoding::Ansi ? Utf8ToAnsi(text) : text);
}

void TXDS::ReadMemo(const std::string& fname, const std::string& filename) {
    SaveMemoValue(RawValue(fname), filename);
}

void TXDS::ReadBlob(const std::string& fname, const std::string& filename) {
    WriteFileAtomically(filename, RawValue(fname));
}

void TXDS::ReadStream(const std::string& fname, const std::string& sname, TStringStream& stm) {
    AddStreamValue(RawValue(fname), sname, stm);
}

void TXDS::WriteValue(const std::string& fname, const std::string& table, const std::string& where,
                      const db::Value& value, bool guarded) {
    const std::string target = Dbx && gf->lowercase_tablenames ? LowerCase(table) : table;
    const std::string sql = "UPDATE " + target + " SET " + fname + " = :MemoParam WHERE " + where;
    Trace(sql);
    db::Connection* conn = Q().connection();
    db::Params params;
    params.Set("MemoParam", value);
    if (Ado) {
        // The ADO routines run the statement as the query's own text, which ends an open result.
        Q().Close();
        Q().SetSql(sql);
        Q().SetParam(Q().ParamIndex("MemoParam"), value);
        Q().ExecSQL();
        return;
    }
    if (guarded) UnderSavepoint([&] { conn->Execute(sql, params); });
    else conn->Execute(sql, params);
}

std::string TXDS::MemoText(const std::string& fileContent) const {
    return Ado ? fileContent : Trim(WithoutBom(fileContent));
}

void TXDS::WriteMemo(const std::string& fname, const std::string& table, const std::string& where,
                     const std::string& filename) {
    WriteValue(fname, table, where, db::Value::Text(MemoText(ReadWholeFile(filename))), true);
}

void TXDS::WriteBlob(const std::string& fname, const std::string& table, const std::string& where,
                     const std::string& filename) {
    WriteValue(fname, table, where, db::Value::Blob(ReadWholeFile(filename)), false);
}

void TXDS::WriteStream(const std::string& fname, const std::string& table, const std::string& where,
                       TStringStream& stm, bool isblob) {
    WriteValue(fname, table, where, isblob ? db::Value::Blob(stm.Bytes()) : db::Value::Text(stm.DataString()),
               true);
}

}  // namespace kv
