// Approval mails: after a step, the users who must act next (or, once the record is
// approved or rejected, its creators and the users they delegated to) get a mail with the
// record's status sentence, the workflow's mail text and one button per action they may
// take; each button links to the workflow's web address with the action's data encoded.
//
//   maillist ──LoadRecipientMails──▶ muserlist (user=address)
//   mail text + GetStatus (HTML-escaped) ──▶ <param task="email"><cc/><bcc/><subject/><attach/><edattach/>
//                                             <body><IO/>…</body>[<msoutlook/>]<mailto/></param>
//   per recipient ──PrepareHTMLDocument──▶ mstlist / menlist (frame and buttons) ──sender.SendMail──▶
//   outcome ──SaveWorkFlowMailStatus──▶ KvWorkflowMail (Status 0, or 1 with "Error : " + message)
//
// The link's data is cut into six-bit symbols of an alphabet that the program serving the
// links shares: the application variable "wf_linkalphabet" when the project sets one.
#include "engine/uWorkFlowRuntime.h"
#include "engine/uWorkflowMailSender.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "session/uDBManager.h"
#include "session/uDoDebug.h"
#include "structstore/uKvProvider.h"

namespace kv {

namespace {

// The position of a character here is the six-bit value it stands for, so "A" is 0, "a" is 26 and
// "_" is 63. Changing the order changes every link that is built from it.
const char* const kDefaultLinkAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Returns the project's own alphabet if one is set, else the default. A value that is set but
// unusable raises an error instead of falling back, because links built with an alphabet the
// reading program does not share could not be decoded.
std::string LinkAlphabet(const TGeneralFunctions& gf) {
    if (!gf.AppVars || gf.AppVars->IndexOfName("wf_linkalphabet") < 0) return kDefaultLinkAlphabet;
    const std::string symbols = gf.AppVars->Values("wf_linkalphabet");
    // EncodeLinkText indexes this text with values from 0 to 63, so fewer than 64 characters would
    // be read past the end, and a repeated character would make two values look the same in a
    // link.
    bool distinct = symbols.size() == 64;
    for (std::size_t i = 0; distinct && i < symbols.size(); ++i)
        distinct = symbols.find(symbols[i], i + 1) == std::string::npos;
    if (!distinct) throw Exception("The application variable wf_linkalphabet must hold 64 different characters");
    return symbols;
}

// The opening part of each mail. It leaves body and html open; the tags that close them are added
// to menlist in PrepareHTMLDocument, so the two lists must be changed together.
const char* const kFrameHead[] = {
    "<html>",
    "<head>",
    "<style>",
    "#a { display : none;width:0; height:0; overflow:hidden; float:none; visibility:hidden; border:none }",
    "</style>",
    "<div id='a' style=\"display: none;\">",
    "</div>",
    "</head>",
    "<body>"};

// The look of one action's button. The caption ends with the closing tag of the link that
// PrepareHTMLDocument opens just before it.
struct TButton {
    const char* action;
    const char* color;
    const char* caption;
};

const TButton kButtons[] = {
    {"approve", "#339933", "<span >Approve</span></a>"},
    {"reject", "#e74c3c",
     "<span style=\"color: #FFFFFF\" font-size: 15px;font-weight: normal;font-family: -webkit-body;>Reject</span></a>"},
    {"review", "#00558E",
     "<span style=\"color: #FFFFFF\" font-size: 15px;font-weight: normal;font-family: -webkit-body;>Review</span></a>"},
    {"return", "#616161",
     "<span style=\"color: #FFFFFF\" font-size: 15px;font-weight: normal;font-family: -webkit-body;>Return</span></a>"}};

// The comparison is exact and the table is in lower case, so the caller lowers the action first.
// An action without an entry gives null, and PrepareHTMLDocument then leaves it without a button.
const TButton* ButtonOf(const std::string& action) {
    for (const TButton& button : kButtons)
        if (action == button.action) return &button;
    return nullptr;
}

void AddText(pugi::xml_node parent, const char* name, const std::string& value) {
    parent.append_child(name).text().set(value.c_str());
}

}  // namespace

// Sends one mail per entry of maillist and records the outcome in a single row. The request is
// built once and reused; between recipients only the mailto text and the two HTML lists change. An
// empty maillist ends the method before a sender is created or a status row is written.
void TWorkflowRuntime::SendMailWorkflow() {
    TGeneralFunctions& gf = *Kvpro.dbm->gf;
    TDoDebug& debug = gf.DoDebug();
    const std::string finalStatus = LowerCase(AppStatus);
    if (finalStatus == "rejected" || finalStatus == "approved") {
        AddCreatorsToMailList();
        WActList.Clear();  // a final mail offers no actions
    }
    if (maillist.Count() == 0) return;
    debug.Msg("SendMailWorkflow starts ");
    LoadRecipientMails();
    if (!CreateMailSender) throw Exception("No mail sender is available to the approval workflow");
    std::unique_ptr<TWorkflowMailSender> sender = CreateMailSender();
    sender->Kvpro = &Kvpro;
    sender->Parser = Parser;
    sender->fromworkflow = true;
    mstlist.Clear();
    menlist.Clear();
    // The sender gets the addresses of the two lists, not their contents, so what
    // PrepareHTMLDocument puts in them for each recipient is what the sender finds at the next
    // SendMail.
    sender->mlstlst = &mstlist;
    sender->mlenlst = &menlist;
    sender->OnPrintPDF = OnPrintPDF;
    sender->OnPrintDocForm = OnPrintDocForm;
    sender->OnPrintPDFaws = OnPrintPDFaws;
    sender->FormatNumber = FormatNumber;
    sender->RecId = Wrecordid;

    pugi::xml_document request;
    pugi::xml_node param = request.append_child("param");
    param.append_attribute("task") = "email";
    AddText(param, "cc", mailcc);
    AddText(param, "bcc", mailbcc);
    AddText(param, "subject", Mmailsub);
    AddText(param, "attach", mattach);
    AddText(param, "edattach", mattach);
    pugi::xml_node body = param.append_child("body");
    mcontlist.SetText(getmailcont);
    // The sentence carries the approvers' remarks; the configured mail text around it is HTML.
    const std::string status = gf.FormatXmlString(GetStatus(Wtransid, Wrecordid));
    // The mail text either says where the status sentence belongs, by the marker in upper or lower
    // case, or gets the sentence as its first line followed by an empty one.
    if (Pos(":kvp_workflowstatus", LowerCase(mcontlist.Text())) > 0) {
        SetStatusInMailContent(status);
    } else {
        mcontlist.Insert(0, status);
        mcontlist.Insert(1, "");
    }
    for (const std::string& line : mcontlist.Items()) AddText(body, "IO", line);
    const std::string outlook = LowerCase(chkmsoutlook);
    // Any value other than "t" or "f" leaves the element out altogether, which keeps "not set"
    // apart from false.
    if (outlook == "t" || outlook == "f") param.append_child("msoutlook").text().set(outlook == "t");

    debug.Msg("Calling SetMailVars");
    SetMailVars();
    debug.Msg("SetMailVars completed");
    std::string error;
    // The first failure ends the loop: recipients before it have had their mail, those after it
    // get none. PrepareHTMLDocument runs inside the block too, so a link that cannot be encoded is
    // also recorded as a mail error.
    try {
        debug.Msg("Calling SendMail");
        sender->StructType = "tstruct";
        sender->StructName = Wtransid;
        pugi::xml_node mailto;
        for (const std::string& user : maillist.Items()) {
            PrepareHTMLDocument(Wrecordid, user);
            if (!mailto) mailto = param.append_child("mailto");
            mailto.text().set(muserlist.Values(LowerCase(user)).c_str());
            sender->SendMail(param);
        }
        debug.Msg("Mail sent");
    } catch (const std::exception& e) {
        error = std::string("Error : ") + e.what();
    }
    sender.reset();
    // The outcome is stored before the error is raised again, because the exception leaves the
    // method and nothing after it would run.
    SaveWorkFlowMailStatus(Wtransid, Wrecordid, gf.username, error);
    if (!error.empty()) throw Exception(error);
}

// Keeps one row per transaction and record: the condition given to AddOrEdit finds an earlier
// outcome, which the new one replaces. A message that is empty or only blanks counts as success.
void TWorkflowRuntime::SaveWorkFlowMailStatus(const std::string& sTransid, const std::string& sRecid,
                                              const std::string& usrname, const std::string& MailEMsg) {
    const TGeneralFunctions& gf = *Kvpro.dbm->gf;
    std::string recid;
    // The id goes into the condition below as plain SQL text without quotes, so anything that does
    // not convert to a number is refused before the statement is built.
    if (!gf.TrySqlNumber(sRecid, recid)) throw EConvertError("'" + sRecid + "' is not a valid record id");
    wmxds->close();
    wmxds->ClearEdit();
    wmxds->Submit("SName", sTransid, "c");
    wmxds->Submit("Recordid", sRecid, "n");
    wmxds->Submit("UpdUserName", usrname, "c");
    wmxds->Submit("App_dateTime", DateTimeToStr(Kvpro.dbm->GetServerDateTime(), gf.FormatSettings), "d");
    wmxds->Submit("App_level", Parser->GetVarValue("WF_AppLevel"), "n");
    wmxds->Submit("Status", Trim(MailEMsg).empty() ? "0" : "1", "n");
    // The error may quote a decrypted text (a mail server's password, say).
    wmxds->Submit("ErrMsg", Kvpro.dbm->gf->DoDebug().Masked(MailEMsg), "c");
    wmxds->AddOrEdit("KvWorkflowMail", "sname = " + Literal(sTransid) + " and recordid=" + recid);
    wmxds->close();
}

// Binds each user name as a parameter of its own: two recipients give the list ":u0,:u1" with u0
// and u1 holding the names. The caller must make sure maillist is not empty, or the condition
// would be an empty "in ( )".
void TWorkflowRuntime::LoadRecipientMails() {
    TParams names;
    std::string list;
    for (const std::string& user : maillist.Items()) {
        const std::string param = "u" + IntToStr(static_cast<std::int64_t>(names.size()));
        names.push_back({param, user, "c"});
        list += (list.empty() ? ":" : ",:") + param;
    }
    OpenQuery(*Work1, "WorkFlowRuntime_LoadRecipientMails_nolds",
              "select email,username from kvusers where username in ( " + list + " )", names);
    for (Work1->first(); !Work1->eof(); Work1->next())
        muserlist.Add(ColumnPair(*Work1, "username", "=", "email"));
    Work1->close();
}

// Rebuilds both HTML lists for one recipient. The user name is part of the link's data, so the
// buttons differ between recipients and the lists cannot be shared. With WActList empty, as for a
// final mail, the table has no buttons.
void TWorkflowRuntime::PrepareHTMLDocument(const std::string& recid, const std::string& user) {
    TGeneralFunctions& gf = *Kvpro.dbm->gf;
    gf.DoDebug().Msg("Prepaing HTML Document");
    // Takes at most two characters from the sixth on, so a text like "Level12" gives "12".
    const std::string level = Trim(Copy(WLevel, 6, 2));
    mstlist.Clear();
    menlist.Clear();
    for (const char* line : kFrameHead) mstlist.Add(line);
    menlist.Add("<br/>");
    menlist.Add("</body>");
    menlist.Add("<table cellspacing=\"0\" cellpadding=\"0\">");
    menlist.Add("<tr>");
    if (gf.schemaname.empty()) gf.schemaname = applname;
    for (const std::string& word : WActList.Items()) {
        const std::string action = LowerCase(word);
        const TButton* button = ButtonOf(action);
        if (!button) continue;
        std::string encoded;
        // The reader finds these values by their position between the commas, so their order and
        // number are part of the link's format. The action is the lower-case form.
        EncodeLinkText(gf.connectionname + "," + Wtransid + "," + recid + "," + Wwkid + "," + IntToStr(Wapplevel) + "," +
                           level + "," + action + "," + chkauth + "," + user,
                       encoded);
        geturl = fromurl + "?enc=" + encoded;
        menlist.Add(std::string("<td align=\"center\" width=\"100\" height=\"28\" bgcolor=\"") + button->color +
                    "\" style=\"-webkit-border-radius: 5px; -moz-border-radius: 5px; border-radius: 5px; color: "
                    "#ffffff; display: block;\">");
        menlist.Add("<a href=\"" + geturl +
                    "\" style=\"font-size:16px;text-decoration: none;width:100%; display:inline-block; color: "
                    "#FFFFFF;padding: 3px;\">");
        menlist.Add(button->caption);
        // A narrow cell separates this button from the next one; the return button gets none after
        // it.
        if (action != "return") {
            menlist.Add("<td  width=\"10\" height=\"28\">");
            menlist.Add("</td>");
        }
    }
    menlist.Add("</tr>");
    menlist.Add("</table>");
    menlist.Add("</html>");
    gf.DoDebug().Msg("Html for button " + menlist.Text());
}

// Packs eight-bit characters into six-bit symbols, without padding at the end. For "Hi" (72, 105)
// the first symbol is 72 >> 2 = 18, "S"; 105 then gives 105 >> 4 = 6, "G", and leaves 9 in four
// bits; the last symbol is 9 << 2 = 36, "k". With the default alphabet the result is "SGk".
void TWorkflowRuntime::EncodeLinkText(const std::string& text, std::string& encoded) const {
    const std::string symbols = LinkAlphabet(*Kvpro.dbm->gf);
    encoded.clear();
    unsigned acc = 0;
    int bits = 0;
    for (const char32_t code : Utf8ToCodePoints(text)) {
        // The link's reader takes every character as one 8-bit unit; a wider one has no form.
        if (code > 255)
            throw Exception("The approval link cannot carry the character \"" + CodePointsToUtf8(std::u32string(1, code)) +
                            "\" (code " + IntToStr(code) + "): a link holds characters up to code 255 only");
        acc = acc * 256 + code;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            encoded += symbols[acc >> bits];
            // Drops the bits already written. At most four remain between characters, so acc stays
            // below 4096 after the next one is added and cannot overflow, however long the text
            // is.
            acc &= (1u << bits) - 1;
        }
    }
    if (bits > 0) encoded += symbols[acc << (6 - bits)];
}

void TWorkflowRuntime::SetMailVars() {
    TGeneralFunctions& gf = *Kvpro.dbm->gf;
    // Project mail properties replace all four session values at once; a child that is missing
    // from them sets its value to empty. Without such properties the session keeps what it had.
    if (gf.mailprops) {
        gf.MailHost = gf.mailprops.child_value("host");
        gf.MailPort = gf.mailprops.child_value("port");
        gf.MailUserId = gf.mailprops.child_value("userid");
        gf.MailPassword = gf.mailprops.child_value("password");
    }
    gf.DoDebug().Msg("Reading mail parameters");
    const std::string user = FUsername.empty() ? gf.username : FUsername;
    OpenQuery(*Work1, "WorkFlowRuntime_SetMailVars_" + user, "select email from kvusers where username = :u",
              TParams{{"u", user, "c"}});
    // The mail is sent in the name of the acting user. If that user has no row, MailFrom keeps its
    // earlier value.
    if (!Work1->isempty()) gf.MailFrom = Work1->fieldbyname("email")->value;
    Work1->close();
    gf.DoDebug().Msg("Mail from " + gf.MailFrom);
}

// Replaces the first marker only. The caller must have found one, since Pos gives 0 otherwise and
// p - 1 would be no valid position. Pos counts from 1: in "Hi :kvp_workflowstatus" p is 4, and the
// 19 characters from index 3 are replaced.
void TWorkflowRuntime::SetStatusInMailContent(const std::string& status) {
    std::string text = mcontlist.Text();
    const int p = Pos(":kvp_workflowstatus", LowerCase(text));
    text.replace(p - 1, 19, status);
    mcontlist.SetText(text);
}

// Adds the creators, then the users named by the delegation of the list's first entry. The IndexOf
// test keeps a delegate who is already listed from getting the mail twice.
void TWorkflowRuntime::AddCreatorsToMailList() {
    GetCreatedUsers(Wtransid, Wrecordid, maillist);
    if (maillist.Count() == 0) return;
    DelegatedUsers = getdelegationusers(maillist[0], "FromUser");
    for (const std::string& user : ListItems(DelegatedUsers))
        if (maillist.IndexOf(user) < 0) maillist.Add(user);
}

}  // namespace kv
