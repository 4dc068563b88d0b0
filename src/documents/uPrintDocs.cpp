/*
 * Turns a named print form into text or Word output. The form's definition is fetched, its
 * settings text is parsed into fields of the object, and the document type picks the renderer;
 * text forms are rendered here, Word forms through methods defined elsewhere. Record data reaches
 * the renderers through storedata, validate and parser, which are borrowed pointers, so attaching
 * a transaction or loading a record has to come before the form is printed, and the pointers are
 * read again after each load. The text renderers are kept between prints, while what belongs to
 * one print is released when it ends.
 */
#include "documents/uPrintDocs.h"

#include <filesystem>
#include <optional>

#include "actions/uDoCoreAction.h"
#include "documents/UDocObject.h"
#include "documents/UDosPrintDoc.h"
#include "documents/UTprovideprintdata.h"
#include "documents/uDosObject.h"
#include "documents/uKvfastRun.h"
#include "documents/uMSWord.h"
#include "documents/uTPrinterSettings.h"
#include "engine/uDbCall.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Text.h"
#include "platform/ui/RichText.h"
#include "reports/uOmbrinQuery.h"
#include "session/uDBManager.h"
#include "session/uGeneralFunctions.h"
#include "session/uXDS.h"
#include "structstore/uKvProvider.h"

namespace kv {

namespace fs = std::filesystem;

namespace {

// A number of the settings text read as the session reads numbers; nothing when it is none.
std::optional<double> SettingNumber(const TGeneralFunctions& gf, const std::string& text) {
    try {
        // Margins and paper sizes of a text form pass through here; a text that cannot be read as
        // a number becomes an empty optional, which the callers turn into 0, so a bad setting does
        // not stop the print.
        return gf.strtofloatz(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

TBulkPrint::TBulkPrint() = default;

TBulkPrint::~TBulkPrint() {
    // The order matters: the data provider goes before the document it fills, and the Word object
    // is told to end its bulk document while it still exists. The record engine goes last, after
    // the objects that work on its data.
    ProvidePrintData.reset();
    PrintDoc.reset();
    if (MSWord) MSWord->EndBulkPrint();
    MSWord.reset();
    DbCall.reset();
}

TPJBulkPrint::TPJBulkPrint() = default;

TPJBulkPrint::~TPJBulkPrint() {
    // Has to run before the member is destroyed, since the unique_ptr would otherwise free the
    // Word object with its collecting document still open.
    if (MSWord) MSWord->EndBulkPrint();
}

TPrintDocs::TPrintDocs() { ShowPrintDialogForPrint = true; }

TPrintDocs::~TPrintDocs() {
    // dbCall may belong to the caller; the flag is set once AttachTransaction has put an engine of
    // this object's own there.
    if (bCreateDBCall) delete dbCall;
    FreeBulkPrintList();
    PJBulkPrintList.clear();
    kvfast.reset();
    mxds.reset();
    sxds.reset();
    dxds.reset();
    iview.reset();
    DbObjs.clear();
    FileNames.reset();
}

TGeneralFunctions& TPrintDocs::gf() const { return *Kvp->dbm->gf; }

void TPrintDocs::Trace(const std::string& line) const {
    if (gf().DoDebug().Msg) gf().DoDebug().Msg(line);
}

void TPrintDocs::LogError(const std::string& head, const std::string& message) const {
    gf().DoDebug().Log(gf().Kvp_logstr + "\\uPrintDocs\\" + head + message);
}

// The search covers the whole text, folders included: "inv.copy.txt" gives "inv", but
// "./out/inv.txt" gives an empty string. Pass a bare file name.
std::string TPrintDocs::StripExtension(const std::string& name) { return name.substr(0, name.find('.')); }

void TPrintDocs::ParseProps(const std::string& props) {
    // Pointers to members tie each setting name to its field, so a new text setting needs a field
    // and one table row, with the name in lower case because the parsed name is lowered before the
    // comparison.
    struct Key {
        const char* name;
        std::string TPrintDocs::*field;
    };
    static const Key kTexts[] = {
        {"pgcolumn", &TPrintDocs::PGColumn},           {"papersize", &TPrintDocs::PaperSize},
        {"papersource", &TPrintDocs::PaperSource},     {"paperorientation", &TPrintDocs::PaperOrientation},
        {"printername", &TPrintDocs::PrinterName},     {"custompaperwidth", &TPrintDocs::CustomPaperWidth},
        {"custompaperheight", &TPrintDocs::CustomPaperHeight}, {"noofcopies", &TPrintDocs::NoOfCopy},
        {"linesperpage", &TPrintDocs::LinesPerPage},   {"leftmargin", &TPrintDocs::LeftMargin},
        {"rightmargin", &TPrintDocs::RightMargin},     {"topmargin", &TPrintDocs::TopMargin},
        {"bottommargin", &TPrintDocs::BottomMargin},   {"gridtables", &TPrintDocs::GridTables},
        {"defaultdecimals", &TPrintDocs::DefaultDecimals}, {"pageheadtable", &TPrintDocs::PageHeadTable},
    };
    struct Flag {
        const char* name;
        bool TPrintDocs::*field;
    };
    static const Flag kFlags[] = {{"autosize", &TPrintDocs::AutoSize},
                                  {"autogrow", &TPrintDocs::AutoGrow},
                                  {"showprintdialog", &TPrintDocs::ShowPrintDialog}};
    // A pair counts only when a comma ends it: what follows the last comma is not read.
    std::size_t from = 0;
    // For "papersize=A4, AutoSize=True,noofcopies=2" the loop stores "a4" and true, then stops,
    // because no comma follows the copies. A repeated name overwrites the earlier value.
    for (std::size_t comma = props.find(','); comma != std::string::npos; comma = props.find(',', from)) {
        const std::string pair = props.substr(from, comma - from);
        from = comma + 1;
        const std::size_t eq = pair.find('=');
        // A piece without "=" is skipped and the walk goes on, which also covers the empty piece
        // between two commas.
        if (eq == std::string::npos) continue;
        const std::string name = LowerCase(Trim(pair.substr(0, eq)));
        // The name is trimmed but the value is not, so "autosize= true," compares " true" with
        // "true" and leaves the flag false.
        std::string value = LowerCase(pair.substr(eq + 1));
        // A comma ends a pair, so a list of tables is written with semicolons: "gridtables=t1;t2,"
        // is stored as "t1,t2".
        if (name == "gridtables") value = StringReplace(value, ";", ",", rfReplaceAll);
        for (const Key& k : kTexts)
            if (name == k.name) this->*k.field = value;
        for (const Flag& f : kFlags)
            if (name == f.name) this->*f.field = value == "true";
    }
}

std::string TPrintDocs::ValueOfReference(const std::string& name) const {
    // The source depends on how the print was started, and a missing evaluator or data store
    // yields an empty text instead of an error.
    if (CallFromIview) return parser ? parser->GetVarValue(name) : "";
    return storedata ? storedata->GetFieldValue(name, 1) : "";
}

void TPrintDocs::AttachTransaction() {
    if (Transid.empty()) throw Exception("Transaction is not attached.");
    // The new engine is held by a unique_ptr until it is fully set up. If setting the transaction
    // raises, it is freed and the previous dbCall, storedata and validate stay in force.
    auto call = std::make_unique<TDbCall>();
    call->kvprovider = Kvp;
    call->Dbm = Kvp->dbm;
    call->Settransid(Transid);
    // An engine lent by the caller is left alone; one made by an earlier call is deleted here.
    // From this point until the next lines reassign them, storedata and validate may point into
    // the deleted engine.
    if (bCreateDBCall) delete dbCall;
    dbCall = call.release();
    storedata = dbCall->StoreData.get();
    validate = dbCall->Validate;
    bCreateDBCall = true;
}

void TPrintDocs::PrintDocForm(bool PrintMode, const std::string&, const std::string& FormName,
                              const std::string& FileName) {
    // An empty form name returns with ErrMsg empty, so callers cannot tell it from a successful
    // print by that text alone.
    ErrMsg.clear();
    if (FormName.empty()) return;
    try {
        // A leading colon means the name is looked up: ":cust" prints the form whose name is the
        // value of "cust".
        const std::string form = FormName.starts_with(":") ? ValueOfReference(FormName.substr(1)) : FormName;
        // A file name that comes from data goes through CheckedValueFile, which raises for a
        // folder outside the output roots; a name given literally is used as it stands. A raise
        // here ends in the catch below.
        const std::string file =
            FileName.starts_with(":") ? CheckedValueFile(ValueOfReference(FileName.substr(1))) : FileName;
        Trace("Form Name - " + form);
        Trace("FileName Name - " + file);
        // Keeps the parsed definition alive for the whole print: root and the nodes handed to the
        // renderers are handles into it.
        const TXmlDocument definition = Kvp->GetStructure("printprops", form, "", "");
        const pugi::xml_node root = definition->document_element();
        const std::string name = root.attribute("name").value();
        if (name.empty()) throw Exception("Print Document Not Found.");
        const std::string doctype = root.attribute("doctype").value();
        ParseProps(root.child("props").child_value());
        Trace("doc type : " + doctype);
        if (doctype == "M") {
            if (FromRemoteDoAction) BulkPrinting(PrintMode, name, *definition, file);
            else PrintThroughWord(PrintMode, name, *definition, file);
        } else if (doctype == "D") {
            PrintTextForm(PrintMode, form, root, file);
        } else {
            // A document type other than "M" or "D" prints nothing and sets no error.
            Trace("Step4");
        }
    } catch (const std::exception& e) {
        // The action engine relies on this never raising; the caller that must know reads ErrMsg.
        ErrMsg = e.what();
        LogError("PrintDocForm( overload with 4 params ) - ", e.what());
    }
}

void TPrintDocs::EnsureTextRenderers() {
    // PrintDoc may already point at an entry of a many-record print; a document is created here
    // only when there is none. The provider must be made after it, because it is bound to the
    // document on creation.
    if (!PrintDoc) {
        fTextPrintDoc = std::make_unique<Tprintdocument>();
        fTextPrintDoc->kvpro = Kvp;
        PrintDoc = fTextPrintDoc.get();
    }
    if (!provideprintdata) {
        fTextProvideData = std::make_unique<TProvidePrintdata>(Kvp);
        fTextProvideData->SetPrintdoc(PrintDoc);
        provideprintdata = fTextProvideData.get();
    }
    // The data store may have been replaced since the last print (a record loaded here
    // frees the one before): it is handed over again each time.
    provideprintdata->StoreData = storedata;
    provideprintdata->Parser = parser;
    // Made anew for each text print, since PrintTextForm drops it at the end.
    if (!DosObj) DosObj = std::make_unique<TDosObject>();
}

void TPrintDocs::PrintTextForm(bool PrintMode, const std::string& FormName, pugi::xml_node root,
                               const std::string& FileName) {
    EnsureTextRenderers();
    PrintDoc->PrintType = "D";
    // Three empty holders for this print; the document forgets them, and the text
    // renderer goes, whatever way the print ends.
    ui::RichText tmp, rich, main;
    TDosPrintDoc pr(Kvp->dbm);
    // Declared after the holders and the text document, so it is destroyed before them: the kept
    // PrintDoc loses its pointers while the objects they name still exist, on an exception too.
    struct Release {
        TPrintDocs& self;
        ~Release() {
            self.PrintDoc->TmpRichEdit = self.PrintDoc->RichEdit = self.PrintDoc->MainRichEdit = nullptr;
            self.PrintDoc->PR = nullptr;
            self.DosObj.reset();
        }
    } release{*this};
    PrintDoc->TmpRichEdit = &tmp;
    PrintDoc->RichEdit = &rich;
    PrintDoc->MainRichEdit = &main;
    PrintDoc->PR = &pr;
    pr.SetPreview(!PrintMode);
    pr.DosPrintFile = FileName;

    const std::string fileAttribute = root.attribute("filename").value();
    // The attribute is joined to the Docs folder below, so a path that is not acceptable as a
    // relative one is refused before anything is opened.
    const std::string pathError = RelativePathError(fileAttribute);
    if (!pathError.empty()) throw Exception(pathError);
    const std::string templateFile = WithTrailingSlash(gf().StartPath) + "Docs/" + fileAttribute;

    PrintDoc->DosPrint = true;
    tmp.LoadFromFile(templateFile);
    Trace("Print file loaded");
    rich.Clear();
    main.Clear();

    PrintDoc->AutoSize = AutoSize;
    PrintDoc->AutoGrow = AutoGrow;
    PrintDoc->ShowPrintDialog = ShowPrintDialog;
    PrintDoc->TopMargin = static_cast<float>(SettingNumber(gf(), TopMargin).value_or(0));
    PrintDoc->BottomMargin = static_cast<float>(SettingNumber(gf(), BottomMargin).value_or(0));
    PrintDoc->RightMargin = static_cast<float>(SettingNumber(gf(), RightMargin).value_or(0));
    PrintDoc->LeftMargin = static_cast<float>(SettingNumber(gf(), LeftMargin).value_or(0));
    PrintDoc->PrinterName = PrinterName;
    PrintDoc->PGColumn = PGColumn;
    PrintDoc->PaperSize = PaperSize;
    PrintDoc->PaperSource = PaperSource;
    PrintDoc->PaperOrientation = PaperOrientation;
    PrintDoc->CustomPaperWidth = static_cast<int>(SettingNumber(gf(), CustomPaperWidth).value_or(0));
    PrintDoc->CustomPaperHeight = static_cast<int>(SettingNumber(gf(), CustomPaperHeight).value_or(0));
    int copies = 1;
    // Surrounding spaces are ignored: " 3 " gives 3 copies, while an empty or non-numeric text
    // gives 1.
    PrintDoc->NoOfCopy = TryStrToInt(Trim(NoOfCopy), copies) ? copies : 1;
    PrintDoc->ClearFieldList();
    PrintDoc->FormName = FormName;

    provideprintdata->XML.reset();
    // The provider works on a copy of its own, and resetting first removes the form left from the
    // previous print.
    provideprintdata->XML.append_copy(root);
    provideprintdata->PrintTransaction();

    // The template is read a second time because the two renderers keep separate copies: the rich
    // text above for the document, plain format lines here.
    DosObj->FormatLines.LoadFromFile(templateFile);
    DosObj->AutoGrow = AutoGrow;
    DosObj->AutoSize = AutoSize;
    DosObj->LinesPerPage = LinesPerPage;
    DosObj->StoreData = storedata;
    DosObj->validate = validate;
    DosObj->DSourceNode = root.child("datasource");
    DosObj->dbm = Kvp->dbm;
    DosObj->formname = FormName;
    if (PrintRunner) DosObj->RunCommand = PrintRunner;
    if (gf().IsService) DosObj->PrintMode = true;
    // Both modes prepare the document. Print is called only in print mode outside a service; a
    // preview sets the path of "preview.txt" before preparing.
    if (PrintMode) {
        DosObj->PrepareDoc();
        if (!gf().IsService) DosObj->Print();
    } else {
        pr.SetFPath(WithTrailingSlash(gf().StartPath) + "preview.txt");
        DosObj->PrepareDoc();
    }
    Trace("Step4");
}

void TPrintDocs::PrintDocument(TRecordId recordid, const std::string& formname, const std::string& filename,
                               bool printmode) {
    // Unlike PrintDocForm, this method raises for missing names, a zero record id or a failed
    // load. Failures of the form itself are still reported through ErrMsg.
    if (formname.empty() || filename.empty())
        throw Exception("Form/File Name not defined for printing the document");
    // Otherwise recordid is not used, and the form prints from whatever storedata the caller has
    // already set.
    if (CallFromIview) {
        Trace("Creating DBCall Objects");
        if (recordid == 0) throw Exception("Recordid not defind for printing the document");
        AttachTransaction();
        Trace("Loading Record - " + IntToStr(recordid));
        dbCall->LoadData(recordid);
    }
    PrintDocForm(printmode, "", formname, filename);
}

void TPrintDocs::SetStoreData(TRecordId recid) {
    Trace("Executing - set storedata");
    // Without an engine the request is traced and dropped, leaving the current storedata
    // unchanged.
    if (!dbCall) {
        Trace("dbcall is not assigned");
        Trace("Unable to load record to storedata for " + IntToStr(recid));
        return;
    }
    dbCall->Clear();
    dbCall->LoadData(recid);
    // Taken again after the load, because loading can replace the store and leave the old pointer
    // dangling.
    storedata = dbCall->StoreData.get();
    validate = dbCall->Validate;
}

void TPrintDocs::LoadPrintSettings(TPrinterSettings& ps) {
    // Differs from SettingNumber in that an unreadable number is written to the error log before 0
    // is used.
    const auto number = [this](const std::string& text) -> double {
        try {
            return gf().strtofloatz(text);
        } catch (const std::exception& e) {
            LogError("LoadPrintSettings - ", e.what());
            return 0;
        }
    };
    ps.Size = PaperSize;
    ps.Source = PaperSource;
    ps.Orientation = PaperOrientation;
    int copies = 1;
    ps.NoOfCopies = TryStrToInt(Trim(NoOfCopy), copies) ? copies : 1;
    ps.CustomPaperWidth = number(CustomPaperWidth);
    // The form's paper height is what the printer settings call length.
    ps.CustomPaperLength = number(CustomPaperHeight);
    ps.Left = static_cast<float>(number(LeftMargin));
    ps.Right = static_cast<float>(number(RightMargin));
    ps.Top = static_cast<float>(number(TopMargin));
    ps.Bottom = static_cast<float>(number(BottomMargin));
    // A printer list supplied by the caller is used when present; otherwise one is built from the
    // session's properties and lasts just for this call.
    if (ps.AppPrinter) {
        ps.SetPrinterSettings(*ps.AppPrinter);
    } else {
        print::PrinterList printers(gf().KvProps->document_element());
        ps.SetPrinterSettings(printers);
    }
}

}  // namespace kv
