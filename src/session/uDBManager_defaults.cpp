// Application defaults of the database manager: right after a connect, the project's
// application definition "app" of the table "kvprops" fills the settings object.
//
//   kvprops "app" ──▶ LoadAppProps ──▶ GlobalProps, mailprops, site number, currency,
//                                    financial year, Oracle error range, password rules
//   KVCONSTRAINTS probe ──▶ KvConstraintExist
//
// A failure is written to the trace and the error log; it ends the step without failing
// the connect, except in a local data-store session, which cannot work without it.
// The session password never leaves the session: the request file of a local data store
// is written without it.
#include <cerrno>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "platform/xml/XmlNodes.h"
#include "session/uDBManager.h"

namespace kv {

namespace {

std::string Text(pugi::xml_node parent, const char* name) { return parent.child(name).text().get(); }

// A failure whose error-log line was already written where it happened.
class ELoggedError : public Exception {
public:
    using Exception::Exception;
};

std::string AttributeOr(pugi::xml_node node, const char* name, const std::string& fallback) {
    const std::string value = node.attribute(name).value();
    return Trim(value).empty() ? fallback : value;
}

}  // namespace

void TDBManager::SetDefaults() {
    Trace("SetDefaults starts");
    if (gf->dbmflag == "kvpman") return;
    try {
        TXDS control("control", Connection, gf);
        if (Connection->DbType == "postgre" && !LoginUser.empty()) {
            if (gf->postgre_search_path.empty() && gf->LocalProps)
                gf->postgre_search_path = gf->LocalProps.child(LoginUser.c_str()).text().get();
            control.SetSqlText(SearchPathStatement(gf->postgre_search_path));
            control.execsql();
        }
        ReadAppXML();
        const pugi::xml_node root = gf->AppXML.document_element();
        if (Connection->DbType == "ms sql")
            if (const pugi::xml_attribute unicode = root.attribute("unicode"))
                gf->MsSql_Unicode_Char = LowerCase(unicode.value()) == "yes" ? "N" : "";
        const pugi::xml_node props = root.child("props");
        if (!props) return;

        const pugi::xml_node readonly = props.child("readonlyprops");
        gf->ReadOnly_FontColor = AttributeOr(readonly, "readonly_fontcolor", "clBlack");
        gf->ReadOnly_BgColor = AttributeOr(readonly, "readonly_bgcolor", "clWindow");
        gf->ShowChangePwd = Text(props, "showchngpwd") != "F";

        const pugi::xml_node envvar = ChildOrNew(props, "envvar");
        for (const char* name : {"siteno", "currency", "millions", "postauto"}) ChildOrNew(envvar, name);
        const std::string siteno = Text(envvar, "siteno");
        Connection->SiteNo = siteno.empty() ? 1 : StrToInt(siteno);
        gf->_MainCurr = Text(envvar, "currency");
        gf->_Millions = Text(envvar, "millions");
        gf->Millions = LowerCase(gf->_Millions) == "t";
        gf->PostAutoGen = LowerCase(Text(envvar, "postauto")) == "t";

        gf->ShortDateFormat.DecimalSeparator = '.';
        SetFinancialYearDate(ChildOrNew(envvar, "finyrst").text().get(), gf->finyrst, "fs : ");
        SetFinancialYearDate(ChildOrNew(envvar, "finyred").text().get(), gf->finyred, "fe : ");
        gf->SiteNo = Connection->SiteNo;
        gf->SetConnectVariables();

        const auto number = [&](const char* name) {
            const std::string value = Text(envvar, name);
            return value.empty() ? 0.0 : StrToFloat(value, gf->FormatSettings);
        };
        gf->OraErrFrom = number("oraerrfrom");
        gf->OraErrTo = number("oraerrto");
        if (Text(envvar, "cursep") == ".") gf->CurrencySeparator = ".";
        gf->KvpGetLocaleInfo();

        if (const pugi::xml_node pwd = props.child("pwdsetting")) {
            const std::pair<const char*, int*> counts[] = {
                {"maxlogintry", &gf->pwdmaxlogintry}, {"pwdexpdays", &gf->pwdexpdays},
                {"pwdalertdays", &gf->pwdalterdays},  {"pwdminchars", &gf->pwdminchars},
                {"pwdprevnos", &gf->pwdprevnos}};
            for (const auto& [name, field] : counts)
                if (const std::string value = Text(pwd, name); !value.empty()) *field = StrToInt(value);
            if (LowerCase(Text(pwd, "ispwdalphanum")) == "t") gf->pwdalphanum = true;
            if (LowerCase(Text(pwd, "pwdaes")) == "t") gf->pwd_AES = true;
        }
        gf->GlobalSerialNo = 1;

        control.CDSName = "DBManager_SetDefaults_KVCONSTRAINTS";
        control.SetSqlText("SELECT Constraint_Name FROM KVCONSTRAINTS where 1=2");
        try {
            control.open();
            gf->KvConstraintExist = true;
        } catch (const Exception& e) {
            gf->KvConstraintExist = false;
            LogError("\\uDBManager\\SetDefaults - " + e.Message());
        }
        control.close();

        if (gf->KvpLocalDB) {
            LoadKvConfigs();
            WriteServiceRequest();
        }
    } catch (const Exception& e) {
        Trace("Error in SetDefaults " + e.Message());
        if (!dynamic_cast<const ELoggedError*>(&e)) LogError("\\uDBManager\\SetDefaults - " + e.Message());
        if (gf->KvpLocalDB) throw Exception(e.Message());
    }
    Trace("SetDefaults ends ");
}

// The application definition into AppXML; a failure keeps the document it held before.
void TDBManager::ReadAppXML() {
    try {
        TStringStream stm;
        ReadMemo("props", "kvprops", gf->SQLLower + "(name)=" + QuotedStr("app"), stm);
        const std::string text = Trim(stm.DataString());
        pugi::xml_document document;
        const pugi::xml_parse_result parsed = document.load_string(text.empty() ? "<root/>" : text.c_str());
        if (!parsed || !document.document_element())
            throw Exception("The application definition is not an XML document: " + std::string(parsed.description()));
        gf->LoadAppProps(document);
    } catch (const Exception& e) {
        Trace("Error in fetching props from kvprops table. " + e.Message());
        LogError("\\uDBManager\\SetDefaults - " + e.Message());
        if (!gf->AppXML.document_element()) throw ELoggedError(e.Message());
    }
    Trace("Laoded xmldata");
}

// A date written day/month/year in fixed places; when that is no date, month/day/year.
void TDBManager::SetFinancialYearDate(const std::string& value, TDateTime& field, const std::string& label) {
    if (value.empty()) {
        field = ServerDateTime;
        return;
    }
    Trace(label + value);
    Trace("ft : " + gf->ShortDateFormat.ShortDateFormat);
    const int first = StrToInt(Copy(value, 1, 2));
    const int second = StrToInt(Copy(value, 4, 2));
    const int year = StrToInt(Copy(value, 7, 4));
    const auto attempt = [&](int month, int day) {
        TDateTime built = 0, read = 0;
        if (!TryEncodeDate(year, month, day, built)) return false;
        if (!TryStrToDate(DateToStr(built, gf->ShortDateFormat), read, gf->FormatSettings)) return false;
        field = read;
        return true;
    };
    if (!attempt(second, first)) attempt(first, second);
}

// The request a local data-store session hands its service. The session password is left
// out: the file stays on the machine in the clear, and the service checks the session.
void TDBManager::WriteServiceRequest() {
    pugi::xml_document request;
    pugi::xml_node transaction = request.append_child("Transaction");
    transaction.append_attribute("username") = gf->username.c_str();
    transaction.append_attribute("kvpapp") = Connection->ProjectName.c_str();
    const std::string session = gf->d_sessionid.empty() ? gf->NowString() : gf->d_sessionid;
    transaction.append_attribute("sessionid") = session.c_str();
    transaction.append_attribute("lds") = "t";
    transaction.append_attribute("validate") = "t";
    transaction.append_attribute("trace") = "false";
    if (const pugi::xml_node local = gf->KvProps->document_element()) transaction.append_copy(local);
    const std::string path = gf->LDSLocalPath + "ServiceRequest" + ".LDS";
    if (!request.save_file(path.c_str(), "  ", pugi::format_default, pugi::encoding_utf8))
        throw EInOutError(EIO, "Cannot write the file " + path);
}

}  // namespace kv
