// Field, row and grid functions over the bound transaction. Each function has a
// variant over the structure definition (the fast import path) and one over the data
// store; they differ in which rows and values take part, so they are kept apart and
// share only the choice of the largest or smallest candidate.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "expr/UOmbrinEVAL.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Numbers.h"
#include "platform/rtl/Text.h"
#include "session/uGeneralFunctions.h"

namespace kv {

namespace {

// Visits the store's records of one field (names compared without regard to case).
template <typename Visit>
void ForRecords(TFormStore& store, const std::string& field, Visit visit) {
    // The count is taken once, before the first visit, so records added by a visitor would not be
    // reached. A visitor cannot end the walk early: one that wants only the first match has to
    // ignore the later ones itself, as GetRow does.
    const int count = store.RecordCount();
    for (int i = 0; i < count; ++i) {
        const TFormRecord r = store.Record(i);
        if (SameText(r.FieldName, field)) visit(i, r);
    }
}

// A row in the running for largest or smallest. Its value stays text until PickExtreme, which
// compares it as a number or as text by the field's type.
struct Candidate {
    int row;
    std::string value;
};

}  // namespace

// ---- Totals

bool TFormStructure::ForEachRowValue(const std::string& name, const std::function<void(const std::string&)>& take) {
    // False only when the structure lacks the field; a known field without rows gives true and no
    // calls. Rows are handed over unfiltered, whatever their number and even when empty, so the
    // taker must do any filtering.
    TFormField f;
    if (!GetField(name, f)) return false;
    for (const auto& row : f.Rows) take(row.second);
    return true;
}

// An unknown field, or neither structure nor store at hand, totals 0. Over the store only filled
// records of rows 1 and up count; over the structure every row of the field does.
double TOmbrinEVAL::Total(const std::string& field) {
    RecordRead(field);
    const std::string name = Trim(field);
    double total = 0;
    if (TFormStructure* sd = OnStructure()) {
        sd->ForEachRowValue(name, [&](const std::string& value) { total += StrToFloat(value, gf.FormatSettings); });
    } else if (TFormStore* st = OnStore()) {
        ForRecords(*st, name, [&](int, const TFormRecord& r) {
            if (r.RowNo > 0 && !r.Value.empty()) total += StrToFloat(r.Value, gf.FormatSettings);
        });
    }
    return total;
}

// INT_MAX as the last row lifts the row limit, so both sums share SumRows.
double TOmbrinEVAL::Sum(const std::string& classField, const std::string& classValue, const std::string& sumField) {
    return SumRows(Trim(classField), classValue, Trim(sumField), INT_MAX);
}

// Rows start at 1, so a tillRow of 0 or less sums nothing and gives 0.
double TOmbrinEVAL::SumTill(const std::string& classField, const std::string& classValue,
                            const std::string& sumField, int tillRow) {
    return SumRows(classField, classValue, sumField, tillRow);
}

// Adds sumField over the rows whose classField equals classValue exactly, case included, up to and
// including tillRow. With classes A, B, A in rows 1 to 3 and amounts 10, 20, 30, class "A" gives
// 10 up to row 2 and 40 up to row 3.
double TOmbrinEVAL::SumRows(const std::string& classField, const std::string& classValue,
                            const std::string& sumField, int tillRow) {
    RecordRead(classField);
    RecordRead(sumField);
    double total = 0;
    const auto add = [&](const std::string& value) {
        if (!value.empty()) total += StrToFloat(value, gf.FormatSettings);
    };
    if (TFormStructure* sd = OnStructure()) {
        TFormField byClass, summed;
        // Both fields must be known, otherwise the sum is 0. The definition read into `summed`
        // serves this test alone; the amounts are fetched row by row below.
        if (!sd->GetField(classField, byClass) || !sd->GetField(sumField, summed)) return 0;
        for (const auto& [row, value] : byClass.Rows)
            if (row > 0 && row <= tillRow && value == classValue) add(sd->GetFieldValue(sumField, row));
    } else if (TFormStore* st = OnStore()) {
        ForRecords(*st, classField, [&](int, const TFormRecord& r) {
            if (r.RowNo <= 0 || r.RowNo > tillRow || r.Value != classValue) return;
            // The two fields are paired by row number, not by position in the store. A class row
            // without an amount record yields a negative index and adds nothing.
            const int at = st->GetFieldIndex(sumField, r.RowNo);
            if (at >= 0) add(st->Record(at).Value);
        });
    }
    return total;
}

// ---- Largest and smallest

int TOmbrinEVAL::GetMax(const std::string& field) { return Extreme(field, true); }

int TOmbrinEVAL::GetMin(const std::string& field) { return Extreme(field, false); }

// Gives the row number of the extreme value, not the value, and -1 when there is none. The two
// variants use fStructDef and fStoreData without a null test of their own, so they must only be
// reached after OnStructure or OnStore has answered.
int TOmbrinEVAL::Extreme(const std::string& field, bool largest) {
    RecordRead(field);
    if (OnStructure()) return ExtremeFromSDef(field, largest);
    if (OnStore()) return ExtremeFromSD(field, largest);
    return -1;
}

namespace {

// The row of the largest (or smallest) candidate, -1 without one. The largest starts
// from 0 or the empty text, so only values above it count; ties keep the first row.
// A number that does not convert counts as 0 and is reported through `bad`.
template <typename Bad>
int PickExtreme(const std::vector<Candidate>& candidates, bool numeric, bool largest, const TFormatSettings& fs,
                Bad bad) {
    int row = -1;
    double bestNumber = 0;
    std::string bestText;
    // Needed for the smallest only: without it the starting 0 would beat every positive number and
    // the empty text every other text, and no row would be found.
    bool first = true;
    for (const Candidate& c : candidates) {
        double number = 0;
        if (numeric && !TryStrToFloat(c.value, number, fs)) {
            bad("'" + c.value + "' is not a valid floating point value");
            // Set again so that nothing a failed conversion may have left behind is compared. In a
            // search for the smallest of "5", "x", "3" the "x" counts as 0 and its row wins.
            number = 0;
        }
        // The strict comparisons keep the first of equal values: the largest of 5, 9, 9 in rows 1
        // to 3 is row 2. Among -2 and -1 no largest is found, as neither exceeds 0. Texts compare
        // character by character, so "10" comes before "9".
        const bool better = numeric ? (largest ? number > bestNumber : (first || number < bestNumber))
                                    : (largest ? c.value > bestText : (first || c.value < bestText));
        first = false;
        if (!better) continue;
        bestNumber = number;
        bestText = c.value;
        row = c.row;
    }
    return row;
}

}  // namespace

// Empty values and rows below 1 are left out here, so a field with nothing else gives -1 rather
// than a row counted as 0.
int TOmbrinEVAL::ExtremeFromSDef(const std::string& field, bool largest) {
    TFormField f;
    if (!fStructDef->GetField(field, f)) return -1;
    std::vector<Candidate> candidates;
    for (const auto& [row, value] : f.Rows)
        if (row > 0 && !value.empty()) candidates.push_back({row, value});
    return PickExtreme(candidates, f.DataType == "n", largest, gf.FormatSettings,
                       [&](const std::string& m) { LogMinMax("GetMaxFromSDef", m); });
}

int TOmbrinEVAL::ExtremeFromSD(const std::string& field, bool largest) {
    std::vector<Candidate> candidates;
    bool numeric = false;
    ForRecords(*fStoreData, field, [&](int, const TFormRecord& r) {
        if (r.RowNo <= 0 || r.Value.empty()) return;
        // The type comes with each record, and the last one taken decides for the whole field;
        // this relies on all records of a field having the same type.
        numeric = LowerCase(r.DataType) == "n";
        candidates.push_back({r.RowNo, r.Value});
    });
    return PickExtreme(candidates, numeric, largest, gf.FormatSettings, [&](const std::string& m) {
        LogMinMax(largest ? "GetMaxFromSD" : "GetminFromSD", m);
    });
}

void TOmbrinEVAL::LogMinMax(const std::string& operation, const std::string& message) {
    gf.DoDebug().Log(gf.Kvp_logstr + "\\uOmbrinEval\\" + operation + " - " + message);
}

// ---- Single values and rows

std::string TOmbrinEVAL::GetValue(const std::string& pFieldname, int RowNo) {
    RecordRead(pFieldname);
    // -1 is what GetMax, GetMin and GetRow answer when they find no row, so their result can be
    // passed straight in and reads as empty.
    if (RowNo == -1) return "";
    if (TFormStructure* sd = OnStructure()) {
        TFormField f;
        if (!sd->GetField(pFieldname, f)) return "";
        // The width and decimals stay behind in the evaluator after the call; GetRoundOff formats
        // its result with them. A read that returns before this point leaves the former ones in
        // place.
        FieldWidth = f.Width;
        FieldDec = f.Dec;
        const std::string value = sd->GetFieldValue(pFieldname, RowNo);
        // An empty numeric field reads "0", while an unknown field reads as the empty text.
        return value.empty() && f.DataType == "n" ? "0" : value;
    }
    if (OnStore()) {
        // A name of the parent transaction stays with the main store while another is open.
        const bool parent = LowerCase(pFieldname.substr(0, 7)) == "parent.";
        // The prefix only chooses the store; the lookup below still gets the name with its prefix.
        TFormStore& store = wStoreData && !parent ? *wStoreData : *fStoreData;
        const int at = store.GetFieldIndex(pFieldname, RowNo);
        if (at < 0) return "";
        const TFormRecord r = store.Record(at);
        TFormField f;
        if (store.GetField(pFieldname, f)) {
            FieldWidth = f.Width;
            FieldDec = f.Dec;
        }
        return r.Value.empty() && LowerCase(r.DataType) == "n" ? "0" : r.Value;
    }
    // With neither structure nor store the owner's callback supplies the value. It fills an id as
    // well, which is dropped here.
    if (!OnGetValue) return "";
    std::string value;
    double id = 0;
    OnGetValue(pFieldname, RowNo, value, id);
    return value;
}

// 0 stands for no id: row -1, no record at that row, or nothing bound.
std::int64_t TOmbrinEVAL::GetId(const std::string& field, int row) {
    RecordRead(field);
    if (row == -1) return 0;
    if (TFormStructure* sd = OnStructure()) return sd->GetIDValue(field, row);
    if (TFormStore* st = OnStore()) {
        const int at = st->GetFieldIndex(field, row);
        if (at < 0) return 0;
        const TFormRecord r = st->Record(at);
        // A record whose value is the literal text "sourcerecordid" stands for the store's source
        // record, so the store's id is given in place of the record's own.
        return r.Value == "sourcerecordid" ? st->PublicSourceId() : r.IdValue;
    }
    return 0;
}

// Finds the first row from 1 up whose value equals the given one exactly, case included, or -1.
int TOmbrinEVAL::GetRow(const std::string& field, const std::string& value) {
    RecordRead(field);
    if (TFormStructure* sd = OnStructure()) {
        TFormField f;
        if (!sd->GetField(field, f)) return -1;
        for (const auto& [row, v] : f.Rows)
            if (row > 0 && v == value) return row;
    } else if (TFormStore* st = OnStore()) {
        int found = -1;
        ForRecords(*st, field, [&](int, const TFormRecord& r) {
            // The walk goes on after a match, so the test on `found` keeps the first one. First
            // means first in the store's record order, which need not be the lowest row number.
            if (found < 0 && r.RowNo > 0 && r.Value == value) found = r.RowNo;
        });
        return found;
    }
    return -1;
}

// Rows count even when their value is empty; row 0 and below do not. GetRoundOff walks from 1 to
// this count, which takes the rows to be numbered without gaps.
int TOmbrinEVAL::GetRowCount(const std::string& field) {
    RecordRead(field);
    int count = 0;
    if (TFormStructure* sd = OnStructure()) {
        TFormField f;
        if (!sd->GetField(field, f)) return 0;
        for (const auto& entry : f.Rows)
            if (entry.first > 0) ++count;
    } else if (TFormStore* st = OnStore()) {
        ForRecords(*st, field, [&](int, const TFormRecord& r) {
            if (r.RowNo > 0) ++count;
        });
    }
    return count;
}

// ---- Old values and changes (the data store only)

std::string TOmbrinEVAL::GetOld(const std::string& field, int row) {
    // Old values are read from fStoreData directly, whether or not a structure is in use; without
    // a store the answer is empty.
    RecordRead(field);
    return fStoreData ? fStoreData->GetOldValue(field, row) : "";
}

std::int64_t TOmbrinEVAL::GetOldId(const std::string& field, int row) {
    RecordRead(field);
    if (!fStoreData) return 0;
    const int at = fStoreData->GetFieldIndex(field, row);
    return at < 0 ? 0 : fStoreData->Record(at).OldIdValue;
}

// Compares the record's old value with the variable of the field's name, not with the value in the
// record. Without a store, a record, a record id or such a variable the answer is "F".
std::string TOmbrinEVAL::FieldChanged(const std::string& field, int row) {
    RecordRead(field);
    if (!fStoreData) return "F";
    const int at = fStoreData->GetFieldIndex(field, row);
    if (at < 0) return "F";
    const TFormRecord r = fStoreData->Record(at);
    if (r.RecordId == 0 || Varlist.IndexOf(LowerCase(field)) < 0) return "F";
    const std::string current = GetVarValue(field);
    // Numbers are compared as numbers, so an old "1.50" against a current "1.5" is no change,
    // though the texts differ.
    if (LowerCase(r.DataType) == "n")
        return StrToFloat(r.OldValue, gf.FormatSettings) != StrToFloat(current, gf.FormatSettings) ? "T" : "F";
    return r.OldValue != current ? "T" : "F";
}

// ---- Writing

std::string TOmbrinEVAL::SetValue(const std::string& field, int row, const std::string& value) {
    RecordRead(field);
    // Every refusal returns before OnSetValue, so the callback hears only of accepted values. With
    // neither work flag set nothing is stored here, but the callback still runs and the answer is
    // "T".
    if (WorkOnStructDef && !fStructDef) return "F";
    if (!WorkOnStructDef && WorkOnStoreData && !fStoreData) return "F";
    if (field.empty() || row < 1) return "F";
    if (WorkOnStructDef) {
        TFormField f;
        if (!fStructDef->GetField(field, f)) return "F";
        fStructDef->PutValue(field, row, value);
        // The variable is registered along with the stored value, so that expressions reading it
        // by name agree with the structure. A field without a type counts as character.
        RegisterVar(f.FieldName, f.DataType.empty() ? 'c' : f.DataType[0], value);
    } else if (WorkOnStoreData) {
        int at = fStoreData->GetFieldIndex(field, row);
        // A row that has no record yet gets one through SubmitValue; the index must then be looked
        // up again, as the first lookup gave none.
        if (at < 0) {
            fStoreData->SubmitValue(field, row, value);
            at = fStoreData->GetFieldIndex(field, row);
            if (at < 0) return "F";  // the store keeps no value of a name its structure lacks
        }
        fStoreData->SetRecordValue(at, value);
        const std::string type = fStoreData->Record(at).DataType;
        RegisterVar(field, type.empty() ? 'c' : type[0], value);
    }
    if (OnSetValue) OnSetValue(field, row, value);
    return "T";
}

// ---- Derived values

std::string TOmbrinEVAL::GetRoundOff(const std::string& sumField, const std::string& selField, int tillRow,
                                     int decimals) {
    // Gives what must be added to the sum of the selected rows to reach its rounded value: if
    // 15.75 rounds to 16, the result is 0.25, and it is negative when rounding goes down. A
    // tillRow of 0 or less, or beyond the last row, takes all rows.
    int rows = GetRowCount(sumField);
    if (tillRow > 0 && tillRow < rows) rows = tillRow;
    double sum = 0;
    for (int row = 1; row <= rows; ++row) {
        // Only rows whose selection field reads "t", in either case, take part.
        if (LowerCase(GetValue(selField, row)) != "t") continue;
        const std::string value = GetValue(sumField, row);
        if (!value.empty()) sum += StrToFloat(value, gf.FormatSettings);
    }
    const double difference = RoundToStep(sum, decimals) - sum;
    if (FieldWidth >= 1)
        return FloatToStrF(difference, TFloatFormat::ffFixed, FieldWidth, FieldDec, gf.FormatSettings);
    return FloatText(difference);
}

// The list goes into SQL text, so each value is quoted as a literal of the session's
// database kind (inner quotes doubled).
std::string TOmbrinEVAL::GetAllValues(const std::string& field, const std::string& quoted,
                                      const std::string& unique) {
    RecordRead(field);
    const std::string name = LowerCase(Trim(field));
    const std::string q = LowerCase(Trim(quoted));
    const std::string u = LowerCase(Trim(unique));  // empty: not unique
    if (!fStoreData) return "";
    const bool asLiterals = q == "true" || q == "t";
    const bool once = u == "true" || u == "t";
    std::string text;
    ForRecords(*fStoreData, name, [&](int, const TFormRecord& r) {
        // Row 0 takes part here, unlike in the totals and the searches above.
        if (r.RowNo < 0 || r.Value.empty()) return;
        const std::string item = asLiterals ? gf.SqlTextLiteral(gf.dbase, r.Value) : r.Value;
        // The commas around both sides make whole items match: with "12" already listed, "1" is
        // looked for as ",1," and not found, so it is still added.
        if (once && ("," + text + ",").find("," + item + ",") != std::string::npos) return;
        text += "," + item;
    });
    if (asLiterals) gf.UsedQuotedStr = true;
    text = Trim(text);
    // Each item was added with a comma before it, so the text starts with one, which is cut off
    // here.
    return text.empty() ? text : text.substr(1);
}

void TOmbrinEVAL::FetchData(const std::string& field) {
    if (fStoreData) fStoreData->FetchSelection(field);
}

std::string TOmbrinEVAL::GetDependency(const std::string& field) {
    RecordRead(field);
    TFormField f;
    if (!fStoreData || !fStoreData->GetField(field, f)) {
        gf.DoDebug().Msg("   Invalid Fieldname.");
        return "";
    }
    // The expression is evaluated for the names it leaves in Varsused; its result is not used.
    Evaluate(f.cexp);
    std::vector<std::string> met;
    std::string result;
    for (int i = 0; i < Varsused.Count(); ++i) {
        const std::string item = Trim(Varsused[i]);
        // The first blank entry ends the list; what follows it is not read.
        if (item.empty()) break;
        if (std::find(met.begin(), met.end(), item) != met.end()) continue;
        met.push_back(item);
        // System variables and the field itself are no dependencies. For the field "Amount", the
        // names qty, rate, qty, amount give "qty,rate" when none is a system variable.
        if (gf.IsSysVar(item) || SameText(item, field)) continue;
        result += (result.empty() ? "" : ",") + item;
    }
    return result;
}

}  // namespace kv
