// The access letter of the user for the transactions of one tstruct: what a role's
// conditions on the transaction's fields allow it to do.
//
//   userroles holding "default" ──▶ "" (unrestricted; the store is not asked)
//   else CheckStructureAccess("tstructs") ──none──▶ refused
//     └─▶ <root><tK><role's document><tc><cond op f d a>value</cond>…
//           each condition ──ConvertToExprg──▶ "iif (…, {T} , {F})" + its letter
//                          └─letter "n"──ConvertToCondStr──▶ "not($$f$$ …)" + "f,d,X,Y"
//     kind "t": GetTransControl ──each expression evaluated on the transaction's values──▶
//               the most restrictive letter (of "nved") whose condition holds, else "d"
//     other:    FrameCondStr ──$$f$$ → table.field, ":name" → field or quoted value──▶ SQL filter
//
// Letters rank by their place in "nved". A letter outside it, or none, counts as "n":
// a condition whose letter cannot be read must not grant more than it says. A
// condition's values reach SQL only as checked numbers, field references or the
// connection's literals.
#include "actions/uDoCoreAction.h"

#include <algorithm>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"

namespace kv {
namespace {

constexpr char kLetters[] = "nved";

// The condition's letter, one of "nved".
char ConditionLetter(pugi::xml_node condition) {
    const std::string a = condition.attribute("a").value();
    return a.size() == 1 && std::string(kLetters).find(a[0]) != std::string::npos ? a[0] : 'n';
}

bool IsReference(const std::string& value) { return value.rfind(':', 0) == 0; }

// The range operator is stored under either name.
bool IsRange(const std::string& op) { return op == "btw" || op == "between"; }

}  // namespace

std::string TDoCoreAction::GetTransAccess(const std::string& transid, TEVAL& values) {
    if (gf().HasDefaultRole()) return "";
    SetInUserRoles();
    const TXmlDocument access = kvp->CheckStructureAccess("tstructs", transid);
    if (!access) throw Exception("User does not have access to this structure...");
    TransAccess = GetTransControlString("t", "", access.get(), values);
    return TransAccess;
}

void TDoCoreAction::SetInUserRoles() {
    gf().inuserroles = gf().SqlTextLiterals(kvp->dbm->Connection->DbType, gf().userroles, ",");
}

std::string TDoCoreAction::GetTransControlString(const std::string& kind, const std::string& transid,
                                                 const pugi::xml_document* doc, TEVAL& values) {
    if (!doc || !doc->document_element()) return "";
    Trace("Executing GetTransControlString");
    TStringList expressions, conditions, details;
    std::string letters;
    for (pugi::xml_node entry : ActionSteps(doc->document_element())) {
        const pugi::xml_node tc = entry.first_child().child("tc");
        for (pugi::xml_node condition : ActionSteps(tc)) {
            const std::string f = condition.attribute("f").value(), d = condition.attribute("d").value();
            const std::string op = condition.attribute("op").value(), text = condition.child_value();
            std::string x = text, y;
            if (IsRange(op)) {
                x = gf().GetNthString(text, 1, ',');
                y = gf().GetNthString(text, 2, ',');
            }
            expressions.Add(ConvertToExprg(f, d, op, x, y));
            letters += ConditionLetter(condition);
            if (letters.back() == 'n') {
                conditions.Add(ConvertToCondStr(f, d, op, x, y));
                details.Add(f + "," + d + "," + x + "," + y);
            }
        }
    }
    if (kind == "t") return GetTransControl(expressions, letters, values);
    return FrameCondStr(conditions, details, transid);
}

std::string TDoCoreAction::ConvertToExprg(const std::string& F, const std::string& d, const std::string& op,
                                          const std::string& X, const std::string& Y) {
    Trace("Executing ConvertToExprg");
    const auto reference = [&d](const std::string& value) {
        if (IsReference(value)) return value.substr(1);
        return d == "d" ? "ctod({" + value + "})" : "{" + value + "}";
    };
    const std::string RX = reference(X), RY = reference(Y);
    const auto either = [&](const char* cmp, const std::string& R) {
        return "(" + F + " " + cmp + " " + R + ") | (" + F + " = " + R + ")";
    };
    const auto single = [&](const char* cmp) { return "iif (" + F + " " + cmp + " " + RX + " , {T} , {F})"; };
    if (op == "le") return "iif (" + either("<", RX) + ", {T} , {F})";
    if (op == "ge") return "iif (" + either(">", RX) + ", {T} , {F})";
    if (op == "ne") return single("#");
    if (op == "eq") return single("=");
    if (op == "lt") return single("<");
    if (op == "gt") return single(">");
    // Both ends of the range must hold, so each is grouped.
    if (IsRange(op)) return "iif ((" + either(">", RX) + ") & (" + either("<", RY) + "), {T} , {F})";
    if (op == "isempty") return "isemptyvalue (" + F + " , {" + d + "})";
    return "";
}

std::string TDoCoreAction::ConvertToCondStr(const std::string& f, const std::string& d, const std::string& op,
                                            const std::string& X, const std::string& Y) {
    Trace("Executing ConvertToCondStr");
    const std::string P = "$$" + Trim(f) + "$$";
    const std::string kind = kvp->dbm->Connection->DbType;
    // A ":name" stays bare: FrameCondStr puts the field or the variable's literal in its place.
    const auto format = [&](const std::string& value) {
        if (IsReference(value)) return value;
        if (d == "d") return "to_date(" + gf().SqlTextLiteral(kind, value) + ",'dd/mm/yyyy')";
        if (d == "n") {
            std::string number;
            if (!gf().TrySqlNumber(value, number))
                throw Exception("The access condition on " + Trim(f) + " holds no number: " + value);
            return number;
        }
        return gf().SqlTextLiteral(kind, value);
    };
    std::string V;
    if (op == "in" || op == "notin") {
        const int pieces = gf().GetSeperatorCount(X, ',') + 1;
        for (int i = 1; i <= pieces; ++i) V += (i > 1 ? "," : "") + format(gf().GetNthString(X, i, ','));
    } else {
        V = format(X);
    }
    const auto compare = [&](const char* cmp) { return "not(" + P + " " + cmp + " " + V + ")"; };
    if (op == "le") return compare("<=");
    if (op == "ge") return compare(">=");
    if (op == "ne") return compare("!=");
    if (op == "eq") return compare("=");
    if (op == "lt") return compare("<");
    if (op == "gt") return compare(">");
    if (op == "isempty") return "not(" + P + " is null)";
    if (op == "in") return "not(" + P + " in (" + V + "))";
    if (op == "notin") return "not(" + P + " not in (" + V + "))";
    if (IsRange(op)) return "not(" + P + " between " + format(X) + " and " + format(Y) + ")";
    return "";
}

std::string TDoCoreAction::GetTransControl(const TStringList& expressions, const std::string& letters,
                                           TEVAL& values) {
    Trace("Executing GetTransControl");
    std::size_t rank = std::string(kLetters).find('d');
    for (int i = 0; i < expressions.Count() && i < static_cast<int>(letters.size()); ++i) {
        if (expressions[i].empty() || !values.Evaluate(expressions[i]) || values.Value != "T") continue;
        rank = std::min(rank, std::string(kLetters).find(letters[static_cast<std::size_t>(i)]));
        if (rank == 0) break;
    }
    return std::string(1, kLetters[rank]);
}

std::string TDoCoreAction::FrameCondStr(const TStringList& conditions, const TStringList& details,
                                        const std::string& transid) {
    Trace("Executing FrameCondStr function");
    TDbCall call;
    call.kvprovider = kvp;
    call.Dbm = kvp->dbm;
    call.Settransid(transid);
    const auto sourceReference = [](const TFld& fld) {
        return (fld.SourceKey ? fld.Sourcetable : fld.Tablename) + "." + fld.FieldName;
    };
    const auto plainReference = [](const TFld& fld) { return fld.Tablename + "." + fld.FieldName; };
    const std::string kind = kvp->dbm->Connection->DbType;
    // A ":name" piece becomes the field's reference, or the variable's value as a literal.
    const auto resolve = [&](std::string& condition, const std::string& piece, auto reference) {
        if (!IsReference(piece)) return;
        const std::string name = piece.substr(1, 99);
        const pFld fld = call.Struct->GetField(name);
        const std::string text = fld ? reference(*fld) : gf().SqlTextLiteral(kind, call.Parser->GetVarValue(name));
        condition = StringReplace(condition, piece, text, rfReplaceAll);
    };
    std::string result;
    for (int i = 0; i < conditions.Count() && i < details.Count(); ++i) {
        std::string condition = conditions[i];
        const std::string field = gf().GetNthString(details[i], 1, ',');
        if (const pFld fld = call.Struct->GetField(field))
            condition = StringReplace(condition, "$$" + field + "$$", sourceReference(*fld), rfReplaceAll);
        resolve(condition, gf().GetNthString(details[i], 3, ','), sourceReference);
        resolve(condition, gf().GetNthString(details[i], 4, ','), plainReference);
        result += " and " + condition;
    }
    return result.empty() ? result : result.substr(std::string(" and ").size());
}

}  // namespace kv
