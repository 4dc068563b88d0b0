// Long values kept as numbered pieces of one record.
//
//   file ──read whole──▶ value ──cut at 30000 bytes──▶ rows blobno 1..n ──▶ stale rows removed
//   rows " order by blobno" ──joined as bytes──▶ decoded once ──▶ file or stream
//
// A memo piece goes to a text column, so its cut moves back to the start of a UTF-8
// character; a blob piece is cut at the byte. Either way the joined pieces are the value.
#include <cstdio>
#include <vector>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Text.h"
#include "platform/rtl/TextFile.h"
#include "session/uDBManager.h"

namespace kv {

namespace {

// Counts bytes, not characters. The reads join whatever rows they find in blobno order, so values
// cut at another size stay readable if this changes.
constexpr std::size_t kPieceSize = 30000;

// True for bytes 0x80 to 0xBF, which never start a character: in C3 A9 ("é"), A9 & C0 gives 80 and
// matches, C3 & C0 gives C0 and does not.
bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// n = size / 30000 + 1 pieces: a value of an exact multiple of 30000 bytes ends in an empty one.
std::vector<std::string> CutPieces(const std::string& value, bool text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // The loop runs only while a full piece is left, so cut stays within the value and the
    // unsigned subtraction cannot wrap. 60000 bytes give pieces of 30000, 30000 and 0.
    while (value.size() - start >= kPieceSize) {
        std::size_t cut = start + kPieceSize;
        // A UTF-8 character has at most three continuation bytes, hence three steps back. If a
        // character fills bytes 29999 to 30001, the cut drops from 30000 to 29999 and the next
        // piece starts with the whole character. A cut at the very end has no byte to look at.
        for (int back = 0; text && back < 3 && cut < value.size() && IsUtf8Continuation(value[cut]); ++back) --cut;
        if (text && cut < value.size() && IsUtf8Continuation(value[cut])) cut = start + kPieceSize;  // not UTF-8
        pieces.push_back(value.substr(start, cut - start));
        start = cut;
    }
    // Pushed even when nothing is left, so an empty value still gives one empty piece and row 1
    // gets overwritten.
    pieces.push_back(value.substr(start));
    return pieces;
}

db::Value PieceValue(const std::string& piece, bool isblob) {
    return isblob ? db::Value::Blob(piece) : db::Value::Text(piece);
}

// Letter c binds text and n a number; any other letter is read as a date and time in the formats
// of fs.
db::Value TypedParam(const std::string& text, char type, const TFormatSettings& fs) {
    if (type == 'c') return db::Value::Text(text);
    if (type == 'n') return db::Value::Number(StrToFloat(text, fs));
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(StrToDateTime(text, fs), y, mo, d, h, mi, s, ms);
    return db::Value::Date({y, mo, d, h, mi, s, ms});
}

}  // namespace

// The cast keeps the column's own name as its alias, "cast(notes as text) as notes", because the
// readers fetch the value by fname.
std::string TDBManager::PieceColumn(const std::string& fname, bool castable) const {
    return castable && Connection->MsDBverno == "Above 2012" ? "cast(" + fname + " as text) as " + fname : fname;
}

std::string TDBManager::DatasetName(const std::string& name) const {
    return gf->IsGetStruct ? "nolds_" + name : name;
}

// Without a driver connection there is no transaction to open and the steps simply run one after
// the other.
void TDBManager::AllOrNothing(const std::function<void()>& steps) {
    db::Connection* conn = CurrentDriver();
    if (!conn) return steps();
    db::RunInTransaction(*conn, [&](bool) { steps(); });
}

// ---- Writes

void TDBManager::WritePieces(const std::string& fname, const std::string& table, const std::string& where,
                             const std::string& filename, bool isblob, bool keepRows) {
    TXDS x("DBM_WritePieces", Connection, gf);
    const std::string content = ReadWholeFile(filename);  // a missing file fails before any row changes
    // The size limit applies to what MemoText returns, not to the file's bytes. Reading and
    // cutting are finished before the transaction starts.
    const auto pieces = CutPieces(isblob ? content : x.MemoText(content), !isblob);
    const auto run = [&x](const std::string& sql) {
        x.SetSqlText(sql);
        x.execsql();
    };
    AllOrNothing([&] {
        if (!keepRows) {
            // Every statement here appends "and blobno..." to where, so a condition with a
            // top-level "or" must arrive in parentheses, or the delete would reach rows of other
            // values.
            run("delete from " + table + " where " + where + " and blobno>1");
            // A row whose blobno is null or below 1 survives the delete; it becomes row 1 here, so
            // that the "blobno=1" conditions below find it.
            run("update " + table + " set blobno=1 where " + where);
        }
        std::string columns;
        // Only further pieces need the column list, so a value of one piece skips this query.
        if (pieces.size() > 1) {
            x.SetSqlText("select * from " + table + " where " + where + " and blobno=1");
            x.open();
            for (int i = 0; i < x.Q().FieldCount(); ++i) {
                const std::string& name = x.Q().Field(i).name;
                // Each name keeps its trailing comma so that blobno, or its number, can follow
                // directly. Columns id, memo, blobno, owner with memo as the value give
                // "id,owner,", then "(id,owner,blobno) select id,owner,2".
                if (!SameText(name, fname) && !SameText(name, "blobno")) columns += name + ",";
            }
            x.close();
        }
        for (std::size_t k = 1; k <= pieces.size(); ++k) {
            const std::string piece = where + " and blobno=" + std::to_string(k);
            if (k > 1) {
                // With keepRows the row of this piece may still be there and is reused. A missing
                // one is copied from row 1, which therefore has to exist before a value of several
                // pieces is written.
                x.SetSqlText("select count(*) as n from " + table + " where " + piece);
                x.open();
                const bool exists = x.fieldbyname("n")->value != "0";
                x.close();
                // A new piece row repeats every column of row 1 but the value and its number.
                if (!exists)
                    run("insert into " + table + " (" + columns + "blobno) select " + columns + std::to_string(k) +
                        " from " + table + " where " + where + " and blobno=1");
            }
            x.WriteValue(fname, table, piece, PieceValue(pieces[k - 1], isblob), !isblob);
        }
        // Pieces past the new value's end would be read back as its tail.
        run("delete from " + table + " where " + where + " and blobno>" + std::to_string(pieces.size()));
    });
}

// Append only decides whether the numbered rows are kept and overwritten in place; the file's
// content replaces the old value either way.
void TDBManager::WriteMemo(const std::string& fname, const std::string& table, const std::string& where,
                           const std::string& filename, bool Append) {
    WritePieces(fname, table, where, filename, false, Append);
}

void TDBManager::WriteBlob(const std::string& fname, const std::string& table, const std::string& where,
                           const std::string& filename) {
    WritePieces(fname, table, where, filename, true, false);
}

// "t" or "T" keeps the existing rows; any other text, the empty one included, clears them down to
// row 1 first.
void TDBManager::WriteBlob(const std::string& fname, const std::string& table, const std::string& where,
                           const std::string& filename, const std::string& Append) {
    WritePieces(fname, table, where, filename, true, SameText(Append, "t"));
}

// Stores the value uncut in row 1, whatever its length. The other rows go first, because the reads
// would join them to it.
void TDBManager::WriteWhole(const std::string& fname, const std::string& table, const std::string& where,
                            const db::Value& value) {
    TXDS x("DBM_WriteWhole", Connection, gf);
    AllOrNothing([&] {
        x.SetSqlText("delete from " + table + " where " + where + " and blobno>1");
        x.execsql();
        x.SetSqlText("update " + table + " set blobno=1 where " + where);
        x.execsql();
        x.WriteValue(fname, table, where + " and blobno=1", value, value.type() != db::Value::Type::Blob);
    });
}

// The unnamed bool only selects this uncut form. A string literal as fifth argument also lands
// here, since a pointer converts to bool before it converts to std::string; pass a std::string to
// reach the overload above.
void TDBManager::WriteBlob(const std::string& fname, const std::string& table, const std::string& where,
                           const std::string& filename, bool) {
    WriteWhole(fname, table, where, db::Value::Blob(ReadWholeFile(filename)));
}

void TDBManager::WriteMemo(const std::string& fname, const std::string& table, const std::string& where,
                           TStringStream& stm, bool isblob) {
    TXDS x("DBM_WriteMemo", Connection, gf);
    x.SetSqlText("select " + fname + " from " + table + " where " + where + " order by blobno");
    x.open();
    // Asked before the close, while the result is still open. If no row matches, the method
    // returns without writing or raising an error.
    const bool found = !x.isempty();
    x.close();
    if (!found) return;
    // Written into every row of a value kept in pieces, the stream would be read back once per row.
    WriteWhole(fname, table, where, isblob ? db::Value::Blob(stm.Bytes()) : db::Value::Text(stm.DataString()));
}

void TDBManager::WriteCLOB(const std::string& Fieldnm, const std::string& Tablenm, const std::string& Whr,
                           const std::string& FieldVal) {
    // An empty text leaves the stored value as it is, so this method cannot be used to clear one.
    if (FieldVal.empty()) return;
    TStringStream stm(FieldVal, TTextEncoding::Utf8);
    TXDS x("DBM_WriteCLOB", Connection, gf);
    x.WriteStream(Fieldnm, Tablenm, Whr, stm, false);
}

// ---- Reads

void TDBManager::ReadPiecesToFile(const std::string& routine, const std::string& fname, const std::string& table,
                                  const std::string& where, const std::string& filename, bool memo) {
    try {
        TXDS x(DatasetName("DBM_" + routine + "_" + table + "_" + fname + "_" + where), Connection, gf);
        x.SetSqlText("select " + PieceColumn(fname, memo) + " from " + table + " where " + where + " order by blobno");
        x.open();
        std::string joined;
        // Pieces are joined as raw bytes and converted only afterwards, so a character split
        // between two rows is whole again by then.
        for (; !x.eof(); x.next()) joined += x.RawValue(fname);
        // A memo without rows skips the conversion and is written like a blob, as an empty file.
        if (memo && !x.isempty()) x.SaveMemoValue(joined, filename);
        else WriteFileAtomically(filename, joined);
        x.close();
    } catch (const Exception& e) {
        // Only memo failures are logged here, but both kinds reach the caller through the rethrow.
        // The removal below also takes an older file of the same name.
        if (memo) LogError(gf->Kvp_logstr + "\\uDBManager\\" + routine + " - " + e.Message());
        std::remove(filename.c_str());  // a half-read value must not pass for the stored one
        throw;
    }
}

void TDBManager::ReadMemo(const std::string& fname, const std::string& table, const std::string& where,
                          const std::string& filename) {
    ReadPiecesToFile("ReadMemo", fname, table, where, filename, true);
}

void TDBManager::ReadBlob(const std::string& fname, const std::string& table, const std::string& where,
                          const std::string& filename) {
    ReadPiecesToFile("ReadBlob", fname, table, where, filename, false);
}

void TDBManager::ReadBlob(const std::string& fname, const std::string& table, const std::string& where,
                          const std::string& filename, bool) {
    // Removed before the query, so no old content is left when no row matches; the overload
    // without the bool writes an empty file in that case.
    std::remove(filename.c_str());
    TXDS x(DatasetName("DBM_ReadBlob_" + table + "_" + fname + "_" + where), Connection, gf);
    x.SetSqlText("select " + fname + " from " + table + " where " + where + " order by blobno");
    x.open();
    for (; !x.eof(); x.next()) x.ReadBlob(fname, filename);
    x.close();
}

// The caller sets the SQL and its parameters on x first; this opens and closes it. The stream is
// cleared at the start, so no rows or only empty pieces leave it empty.
void TDBManager::ReadPiecesToStream(TXDS& x, const std::string& fname, const std::string& table,
                                    TStringStream& stm) {
    stm.Clear();
    x.open();
    std::string joined;
    for (; !x.eof(); x.next()) joined += x.RawValue(fname);
    const bool found = !x.isempty();
    x.close();
    if (found && !joined.empty()) x.AddStreamValue(joined, table, stm);
}

void TDBManager::ReadMemo(const std::string& fname, const std::string& table, const std::string& where,
                          const std::string& prmval, const std::string& prmtype, TStringStream& stm) {
    std::vector<std::string> values;
    // A value without a comma is passed on as it is, even when empty. Otherwise the first empty
    // item ends the list and later ones are not read. A value that itself contains a comma needs
    // the vector overload.
    if (prmval.find(',') == std::string::npos) {
        values.push_back(prmval);
    } else {
        for (int k = 1;; ++k) {
            std::string value = gf->GetNthString(prmval, k, ',');
            if (value.empty()) break;
            values.push_back(std::move(value));
        }
    }
    ReadMemo(fname, table, where, values, prmtype, stm);
}

void TDBManager::ReadMemo(const std::string& fname, const std::string& table, const std::string& where,
                          const std::vector<std::string>& prmvals, const std::string& prmtype, TStringStream& stm) {
    TXDS x(DatasetName("DBM_ReadMemo_" + table + "_" + fname), Connection, gf);
    // The column of table tstructs is selected without the cast, whatever the server version.
    x.SetSqlText("select " + PieceColumn(fname, table != "tstructs") + " from " + table + " where " + where +
                 " order by blobno");
    db::Query& q = x.Q();
    std::string names, joined;
    for (int i = 0; i < q.ParamCount(); ++i) names += (names.empty() ? "" : ",") + q.ParamName(i);
    for (const std::string& value : prmvals) joined += (joined.empty() ? "" : ",") + value;
    Trace("Sql : " + x.SqlText());
    Trace("Paramval : " + joined);
    Trace("ParamTYpe : " + prmtype);
    Trace("Param List : " + names);
    for (std::size_t k = 0; k < prmvals.size(); ++k) {
        // More values than parameters is an error, reported with a count from 1; fewer values pass
        // without one.
        if (static_cast<int>(k) >= q.ParamCount())
            throw Exception("The condition \"" + where + "\" has no parameter " + std::to_string(k + 1) + " for \"" +
                            prmvals[k] + "\"");
        // Values beyond the end of prmtype take its first letter: "nc" with three values binds n,
        // c, n. An empty prmtype binds them all as text.
        const std::size_t letter = k < prmtype.size() ? k : 0;
        q.SetParam(static_cast<int>(k), TypedParam(prmvals[k], prmtype.empty() ? 'c' : prmtype[letter], gf->FormatSettings));
    }
    ReadPiecesToStream(x, fname, table, stm);
}

void TDBManager::ReadMemo(const std::string& fname, const std::string& table, const std::string& where,
                          TStringStream& stm) {
    // The select uses the cast expression, while the reader below is given the plain fname, which
    // the alias makes valid.
    const std::string column = PieceColumn(fname, true);
    TXDS x(DatasetName("DBManager_ReadMemo_" + column + "_" + table + "_" + where), Connection, gf);
    x.SetSqlText("select " + column + " from " + table + " where " + where + " order by blobno");
    ReadPiecesToStream(x, fname, table, stm);
}

}  // namespace kv
