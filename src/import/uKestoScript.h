// src/import/uKestoScript.h
//
// `TKestoScript`, a worker's post script file: each statement written as it is made, in
// the form the database kind's loader reads. PostgreSQL gets one quoted CSV record a
// statement (line ends and quotes inside a statement stay data); Oracle's loader reads
// one statement a line in the ANSI code page, without a byte-order mark. Statements
// come as texts, or as a save's one-row inserts kept as rows of values: such a row
// becomes a work table row without its text being made and read back, and a row that
// could not move so goes on as its text.
//
//   one-row insert into a table `MayMove` allows (plain: no trigger or rule watches it),
//   every value a literal we write (number, quoted text, null, date expression), when
//   the script has a loader
//     ──▶ a row of a work table (COPY text, numbered in the order made), one work table
//         per target table, columns and kinds of value, handed to the loader a quarter
//         of a megabyte at a time while the worker goes on
//     ──▶ one record "insert into T (cols) select … from <work table> where kvp_row
//         between a and b order by kvp_row" where the gathered rows stood
//   any other one-row insert ──▶ joined with the inserts right after it into the same
//     table and columns: one insert of many rows
//   any other statement ──▶ its own record
//
// The server reads the gathered rows as COPY data instead of parsing and planning them
// as statement text, which costs many times more a row. Gathered rows move only past
// other gathered rows, never past any other statement, so nothing that runs sees an order
// the transactions did not make; rows of one table keep their order.
//
// A value reaches the target as its literal would have: a number through numeric, a date
// through the same date expression, a text (or null) through the target column's own
// type, which the work table copies, so the same input rules and width checks apply.
#pragma once
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "import/uWorkTableLoader.h"
#include "platform/rtl/StringList.h"
#include "session/uXDSEdit.h"

namespace kv {

class TKestoScript {
public:
    using TMayMove = std::function<bool(const std::string& table)>;

    // A table the script reads gathered rows from, made by `Create` and filled by the
    // loader; keyed by its row number "kvp_row".
    struct TWorkTable {
        std::string Name, Create;
    };

    // `DateExpression` is the database kind's date expression with the quoted marker
    // ':value' where the date goes; without it date values are not gathered.
    TKestoScript(const std::string& dbase, const std::string& FileName, TMayMove MayMove = {},
                 const std::string& DateExpression = {});
    TKestoScript(const TKestoScript&) = delete;
    TKestoScript& operator=(const TKestoScript&) = delete;
    ~TKestoScript();

    // Gathered rows go to work tables that `loader` makes and fills; without one, every
    // row stays statement text.
    void SendRowsTo(TWorkTableLoader& loader) { fLoader = &loader; }
    TWorkTableLoader* Loader() const { return fLoader; }
    void Write(const TStringList& statements);
    // `edit` writes the text of a row that does not move (the edit that made the rows, or
    // one of the same database kind and session).
    void Write(const TSaveStatements& statements, const TXDSEdit& edit);
    // Writes what is left; the loader may still be taking the last rows in.
    void Close();
    // Waits until the loader has every gathered row; raises what failed.
    void AwaitRows();
    int Statements() const { return fStatements; }
    const std::string& FileName() const { return fFileName; }
    // The work tables the script reads, in the order they were made.
    std::vector<TWorkTable> WorkTables() const;

    // A literal value of a row: its kind ('n' number, 'd' date, 't' text) and its text
    // as the server reads it, or null.
    using TValue = TSqlValue;

private:
    // An insert being gathered: its text up to the rows, and the rows so far.
    struct TInsert {
        std::string Head, Text;
        int Rows = 0;
    };
    struct TWork;
    // Gathered rows of one head waiting for their record.
    struct TBatch {
        std::string Head;
        TWork* Work = nullptr;
        long long First = 0, Last = 0;
    };

    void Open();
    void CheckWritten();
    void WriteStatement(const std::string& statement);
    void WriteRow(const TInsertRow& row, const TXDSEdit& edit);
    // Whether the row moves as the text of its insert would have moved.
    bool Movable(const TInsertRow& row, const TXDSEdit& edit);
    // The head as SplitInsertRow takes it, as many values as it has columns, and a table
    // MayMove allows.
    bool MovableHead(const TInsertRow& row);
    bool ReadsBack(const TValue& value, const TXDSEdit& edit) const;
    void WriteRecord(const std::string& statement);
    // Adds the row to the insert; a full insert is written first.
    void Gather(TInsert& insert, std::string_view head, std::string_view row);
    void Flush(TInsert& insert);
    void FlushMoving();
    void Flush(TBatch& batch);
    void Move(std::string_view head, const std::vector<TValue>& values);
    void SendPending(TWork& work);
    TWork& WorkFor(std::string_view head, const std::vector<TValue>& values);
    bool MayMove(std::string_view head);
    std::optional<std::vector<TValue>> Values(std::string_view head, std::string_view row) const;

    bool fOracle;
    std::string fFileName;
    TMayMove fMayMove;
    std::string fDatePrefix, fDateSuffix;  // the date expression around its quoted value
    std::ofstream fFile;
    int fStatements = 0;
    TInsert fInsert;                           // one-row inserts in a row into one table
    std::vector<std::unique_ptr<TWork>> fWork;  // work tables, in order of making
    std::vector<TBatch> fMoving;               // open batches, one per table and columns
    std::map<std::string, bool, std::less<>> fMovable;  // MayMove's answers, by table
    TWorkTableLoader* fLoader = nullptr;
    // Whether the edit's text and date literals read back as the values they were made
    // of: asked once, of the first row's edit.
    std::optional<bool> fTextsMove, fDatesMove;
    // Heads of the form SplitInsertRow takes, with their number of columns and whether
    // their table may move.
    struct TPlainHead {
        std::shared_ptr<const std::string> Head;
        std::size_t Columns = 0;
        bool MayMove = false;
    };
    std::vector<TPlainHead> fPlainHeads;
};

}  // namespace kv
