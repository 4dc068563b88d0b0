// Password changes and the password policy row of a user ("kvuserspwdpolicy": whether a
// change is due, when the user last changed it, and the previous passwords).
//
//   ChangePassword ──own change: rules, old password, history──▶ prev_pwds
//                  ──one transaction──▶ kvusers.password ──▶ policy row (updated or inserted)
//
// Passwords and the history travel as bound values only, so that no statement text, trace
// line or error line of the dataset ever holds one. Users are matched lower-cased.
#include "platform/rtl/CodePage.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "structstore/uKvProvider.h"

namespace kv {

namespace {

// The entries of a stored history: a leading "," is passed over and the list ends at
// its first empty entry.
std::vector<std::string> HistoryEntries(const std::string& stored) {
    // Stored text ",a,b" gives a and b, "a,,b" gives only a, and an empty text gives no entries.
    std::vector<std::string> entries;
    const std::string text = stored.rfind(',', 0) == 0 ? stored.substr(1) : stored;
    // After a trailing comma start equals the text size, so "a," ends here with the single entry
    // a.
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t comma = text.find(',', start);
        std::string entry = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (entry.empty()) break;
        entries.push_back(std::move(entry));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return entries;
}

}  // namespace

db::Value TKvProvider::ServerTimeValue() const {
    db::DateTime at;
    // DecodeDateTime fills the parts of "at" through its output arguments, because a bound date is
    // built from separate parts.
    DecodeDateTime(dbm->ServerDateTime, at.year, at.month, at.day, at.hour, at.minute, at.second, at.millisecond);
    return db::Value::Date(at);
}

// A user without a policy row gets an empty text, the same answer as a row with an empty history.
std::string TKvProvider::StoredPasswordHistory(const std::string& uname) {
    x->close();
    x->SetSqlText("select prevpwds from kvuserspwdpolicy where " + AnyCase("username", uname));
    x->open();
    const std::string stored = x->eof() ? "" : x->fieldbyname("prevpwds")->value;
    x->close();
    return stored;
}

// Updates the user's policy row or inserts one. Column names become statement text, so callers
// must pass fixed names; only the values are bound. The list is taken by value because a username
// column may be put in front.
void TKvProvider::WritePasswordPolicy(const std::string& uname,
                                      std::vector<std::pair<std::string, db::Value>> columns) {
    const std::string where = AnyCase("username", uname);
    const bool exists = Found("select username from kvuserspwdpolicy where " + where);
    // A new row always names its user: without the name no later change would find it.
    if (!exists && (columns.empty() || columns.front().first != "username"))
        columns.insert(columns.begin(), {"username", db::Value::Text(Trim(uname))});
    // One pass builds the text for both statements. For username and pwdchange: names
    // "username,pwdchange", markers ":username,:pwdchange", assignments
    // "username=:username,pwdchange=:pwdchange".
    std::string names, markers, assignments;
    for (const auto& [column, value] : columns) {
        names += (names.empty() ? "" : ",") + column;
        markers += (markers.empty() ? ":" : ",:") + column;
        assignments += (assignments.empty() ? "" : ",") + column + "=:" + column;
    }
    auto ds = BoundStatement(exists ? "update kvuserspwdpolicy set " + assignments + " where " + where
                                    : "insert into kvuserspwdpolicy (" + names + ") values (" + markers + ")",
                             {});
    // Values are matched to their markers by column name, so the order of the columns does not
    // matter.
    for (const auto& [column, value] : columns) ds->CDS->SetParam(ds->CDS->ParamIndex(column), value);
    ds->execsql();
}

// False for an unknown user as well as for a wrong password. The comparison is exact, case
// included. x stays open on return, so its next user has to close it first.
bool TKvProvider::CheckOldPassword(const std::string& oldpwd, const std::string& uname) {
    x->close();
    x->SetSqlText("select password from kvusers where " + AnyCase("username", uname));
    x->open();
    return !x->eof() && x->fieldbyname("password")->value == oldpwd;
}

// Leaves its result in prev_pwds, which ChangePassword later writes to the policy row. It must
// therefore run before that write.
bool TKvProvider::CheckPreviousPasswords(const std::string& newpwd, const std::string& uname) {
    const std::string stored = StoredPasswordHistory(uname);
    std::vector<std::string> entries = HistoryEntries(stored);
    for (const std::string& entry : entries)
        if (SameText(entry, newpwd)) {
            // On a refusal prev_pwds keeps the stored text unchanged. SameText ignores case, so
            // "Abc" is refused while "abc" is listed.
            prev_pwds = stored;
            return false;
        }
    // A full history loses its oldest entry before the new one joins at the end: with pwdprevnos
    // 3, "a,b,c" and new password d become "b,c,d".
    if (!entries.empty() && static_cast<int>(entries.size()) >= gf().pwdprevnos) entries.erase(entries.begin());
    entries.push_back(newpwd);
    prev_pwds.clear();
    for (const std::string& entry : entries) prev_pwds += (prev_pwds.empty() ? "" : ",") + entry;
    return true;
}

// All checks come before the first write, and each failure raises an exception. A change by an
// administrator skips the password rules, the old password and the history.
std::string TKvProvider::ChangePassword(const std::string& uname, pugi::xml_node enode,
                                        const std::string& FirstTime) {
    const std::string pwd = enode.child("pwd").text().get();
    const bool byAdmin = LowerCase(enode.child("changebyadmin").text().get()) == "yes";
    // Without this check an administrator's change for an unknown name would update no kvusers row
    // yet still insert a policy row.
    if (!Found("select username from kvusers where " + AnyCase("username", uname)))
        throw Exception("The user \"" + uname + "\" does not exist.");
    if (!byAdmin) {
        const std::string trimmed = Trim(pwd);
        if (!trimmed.empty()) {
            if (gf().pwdalphanum && !gf().IsAlphaNumeric(pwd)) throw Exception("Password should be Alpha Numeric");
            // Length counts code points, not UTF-8 bytes, and ignores outer spaces: " abc " counts
            // as 3. A limit of 0 switches the rule off.
            if (gf().pwdminchars > 0 && static_cast<int>(Utf8ToCodePoints(trimmed).size()) < gf().pwdminchars)
                throw Exception("Password should be minimum " + IntToStr(gf().pwdminchars) + " characters");
        }
        if (!CheckOldPassword(enode.child("oldpwd").text().get(), uname))
            throw Exception("Incorrect old password.");
        if (gf().pwdprevnos > 0) {
            if (!CheckPreviousPasswords(pwd, uname))
                throw Exception("New password should not be same as last " + IntToStr(gf().pwdprevnos) +
                                " passwords");
        } else {
            // With the history switched off the stored text is loaded anyway, because the policy
            // write below sets prevpwds from prev_pwds and would otherwise overwrite it with
            // whatever that field held.
            prev_pwds = StoredPasswordHistory(uname);
        }
    }
    x->close();
    // Password and policy row change together, so a failed policy write cannot leave a new
    // password that the history does not know.
    AllOrNothing([&] {
        BoundStatement("update kvusers set password = :pwd,isfirsttime = " + Quoted(FirstTime) +
                           (byAdmin ? ",logintry = " + Quoted("0") : "") + " where " + AnyCase("username", uname),
                       {{"pwd", db::Value::Text(pwd)}})
            ->execsql();
        // An administrator's change marks a further change as due and leaves the change date and
        // history of an existing row as they were.
        if (byAdmin)
            WritePasswordPolicy(uname, {{"pwdchange", db::Value::Text("Y")}});
        else
            WritePasswordPolicy(uname, {{"username", db::Value::Text(Trim(uname))},
                                        {"pwdchange", db::Value::Text("N")},
                                        {"pwdchangedate", ServerTimeValue()},
                                        {"prevpwds", db::Value::Text(prev_pwds)}});
    });
    // The wording depends on FirstTime alone, not on who made the change.
    return FirstTime == "T" ? "Password is reset" : "Password is changed successfully";
}

}  // namespace kv
