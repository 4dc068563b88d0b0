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

// A text file in the encoding its byte-order mark names: UTF-16 in either byte order, or
// UTF-8, which is also this platform's default code page when there is no mark.
std::string TextByBom(const std::string& bytes) {
    const bool little = bytes.rfind("\xFF\xFE", 0) == 0, big = bytes.rfind("\xFE\xFF", 0) == 0;
    if (!little && !big) return WithoutBom(bytes);
    std::string text;
    char32_t high = 0;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        const auto first = static_cast<unsigned char>(bytes[i]), second = static_cast<unsigned char>(bytes[i + 1]);
        const char32_t unit = little ? first | (second << 8) : (first << 8) | second;
        if (unit >= 0xD800 && unit < 0xDC00) {
            high = unit;
            continue;
        }
        if (unit >= 0xDC00 && unit < 0xE000 && high) AppendUtf8(text, 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
        else AppendUtf8(text, unit);
        high = 0;
    }
    return text;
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
    if ((Ado && IsMsSql()) || RemoteBackend()) return WriteFileAtomically(filename, raw);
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
    if (RemoteBackend()) return RemoteWrite(sql, value);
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

std::string TXDS::StreamText(const std::string& fileContent) const {
    if (Ado) return fileContent;
    return RemoteBackend() ? TextByBom(fileContent) : WithoutBom(fileContent);
}

std::string TXDS::MemoText(const std::string& fileContent) const {
    return Ado ? fileContent : Trim(StreamText(fileContent));
}

void TXDS::WriteMemo(const std::string& fname, const std::string& table, const std::string& where,
                     const std::string& filename) {
    WriteValue(fname, table, where, db::Value::Memo(MemoText(ReadWholeFile(filename))), true);
}

void TXDS::WriteBlob(const std::string& fname, const std::string& table, const std::string& where,
                     const std::string& filename) {
    WriteValue(fname, table, where, db::Value::Blob(ReadWholeFile(filename)), false);
}

void TXDS::WriteStream(const std::string& fname, const std::string& table, const std::string& where,
                       TStringStream& stm, bool isblob) {
    // Of the remote writes only this one follows the server's lower-case table names.
    const std::string target = RemoteBackend() && gf->lowercase_tablenames ? LowerCase(table) : table;
    WriteValue(fname, target, where, isblob ? db::Value::Blob(stm.Bytes()) : db::Value::Memo(stm.DataString()),
               true);
}

}  // namespace kv
