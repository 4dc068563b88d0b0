// src/import/uColumnMap.h
//
// The column map of the readers that post through the transaction engine (`CSFList`):
// one line per target field, in the order in which its values are submitted.
//
//   "ordqty,2 = col_3" ──▶ Left "ordqty,2" ──split at the reader's separator──▶ field "ordqty", row "2"
//                          Right "col_3"   ──ColumnNo──▶ 3 (the first four characters skipped)
//   "ordamt=+qty*2"    ──▶ an expression for the engine's evaluator; the field need not exist
//   "Amount=ordamt"    ──▶ a dataset column named by one of the sides
//   "ordno"            ──▶ whole left side; keeps the right side of the line before
#pragma once
#include <string>
#include <vector>

#include "platform/rtl/StringList.h"

namespace kv {

struct TColumnMapLine {
    std::string Left, Right;         // trimmed sides of the first "="
    std::string FieldName, RowText;  // the left side's first and second part

    bool IsExpression() const { return !Right.empty() && Right[0] == '+'; }
    std::string Expression() const { return Right.substr(1); }
    // The column number of a "col_" reference. Whatever the first four characters are,
    // the trimmed rest must be an integer, else EConvertError (as for an expression).
    int ColumnNo() const;
    // The row number shown for the value: the second part, 1 when there is none;
    // EConvertError for one that is no integer.
    int RowNo() const;
};

std::vector<TColumnMapLine> ParseColumnMap(const TStringList& map, const std::string& separator);

// The first line whose whole left side is `name` (ignoring case); null when none.
const TColumnMapLine* FindMapLine(const std::vector<TColumnMapLine>& map, const std::string& name);

}  // namespace kv
