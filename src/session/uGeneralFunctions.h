// src/session/uGeneralFunctions.h
//
// The settings object of one session, `TGeneralFunctions`: who the user is, which
// project and database kind the session is connected to, the SQL dialect pieces of
// that kind, folders, locale separators, the application and user variables, the
// property documents, run flags and the session's logger, plus the utility
// operations every engine object reaches through its database manager (`dbm.gf`).
//
//   connect step ──writes──▶ dialect, dbase, schemaname, SesCount, exepath
//   defaults     ──writes──▶ AppXML (LoadAppProps), SiteNo, financial year, password policy
//   runner       ──writes──▶ flags, StartPath, KvProps/LocalProps, AppVars/UserVars
//   every engine object ──reads──▶ everything
//
// One object per session and so per thread: nothing here is locked. Import workers
// share only the main session's local-properties node, which they read.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "platform/rtl/DateTime.h"
#include "platform/db/Connection.h"
#include "platform/net/Redis.h"
#include "platform/os/DriveMapping.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/ui/Colors.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Font.h"
#include "platform/ui/Graphic.h"
#include "platform/rtl/Stream.h"
#include "platform/rtl/StringList.h"
#include "session/uDoDebug.h"

namespace kv {

class TXDS;

enum class TPickListMode { plmStartwith, plmAnywhere, plmEndsWith, plmNone };
enum class TImpProcessMode { pmProcessWithError, pmOnlyValidData, pmStopOnError };
enum class TSend { NewTran, DelTran, CancelTran };

struct TFieldData {
    std::string Value, OldValue, datatype, table;
    std::int64_t id = 0, oldid = 0;
};
using pFieldData = TFieldData*;

struct TColData {
    std::string columnname, datatype, alignment, ColumnHeading, colour, fontname, fontcolor, click, dblclick,
        beforefill, font, color, langcaption;
    int displayexprn = 0, width = 0, columnno = 0, exprid = 0, decimals = 0, QIndex = 0, VIndex = 0, fontsize = 0,
        groupno = 0, HlinkColNo = 0, pvcolno = 0;
    bool RunningTotal = false, ComputePost = false, ZeroOff = false, SetFactor = false, norepeat = false,
         hidden = false, displaytotal = false, applycomma = false, fontbold = false, fontstrike = false,
         fontunderline = false, fontitalic = false, colseperator = false;
    std::string QuerySQLName, Expr, DisplayExpr, tablename, searchname, groupheading, actname;
    pugi::xml_node cellFont, hlinknode;
};
using pColData = TColData*;

struct TAutoGenRec {
    std::string Transid, FieldName, Prefix, Schema, TableName, RType, Expression, SQLString, MemNo, ParentTransid,
        ParentFldName, Value, PrefixField;
    std::int64_t RecordId = 0;
    int Rowno = 0;
    TStringList ParentList;
    bool Active = false, RecordidUpdated = false;
};
using pAutoGenRec = TAutoGenRec*;

struct TEventRec {
    std::string Event, Element, Action;
};

struct TTransRec {
    std::uint16_t Lang = 0, CharSet = 0;
};
using TTransRecArray = std::vector<TTransRec>;

// ---- Text literals per database kind (uGeneralFunctions_literals.cpp)
// TGeneralFunctions::SqlTextLiteral with the MS SQL Unicode prefix given.
std::string SqlTextLiteral(const std::string& dbtype, const std::string& unicodePrefix, const std::string& S);
// `S` and every other form it takes in a statement this system writes (the inside of
// each kind's literal, which a longer text's literal holds too) or in a server's
// message quoting one (the MySQL client's escapes in either string mode).
std::vector<std::string> SqlTextForms(const std::string& S);

class TGeneralFunctions {
public:
    // A copy of the machine's format settings becomes the session's (`ShortDateFormat`
    // and `FormatSettings`); the second form takes them from the caller.
    TGeneralFunctions();
    explicit TGeneralFunctions(const TFormatSettings& machine);
    ~TGeneralFunctions();
    TGeneralFunctions(const TGeneralFunctions&) = delete;
    TGeneralFunctions& operator=(const TGeneralFunctions&) = delete;

    // The session's logger; replacing it makes this object the owner of the new one.
    TDoDebug& DoDebug() { return *fDoDebug; }
    void SetDoDebug(std::unique_ptr<TDoDebug> logger) { fDoDebug = std::move(logger); }

    // ---- Session, logger and run flags
    bool IsService = false;
    bool FillAllFields = false;
    bool ServiceReconnected = false;
    bool ReConnectDB = true;
    std::string execActName;
    bool IcompChanged = false;
    bool IsKestoPost = false;
    int dbtimetaken = 0, sqltimetaken = 0, dbconnectiontime = 0;
    std::string Kvp_logstr;
    std::string ErrorInActionExecution;
    std::string sql_query;
    bool trace_servicesql = false;
    bool Kvp_Velmarlog = false, chkdebug = false;
    bool RaiseErrOnDBReconnect = false;
    bool IsUtil = false;
    bool TraceAppLoad = false, AppTerminate = false;
    bool Db_Conn_Lost = false;

    // ---- User and login
    int usercategoryid = 0, userid = 0;
    std::string companyname, username, usergroup, userroles, inuserroles, team, usercategory, userdepartment;
    std::string usergroupno, pageaccess;
    std::string UserType;
    int LoginLevel = 0, UserLevel = 0;
    std::string Applanguage;
    std::string SessionId, d_sessionid;
    std::string lastlogintime;
    bool ShowChangePwd = false;
    int pwdmaxlogintry = 0, pwdexpdays = 0, pwdalterdays = 0, pwdminchars = 0, pwdprevnos = 0, pwdexpdayswithin = 0;
    bool pwdalphanum = false, pwd_AES = false;
    std::string WinUserName, LoginSysIP, ClientIP;
    bool RemoteLogin = false, KioskLogin = false;

    // ---- Project, connection, database kind and record ids
    std::string schemaname;
    std::string dbmflag;
    std::string remotedbType;
    int SiteNo = 0;
    int SesCount = 0;
    int remoteConnectNo = 0;
    bool NewGen = false;
    double GlobalSerialNo = 0;
    double LastConnectNo = 0;
    std::string dbase;
    std::string connectionname, projectname;
    double OraErrFrom = 0, OraErrTo = 0;
    bool KvConstraintExist = false;
    std::string exepath;
    int defaultdbtimeout = 30;
    int Kvp_Timeout = 0;
    std::string MsSql_Unicode_Char;
    bool lowercase_tablenames = false;
    int MaxSiteNo = 999, MaxRecid = 0, LenMaxSiteNo = 0;
    double MaxConnectNo = 9999, MaxLastNo = 999999999;
    int nownum = 0;
    std::string lastnowstring;
    bool ConnectRestDll = false;
    bool ConfigTblFound = false;
    std::string postgre_search_path;
    std::string clouddb;
    std::string URL, wsdl, kvpservice, kvpport;
    std::string structURL, dataURL, structGetFrom, structSetTo;
    std::string Kvp_ServiceCallType;
    int iHTTPReceiveTimeoutInMs = 0;

    // ---- SQL dialect (written by the connect step)
    std::string SQLLower, DbDateString, forupdate, SqlNull, nullcds, dbdateformat, currencytable;
    std::string datemode = "8909mode";
    std::string defstrtrns = "kvrol,kvusr,kvroles,kvusers,PageIvkvusers";

    // ---- Folders, files and drive mapping
    bool IsConnectMap = false;
    std::string Kvp_MapDriveLetter, sMapUserName, sMapPassword;
    std::string ombrinpath;
    std::string StartPath;
    std::string VelmarPath;
    std::string PktFolder;
    std::string FrPrintPath;
    std::string DomainName;

    // ---- Locale, numbers and dates
    std::string numbers = "0123456789";
    int DayLen = 0, MonLen = 0, YearLen = 0;
    bool Millions = false;
    double BaseCurrencyId = 0;
    std::string _MainCurr, _SubCurr, _Millions, currencyname;
    int _CurrDecimal = 0;
    TDateTime finyrst = 0, finyred = 0, afinyrst = 0, afinyred = 0;
    bool SysCrossDate = false;
    TDateTime AppVarsLoadDateTime = 0;
    TFormatSettings ShortDateFormat;
    std::string CurrencySeparator;
    std::string currlang;
    std::string LocDecimalSeparator = ".", LocThousandSeparator = ",";
    std::string DummyDate;
    bool multilingual = false;

    // ---- Application, variables and numbering
    std::string AppVarComments;
    std::string fileverno, appverno, exeverno, verno;
    std::string AppTitle, AppName;
    std::unique_ptr<TStringList> AppVars, UserVars;  // created by the runner
    std::string AppVarTypes;
    int AutoMemNo = 0;
    std::unique_ptr<std::vector<std::unique_ptr<TAutoGenRec>>> AutoGenData;
    bool PostAutoGen = false;
    TStringList SQLValuePair;
    std::unique_ptr<TStringList> srlKeyWords;            // built on first use
    bool UsedQuotedStr = false, MutexFlag = false;
    bool updatepid = false;
    std::unique_ptr<TStringList> GlobalVarsInSqlParams;  // built on first use
    int dtopint = 0;

    // ---- Property documents
    // GlobalProps and mailprops point into AppXML: they are set only together with it,
    // by LoadAppProps, so that neither outlives the document it points into.
    pugi::xml_node GlobalProps, LocalProps, mailprops;
    pugi::xml_document AppXML;
    // The local properties of "kvprops.xml". Import workers point at the main
    // session's document instead of reading their own (see LocalProps).
    std::shared_ptr<pugi::xml_document> KvProps = std::make_shared<pugi::xml_document>();
    std::string kvcloudid, kvurl;

    // ---- Local data-store configuration (loaded by the database manager)
    db::Result LDS_Config_CDS;  // rows of "kvpstructconfig" that the local data store keeps
    bool kvpublish = false, PublishKvprops = false;

    // ---- Mail
    std::string MailHost, MailPort, MailUserId, MailPassword, MailFrom;

    // ---- Screen look and user-interface state (kept as data; there is no screen)
    int Zoomvalue = 0;
    std::string ReadOnly_FontColor, ReadOnly_BgColor;
    std::string AppFontCharSet, AppFontName;
    int AppFontSize = 0;
    TStringList Registered, BtnActions;
    std::string HeadColor, GridHeadColor, HeadFont, GridHeadFont, ContainerColor, GridOddRowColor, GridEvenRowColor,
        defbackcolor;
    bool AcsBuild = false, AcsManage = false, AcsTools = false, AcsWorkFlow = false, AcsSend = false,
         AcsImportStruct = false, AcsLanguage = false, AcsExportStruct = false, AcsVelmarManager = true,
         AcsAppParams = false, AcsAppManager = false;
    bool biDirectional = false;
    TPickListMode PickListMode = TPickListMode::plmAnywhere;
    TPickListMode FormLevelPickListMode = TPickListMode::plmAnywhere;
    TPickListMode CompLevelPickListMode = TPickListMode::plmAnywhere;
    bool kvpdataexchange = false, FromAdr = false;
    std::string proj_usergroup_cond;
    int menu_pnl_width = 0;
    // Created by Applyskin.
    std::unique_ptr<ui::Font> AppTitleFont, Toplinkfont, Titlefont, ToolbarFont, Textfont, RibbonFont, Gridfont;
    std::string Skinname, Background, ForeColor, GridHead, Fonttype, Bordercolor, Toolbarcolor, TBStartcolor,
        TBEndColor, PaginationPanelColor, ButCaps, GridColorfromGUI, GFontProps;
    bool DFont = false;
    bool Kvhelp = false;

    // ---- Transactions, posting and pages
    int totalmsg = 0, readmsg = 0;
    bool TcompChanged = false;
    int pagination_pageno = 0, pagination_pagesize = 0, pagination_totalrows = 0;
    std::string selectTable, listvieworderby;
    bool RunMode = false;
    bool NewTrans = false, CopyTrans = false;
    std::string dbrep, crrep;
    bool IViewSQLPagination = false, DisplayTotRows = true, GetTotalRowsForWeb = false, PerfIview = false,
         MobileWSFlag = false;
    std::string RecordLockedBy;
    bool Kvp_LockOnRead = false;
    bool FastDataFlag = false;
    bool SaveAllImagesInDB = false;
    int TransCheckCount = 0;
    bool GenMapTrans = false, ForRepostGenMaps = false, breakonerror = false;
    bool bIsBelow9x = false, CallGetOutputFormat = false;

    // ---- Thin client and local data store
    bool KvpLocalDB = false;
    TStringList localDataSetNames, LocalDataSetNamesWithDTime, LDSAutoGenList, LDSUniqueStructFieldList,
        LDSTstructDataList;
    std::string LDSLocalPath, LDSDownloadPath, LDSUploadPath, LDSHoldPath, LDSArchivePath, LDSConfigPath,
        RemoteProject, ATSPingPath, ATSUploadPath, ATSDownloadPath, ATSRequestFilePath, LocalDataSet,
        LocalDataSetDTime, LDSAutoGen, LDSUniqueStructFields, LDSTstructData, pwd;
    TStringList LDSKeys;
    bool EnableNoLds = false, IsLDSDirectSave = false, IsPOSCSVExport = true, IsGetStruct = false,
         bShow_OFFLINE_Msg = false, bStartATSWithVelmarThinClient = false;
    bool bIsKvFast = false;
    int nATSInterval = 0;
    bool bDoATSPingCheck = true, bSilentATSStart = false, bIsPOSscreenActive = false, bEnablePOSLog = false;

    // ---- Redis
    std::string redis_errmsg;

    // ==== Utility operations. Each group below is implemented in uGeneralFunctions_<topic>.cpp.

    // ---- Settings that replace built-in secrets (uGeneralFunctions_props.cpp). Both are
    // child elements of the local properties; their values never reach a log.
    // The database password used when no stored one applies; "jqz" when not set.
    std::string DefaultDbPassword() const;
    // The key text of EncryptStr/DecryptStr; raises when the setting is missing.
    std::string CipherKeyText() const;

    // ---- Local properties, XML children, ini files (uGeneralFunctions_props.cpp)
    void SetRegistry(const std::string& RegistryString, const std::string& KeyValue);
    std::string GetRegistry(const std::string& RegistryString) const;
    std::string GetGlobalProperty(const std::string& propname) const;
    // A copy of `app` becomes AppXML; GlobalProps becomes its document element's first
    // child element and mailprops that element's "mail", each empty when missing.
    void LoadAppProps(const pugi::xml_document& app);
    void IWrite(const std::string& ININame, const std::string& Context, const std::string& RegistryString,
                const std::string& KeyValue);
    std::string IRead(const std::string& ININame, const std::string& Context, const std::string& RegistryString);
    pugi::xml_node FindNode(pugi::xml_node n, const std::string& name) const;
    pugi::xml_node SeekNode(pugi::xml_node N, const std::string& Name, const std::string& Attr,
                            const std::string& Value) const;
    pugi::xml_node SeekNode(pugi::xml_node N, const std::string& Name, const std::string& Value) const;
    pugi::xml_node writenode(pugi::xml_node pnode, const std::string& name, const std::string& value);
    // The folders of the "root" children of the local properties' element `element`, where
    // files that callers name may be taken from; the start path (else the current folder)
    // when it lists none.
    std::vector<std::string> LocalRoots(const std::string& element) const;

    // ---- Fonts as text and skins (uGeneralFunctions_fonts.cpp). A font text is
    // "name,size,style,colour" with the style as four "t"/"f" for bold, italic,
    // underline and strikeout.
    void SaveFont(const ui::Font& f, pugi::xml_node n) const;
    // Writes only the fields that differ from `pf` (",10,," for a size change).
    void SaveFont(const ui::Font& f, const ui::Font& pf, pugi::xml_node n) const;
    // A non-empty `lf` applies the application's font name and character set on top.
    void LoadFont(ui::Font& f, const std::string& fontstr, const std::string& lf) const;
    void LoadFont(ui::Font& tf, const ui::Font& sf) const;
    std::unique_ptr<ui::Font> GetFontProp(pugi::xml_node xnode) const;
    // A skin's font text: "name,size,|Bold|Italic...,colour".
    void StringToFont(const std::string& sFont, ui::Font& Font) const;
    // Creates the seven screen fonts and reads the skin file `color` (name=value lines).
    void Applyskin(const std::string& color);

    // ---- Screen operations, layout and colours (uGeneralFunctions_screen.cpp,
    // uGeneralFunctions_layout.cpp). Controls are plain records: nothing is drawn, and
    // a popup menu only receives the screen point it would appear at.
    // Writes the full font text into the attribute `Att` of `n`.
    void SaveFont(const ui::Font& f, pugi::xml_node n, const std::string& Att) const;
    // Under the button: 2 pixels right of its left edge, 3 below its bottom edge.
    void ShowPopupMenu(const ui::Control& Btn, ui::PopupMenu& PopMenu) const;
    void ShowPopupMenuB(const ui::Control& Btn, ui::PopupMenu& PopMenu) const;
    // Above the button, 15 pixels higher for every item of the menu.
    void ShowPopupMenuUp(const ui::Control& Btn, ui::PopupMenu& PopMenu) const;
    // `Registered` and `BtnActions` stay in step: a caption and its action share an index.
    int ButtonRegister(const std::string& cap, const std::string& act);
    void ButtonUnRegister(const std::string& cap);
    // One-pixel borders on the edges named by "l", "t", "r", "b"; the bottom one is always
    // clSilver. A panel that has them already (a control tagged 500) is left alone.
    void DrawBorder(ui::Panel* pnl, ui::TColor clr, const std::string& Edges) const;
    // Whether `wc` or a parent is exactly of that class (a derived class does not count).
    bool iswincontrol(const ui::Control* wc) const;
    bool isframe(const ui::Control* wc) const;
    void SetAppFont(ui::Control& tfrm) const;
    void SetBiDiMode(ui::Control& wc) const;
    // Lookups in a dataset of component texts ("compname", "compcaption", "comphint"):
    // each starts at the first record and leaves the cursor on the record found, or at the end.
    std::string setColHeadings(const std::string& cName, TXDS& fontCDS) const;
    // The first field of the record whose second field is `cName`.
    std::string GetDefName(const std::string& cName, TXDS& fontCDS) const;
    // "yes" when the control took the record's caption, hint and its parent's font.
    std::string setcompprop(const std::string& cname, TXDS& fontCDS, ui::Control& cmp) const;
    bool UserAccess(const std::string& cName, TXDS& fontCDS) const;
    // One row per record of a report grid whose records span rows (a record starts where
    // the last column begins with "1"); the caller owns the new grid.
    std::unique_ptr<ui::StringGrid> GridConvert(const ui::StringGrid& sg) const;
    // The colour between "[tc" and "tc]", "clMaroon" without them.
    std::string SubTotalColour(const std::string& FStr) const;
    std::string ColorToHtml(ui::TColor DColor) const;  // "#RRGGBB"
    // Positions "top,left,height,width": pixels against percentages of the parent's size,
    // the latter kept in the attribute "ptlhw". Both raise EConvertError for a text of
    // fewer than four numbers and Exception for a control without parent.
    void StoreInPercentage(pugi::xml_node n, const std::string& tlhwstr, const ui::Control& wc) const;
    std::string GetTlhw(const std::string& tlhwstr, const ui::Control& wc) const;
    // Draws the text 2 pixels below the rectangle's top, placed by the alignment (0 left,
    // 6 centre, 2 right) that it also sets on the canvas; any other alignment draws nothing.
    void AlignTextinGrid(ui::Canvas& PCanvas, int PAlignment, const ui::Rect& PRect, const std::string& ctxt) const;

    // ---- Names, codes and validation rules (uGeneralFunctions_names.cpp)
    bool IsSysVar(const std::string& S) const;
    // Also true when the session has no application-variable list.
    bool IsAppVar(const std::string& S) const;
    std::string GetWFString(int stint) const;
    int GetWFInt(const std::string& stat) const;  // -2 for an unknown word
    bool IsValidEmailid(const std::string& Mailid) const;
    // Empty for an acceptable name, else the message for the user.
    std::string isValidName(const std::string& nm) const;
    std::string isValidName(const std::string& nm, int allowed) const;
    // A name about to become part of SQL text (table, column, procedure): empty when it may,
    // else the message naming it. Blank names are refused too.
    std::string SqlNameError(const std::string& name) const;
    void RequireSqlName(const std::string& name) const;  // raises SqlNameError's message
    bool IsAlphaNumeric(const std::string& s) const;
    bool IsAlphaNumeric(const std::string& s, const std::string& schar) const;
    bool AlphaNumericCheck(const std::string& s) const;
    int GetKeyCode(const std::string& KeyString) const;
    std::string GetOptionNamePrefix(const std::string& OptionType) const;
    int getcharacterset(const std::string& s) const;
    int GetDefaultImages(const std::string& iname) const;
    // "Character", "Numeric", "Date", "Text", "Image", "Unknown", or empty (yes/no columns).
    std::string GetDataType(db::ColumnType fldDataType) const;
    // "*", "?" and "[set]" masks; letters compare without regard to case.
    bool CheckMatch(const std::string& matchstring, const std::string& value) const;

    // ---- SQL text utilities (uGeneralFunctions_sql.cpp)
    // Lower-cases the table name after each `Sub_Str` (" from ", " into ", ...); quoted
    // literals are data and are never changed.
    std::string CallChangeTableNametoLowercase(const std::string& ORG_SQL, const std::string& Sub_Str);
    bool IsKeyword(const std::string& fname);
    bool IsDefaultFldName(const std::string& S) const;
    // 'a','b' from "a,b" (an empty `Delimiter` means ","); stops at the first empty item.
    std::string GetQuotedStr(const std::string& DelimitedStr, const std::string& Delimiter) const;
    std::string DoubleQuotedStr(const std::string& S) const;
    std::string GetPickListModeValue(TPickListMode plMode) const;
    TPickListMode GetPickListMode(const std::string& smode) const;
    std::string GetPickListModeItem(const std::string& smode) const;
    std::string GetSearchValue(TPickListMode plmode, const std::string& SrchVal) const;
    // `ParamNames`: the parameter names of the caller's dataset, none when there is no dataset.
    void GetUsedGlobalVarsInSqlParams(const TStringList* ParamNames);
    void GetUsedGlobalVarsInExpr(const std::string& fld_expr);
    std::string GlobalVarsInExprAndSqls() const;

    // ---- Literal values of generated statements (uGeneralFunctions_literals.cpp)
    // The one quoting helper for text values written into SQL text, per database kind:
    // the Unicode prefix, quotes doubled, and CR, LF, TAB and backslash written as
    // character codes joined to the quoted pieces ('a'||chr(10)||'b' on PostgreSQL), so
    // that the statement stays on one line and no escape rule of the server or of a
    // line-based transport can change the value.
    std::string SqlTextLiteral(const std::string& dbtype, const std::string& S) const;
    // GetQuotedStr with each item written by SqlTextLiteral (uGeneralFunctions_sql.cpp).
    std::string SqlTextLiterals(const std::string& dbtype, const std::string& DelimitedStr,
                                const std::string& Delimiter) const;
    // Whether `S` is a list of text literals exactly as SqlTextLiteral writes them for the
    // kind, joined by "," (blanks around an item allowed): such a list cannot end a literal
    // or add words to a statement, whatever the values it holds.
    bool IsSqlTextLiteralList(const std::string& dbtype, const std::string& S) const;
    // A numeric value as SQL writes it: false when `value` is no number in the
    // session's decimal form; otherwise `literal` holds it with "." as the separator.
    bool TrySqlNumber(const std::string& value, std::string& literal) const;
    // Whether TrySqlNumber takes `value`, without writing its literal.
    bool IsSqlNumber(const std::string& value) const;

    // ---- Locale, time zone, dates and record-id bounds (uGeneralFunctions_locale.cpp)
    void SetConnectVariables();
    // Settles the session's separators from the machine's and the project's
    // `CurrencySeparator`; a project separator replaces FormatSettings whole, for
    // this session only.
    void KvpGetLocaleInfo();
    TDateTime LocaleToGMT(TDateTime Value) const;
    TDateTime GMTToLocale(TDateTime Value) const;
    // Completes a partly typed date with today's parts (today by `Clock`).
    TDateTime GetAutoFilledDate(const std::string& ADate);
    // "yyyymmdd" as a short date text.
    std::string GetFormatedDate(const std::string& dtStr) const;
    std::string GetDayOf(TDateTime DT) const;

    // ---- Small text and number utilities (uGeneralFunctions_textnum.cpp)
    // `ValSide` "r": the value of a name=value entry, "l": its name.
    std::string GetValueFromStringList(const std::string& InputStr, const std::string& ValSide) const;
    std::string GetFontProps(const std::string& OrgStr, const std::string& SearchStr) const;
    int SubStringOccurences(const std::string& subString, const std::string& sourceString, bool caseSensitive) const;
    std::string getValueBetweenCurlyBraces(const std::string& dccaptionStr) const;
    std::string RemoveDynamicFilterCBraces(const std::string& Input) const;
    std::string ReplaceSpecialChars(const std::string& sVal) const;
    bool Isnumeral(const std::string& s) const;
    // Ties go to the even neighbour; negative places round to tens, hundreds, ...
    double RoundEx(double AInput, int APlaces) const;
    std::string RemoveSeparator(const std::string& S) const;  // as RemoveCommas
    std::string InsertSeparator(const std::string& S) const;  // as InsertCommas

    // ---- Conditions in words to expression text (uGeneralFunctions_conditions.cpp).
    // A value starting with ":" names a parameter and is written bare; a literal
    // value goes in braces and must keep its braces balanced, or it would close the
    // literal and run the rest as expression (raises Exception). An operator that is
    // not known gives an empty text.
    // `exprstr` is a sentence such as "amount Less Than 100"; the answer is the
    // expression-set line "amount -iif (...)".
    std::string ConvertToExprSet(const std::string& exprstr) const;
    // An iif expression yielding {T} or {F}; `dtype` chooses how a literal is written.
    std::string ConvertToExpr(const std::string& fldname, const std::string& dtype, const std::string& op,
                              const std::string& fldvalue, const std::string& fldvalue1) const;
    // The bare condition; only the operator words with blanks are known here.
    std::string GetCondStr(const std::string& fldname, const std::string& dtype, const std::string& op,
                           const std::string& fldvalue, const std::string& fldvalue1) const;

    // ---- Text encodings and password scrambling (uGeneralFunctions_codecs.cpp)
    std::string EncryptStr(const std::string& Value) const;
    std::string DecryptStr(const std::string& Value) const;
    std::string EncryptPwd(const std::string& pwd) const;
    // `dtid` is the key text, `mid` the codes piece of a scrambled password.
    std::string Get_Password(const std::string& dtid, const std::string& mid) const;
    // Takes a scrambled password text apart into its key text and codes piece;
    // false when the text is not in that form.
    bool SplitScrambledPassword(const std::string& scrambled, std::string& dtid, std::string& mid) const;
    std::string GetSHA256Str(const std::string& str) const;
    std::string Encode64(const std::string& S) const;
    void DecodeB64ToStream(const std::string& base64, TMemoryStream& stream) const;
    // Pictures carried as Base64 text; the caller owns them. Raise ui::EInvalidGraphic.
    std::unique_ptr<ui::Graphic> PNGfromBase64(const std::string& base64) const;
    std::unique_ptr<ui::Graphic> BitmapFromBase64(const std::string& base64) const;

    // ---- Texts, lists and number and date texts (_text.cpp, _numbers.cpp, _dates.cpp)
    // Every number and date conversion of this session reads and writes with these
    // settings, never with a process-wide one, so sessions on other threads cannot
    // change them underneath. They start as the machine's and are replaced (whole)
    // when the session settles its locale.
    TFormatSettings FormatSettings;
    // The local clock that time-stamp names are made from.
    std::function<TDateTime()> Clock = [] { return Now(); };

    // Fields of a separated text, counted from 1; empty fields count, nothing is trimmed.
    std::string GetNthString(const std::string& SrcString, int StrPos) const;
    std::string GetNthString(const std::string& SrcString, int StrPos, char Separator) const;
    std::string GetNthString(const std::string& SrcString, int StrPos, const std::string& Separator) const;
    int GetSeperatorCount(const std::string& SrcStr, char Seperator) const;
    // Whether the user is unrestricted: one item of `userroles`, trimmed, is "default".
    // A role that merely holds the word ("nodefault") restricts like any other role.
    bool HasDefaultRole() const;
    int CountNumberOfComma(const std::string& FieldValue) const;
    int PosOfLastSeperator(const std::string& Str, const std::string& Seperator) const;
    std::unique_ptr<TStringList> SplitString(const std::string& S, const std::string& Delimiter) const;

    // `S` filled with `c` to `MaxLength` characters, counted as Utf16Length counts them (so
    // "é" is one); a longer `S` is returned whole.
    std::string Pad(const std::string& S, int MaxLength, char c) const;
    std::string RightPad(const std::string& S, int MaxLength, char c) const;
    std::string LeftPad(const std::string& S, int MaxLength, char c) const;
    std::string RepeatString(const std::string& s, int n) const;
    std::string AddString(const std::string& str, int RepeatTime) const;
    std::string FindAndReplace(const std::string& S, const std::string& FindWhat, const std::string& ReplaceWith) const;
    // Raises Exception when `replstr` holds `findstr`: the repeated search would never end.
    std::string ReplaceStr(const std::string& s, const std::string& findstr, const std::string& replstr) const;
    std::string RemoveSpecificChar(char ch, const std::string& S) const;
    std::string RemoveAmpherSand(const std::string& PString) const;
    std::string RemoveSlash(const std::string& PString) const;
    std::string RemoveSpace(const std::string& PString) const;
    std::string TrimToSingleSpace(const std::string& s) const;
    std::string RemoveExtraSpaces(const std::string& PString) const;
    std::string FormatXmlString(const std::string& str) const;

    std::string ReadFileName(const std::string& FileWithPath, std::string& pFilePath) const;
    std::string Bool2Str(bool f) const;
    bool Str2Bool(const std::string& s) const;
    std::string IsEmptyValue(const std::string& Value, const std::string& DataType) const;
    std::string ReadListFile(const std::string& filename, const std::string& key) const;
    // Moves Q from its first row to the first whose field FName reads as the number FValue;
    // false at the end. A field Q lacks fails with the dataset's own error.
    bool QueryLocate(TXDS& Q, const std::string& FName, double FValue) const;

    // Numbers: rounding, grouping, decimals, masks, forgiving conversions, session numbers.
    double RealRound(double num, int d) const;
    double PRound(double num, int d) const;
    std::string InsertCommas(const std::string& Value) const;
    std::string RemoveCommas(const std::string& S) const;
    std::string FormatValue(const std::string& value, int Declen) const;
    std::string MakeFormatString(int Width, int Decimals) const;
    int strtointz(const std::string& s) const;
    double strtofloatz(const std::string& s) const;
    // A record id read from text: a whole number keeps all its digits (a double holds
    // only 15, an id up to 16); any other text reads as strtofloatz, cut to a whole number.
    std::int64_t strtoidz(const std::string& s) const;
    TDateTime strtodtz(const std::string& s) const;
    double GenerateNumber();
    double Gen_id(const std::string& TableName, int Incr);
    std::string GetNumber();
    double GetNumericVerNo(const std::string& verno) const;

    // Date texts per database kind ("oracle", "ms sql", "mysql", "mariadb", "postgre",
    // "access") and time-stamp names.
    std::string ConvertToDBDateTime(const std::string& dbtype, TDateTime Dt) const;
    std::string ConvertDateTime(const std::string& dbtype, TDateTime Dt) const;
    std::string ToShortDateFormat(const std::string& dbtype, const std::string& MyDate) const;
    std::string NowString();
    std::string NowStringWithPriority(const std::string& sPriority);
    std::string SQLTrimLower(const std::string& dbtype) const;
    std::string EncryptString(TDateTime datetime) const;

    // ---- Files, folders, versions and session clean-up (uGeneralFunctions_files.cpp)
    // Paths take "/" or "\\" as separator; masks are the users' ("*.res", "*.*").
    std::string GetLocalSystemName() const;
    std::string GetRealExeName() const;
    // "[Compiled on <last write>] [File Version : a.b.c.d]] [Product Version : p][comment]";
    // the numbers come from the program's version note (platform/os/VersionNote.h), and the
    // text stops where a piece cannot be read. Sets `exeverno` and `AppVarComments`.
    std::string GetVersion(const std::string& sFileName);
    void DeleteFilesFromFolder(const std::string& PathWithPattern) const;
    bool FileIsReadOnly(const std::string& FileName) const;
    bool RemoveReadOnly(const std::string& FileName) const;
    bool IsDirectoryEmpty(const std::string& directory) const;
    void DeleteDirectories(const std::string& DirName) const;
    void DeleteStructureResource() const;
    // The application's structure cache: the start path, "Structures/", AppName and "/".
    // Raises when AppName holds a path separator or "..": the folder would lie elsewhere.
    std::string StructureCacheFolder() const;
    // Opens the file with the program named by the local property "fileopener" (xdg-open
    // when none is set) and waits for it. False when the file is missing or the program
    // could not be started.
    bool ShellExecute_WithInfo(const std::string& FileWithPathName) const;
    std::int64_t FileSize(const std::string& fileName) const;
    void ClearAutoGenData(bool DelModRec);
    std::string EncryptPassword(const std::string& Org_Md5_pwd, const std::string& Access_code) const;

    // ---- Connection-loss test and the daily import error file (uGeneralFunctions_importlog.cpp)
    // Writes the text into the day's import error file, then answers whether it reports a
    // lost or unusable PostgreSQL connection. Never raises.
    bool IsDBErrMessage(const std::string& sErrMsg);

    // ---- Thin-client configuration and the local data store (uGeneralFunctions_lds.cpp)
    // Section "thinclient" of "config.ini" in the current folder. Reads "url" (only while
    // URL is empty), "httptimeout" and "remoteproject"; raises when the file is missing
    // or a value does not convert, after tracing the error.
    bool InitPOSHTTPRIO();
    // Sets and creates the store's folders of application `AppName`, loads its lists,
    // purges today's archive and keeps the structure data list only when it was written
    // today. A list or archive file that cannot be read raises, naming the file.
    void IntializeLDSObjects(const std::string& AppName);

    // ==== Files, network drives, processes, machine facts and the Redis cache

    // ---- Network drives (uGeneralFunctions_drives.cpp). A share is mapped only when
    // sMapUserName and sMapPassword are both set; while IsConnectMap is set a failed
    // mapping raises.
    std::unique_ptr<os::DriveMapper> NetworkDrives = os::SystemDriveMapper();
    bool IsAccessiblePath(const std::string& sPath);
    // `sPath` is not used; with `IsInitCall` the session keeps its letter for the next mapping.
    bool DisconnectMap(const std::string& sPath, bool IsInitCall);

    // ---- Files (uGeneralFunctions_fileops.cpp)
    // Entry names (folders included) matching a path with a mask, oldest first; entries
    // written at the same time keep the order in which the folder lists them.
    void GetSortedFileList(TStringList& fl, const std::string& fpath) const;
    // "c__<name>" is the compressed copy of "<name>" in the same folder.
    bool CheckIfCompressedFile(const std::string& PFileName) const;
    // Writes "<name>" beside "c__<name>" and answers its full name; a missing file is
    // answered unchanged. Raises when the file cannot be decompressed whole, leaving
    // any earlier "<name>" as it was.
    std::string DeCompressFile(const std::string& PFileName);
    // Deletes the file only when it is marked read-only; never raises.
    void DeleteReadOnlyFile(const std::string& ReadOnlyFile);
    // True when some process holds the file open or this one cannot open it for
    // reading and writing; false for a missing file.
    bool IsFileInUse(const std::string& FileName) const;
    bool IsValidFileNameText(const std::string& S) const;
    std::string ReplaceInvalidFileNameChars(const std::string& FileName) const;

    // ---- Processes and machine facts (uGeneralFunctions_machine.cpp)
    bool processExists(const std::string& exeFileName) const;
    void TrimAppMemorySize() const;
    std::string GetUserFromWindows() const;  // the account running the program, "Unknown" when none
    std::string GetIP() const;               // empty when the host has no IPv4 address
    std::string GetIPAddress();              // "No. IP Address" when the host has none
    bool IsInterNetConnected() const;

    // ---- Redis cache (uGeneralFunctions_redis.cpp). A server text is "host" or
    // "host:port" (6379 by default); a non-empty `pwd` is a scrambled password text.
    // Every call connects anew and replaces FRedis, which is empty after a failure.
    std::unique_ptr<net::RedisClient> FRedis;
    std::function<std::unique_ptr<net::RedisClient>(const std::string& host, int port)> RedisConnector =
        net::ConnectRedis;
    // A `timeout` other than 0 makes the key expire after that many seconds.
    void SetValuesToRedis(const std::string& HostName, const std::string& KeyName, const std::string& KeyValue,
                          const std::string& pwd, int timeout);
    std::string GetValuesFromRedis(const std::string& Hostname, const std::string& KeyName, const std::string& pwd);
    void DeleteKeyFromRedis(const std::string& Hostname, const std::string& KeyName, const std::string& pwd);
    int GetRedisKeyCount(const std::string& Hostname, const std::string& KeyName, const std::string& pwd);

private:
    friend class TGeneralFunctionsDrivesTest;  // reaches the mapping steps a caller never sees alone
    bool ConnectMap(const std::string& RemotePath, const std::string& LocalDrive, const std::string& UserName,
                    const std::string& Password);
    std::string GetDriveLetter();
    void ConnectRedis(const std::string& server, const std::string& pwd);
    net::RedisClient& ConnectedRedis(const std::string& server, const std::string& pwd,
                                     const std::string& notReadyText);

    // Reads the ATS keys; false, and the fields not yet read kept, when "config.ini" is
    // missing or a value does not convert. Never raises.
    bool ReadConfig();
    // Drops the records of today's archive files that are more than 30 days old.
    void PurgeLdsArchive();
    // "KestoImportLog/KvpKestoImport_KestoImportError_<y><m><d>.log" under StartPath, rewritten
    // whole with the one line "<now> : <text>", the text masked (TDoDebug::Masked); shared by
    // every session of the process.
    void WriteDailyErrorLog(const std::string& text);
    int GetTimeZoneBias() const;  // minutes: GMT = local time + bias
    bool IsValidDateText(const std::string& s) const;
    std::string CompleteDateParts(const std::string& text, const std::string& separator);
    void LowerWordsAfterKeyword(std::string& sql, const std::string& Sub_Str);
    void LowerWordAfterKeyword(std::string& sql, const std::string& lowered, const std::vector<bool>& inside,
                               std::size_t keywordEnd);
    std::string BuildPwdKey() const;
    std::string MixPwdWithKey(const std::string& key, const std::string& pwd) const;
    std::string NextTimeStamp();
    std::unique_ptr<TDoDebug> fDoDebug;
    TFormatSettings fMachineFormat;  // the machine's settings, as the constructor was given them
};

}  // namespace kv
