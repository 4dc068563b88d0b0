// The page settings of a print: the paper names, writing the settings into a printer's
// device mode (seen on the lp command line), the single items of the application
// printer, the bins, and the settings dialog played by a test in place of a user.
#include "documents/uTPrinterSettings.h"

#include <gtest/gtest.h>

#include "platform/rtl/Exception.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Text.h"
#include "platform/ui/Dialogs.h"
#include "support/RecorderSession.h"

namespace kv::test {
namespace {

using print::DeviceMode;

// The bin codes follow neither the order of the list nor their positions, so mixing up a code and
// an index shows in the results. The printer's name and its queue differ in case, which tells
// apart where each of them is used.
constexpr const char* kOffice = R"(<root><printers>
    <printer name="Office" queue="office" paper="A4">
      <bin name="Upper" code="1"/><bin name="Tray 2" code="15"/><bin name="Manual" code="4"/>
    </printer></printers></root>)";

class PrinterSettingsTest : public ::testing::Test {
protected:
    // The session needs no database server. It supplies the store that logging requires and the
    // directory in which errors.txt is written.
    RecorderSession session{"postgre"};
    std::vector<std::string> messages;
    ui::MessageSink saved;
    TPrinterSettings settings;

    void SetUp() override {
        saved = ui::SetMessageSink([this](const std::string& text) { messages.push_back(text); });
    }
    // The sink is shared by the whole program and the one set above refers to this fixture, so the
    // previous one must be put back before the fixture is destroyed.
    void TearDown() override { ui::SetMessageSink(saved); }

    static print::PrinterList Printers(const char* xml) {
        pugi::xml_document doc;
        doc.load_string(xml);
        return print::PrinterList(doc.child("root"));
    }

    // lp's command line for the chosen printer as it stands.
    static std::vector<std::string> LpLine(print::PrinterList& printers) {
        // The lambda takes the place of the command runner: it keeps the arguments and answers
        // like a successful lp, so nothing is printed and SendToQueue runs to its end.
        std::vector<std::string> seen;
        print::SendToQueue(printers.Current(), "doc.pdf", [&](const std::vector<std::string>& argv) {
            seen = argv;
            return os::CommandResult{0, "request id is office-1 (1 file(s))"};
        });
        return seen;
    }

    // Without an error there is no log file, so its absence is read as an empty log.
    std::string ErrorLog() const { return session.dir.exists("errors.txt") ? session.dir.read("errors.txt") : ""; }
};

TEST_F(PrinterSettingsTest, EveryPaperNameResolvesToItsFirstPositionInAnyCase) {
    // The two lists differ in length: the name positions 49 to 51 lie past the end of the values.
    // An index into the names must therefore not be used on the values unchecked.
    ASSERT_EQ(settings.SlPaperSizeName.Count(), 52);
    EXPECT_EQ(settings.SlPaperSizeValue.Count(), 49);
    for (int i = 0; i < settings.SlPaperSizeName.Count(); ++i) {
        const std::string& name = settings.SlPaperSizeName[i];
        // The search starts from the front because a name may occur more than once, and PaperIndex
        // must then return the earliest position. The loop ends at i at the latest, where the name
        // is certain to match.
        int first = 0;
        while (settings.SlPaperSizeName[first] != name) ++first;
        EXPECT_EQ(settings.PaperIndex(UpperCase(name)), first) << name;
        EXPECT_EQ(settings.PaperIndex(LowerCase(name)), first) << name;
    }
    EXPECT_EQ(settings.PaperIndex("#11 Envelope, 4 1/2- by 10 3/8-inches"), 23);
    EXPECT_EQ(settings.SlPaperSizeName[28], "C3 Envelope,  324- by 458-millimeters");
    EXPECT_EQ(settings.PaperIndex("Papyrus"), -1);
}

TEST_F(PrinterSettingsTest, ThePaperReachesTheDeviceModeTheLpLineAndThePage) {
    struct Case {
        std::string size;
        double width, length;
        int paperSize, tenthsWide, tenthsLong;
        std::string media;
    };
    // Sizes are in tenths of a millimetre, 254 to the inch. The 80 column paper is fixed at 9 by
    // 12 inches, giving 2286 by 3048 whatever width and length are set; 132 columns make it 14
    // inches wide, or 3556. Only plain Custom uses the two fields: 0.25 inch is 63.5 and becomes
    // 64, and 0.75 inch is 190.5 and becomes 190.
    const Case cases[] = {
        {"Custom 80 Column", 3, 4, 256, 2286, 3048, "Custom.228.6x304.8mm"},
        {"CUSTOM 132 COLUMN", 0, 0, 256, 3556, 3048, "Custom.355.6x304.8mm"},
        {"Custom", 8.5, 11, 256, 2159, 2794, "Custom.215.9x279.4mm"},
        {"custom", 0.25, 0.75, 256, 64, 190, "Custom.6.4x19mm"},  // halves to even
        {"#11 ENVELOPE, 4 1/2- by 10 3/8-inches", 0, 0, 21, 0, 0, "Env11"},
        {"Papyrus", 0, 0, 9, 0, 0, "A4"},  // an unknown name leaves the paper
    };
    for (const Case& c : cases) {
        // The printers are built anew for every case, so each one starts from A4 and the unknown
        // name cannot inherit the paper of the case before it.
        print::PrinterList printers = Printers(kOffice);
        settings.Size = c.size;
        settings.CustomPaperWidth = c.width;
        settings.CustomPaperLength = c.length;
        ASSERT_TRUE(settings.SetPrinterSettings(printers)) << c.size;
        const DeviceMode& mode = printers.Current().mode;
        EXPECT_EQ(mode.paperSize, c.paperSize) << c.size;
        EXPECT_EQ(mode.paperWidth, c.tenthsWide) << c.size;
        EXPECT_EQ(mode.paperLength, c.tenthsLong) << c.size;
        // The media option is the fifth argument only because one copy adds no -n option; with
        // more copies it would move back by two places.
        EXPECT_EQ(LpLine(printers)[4], "media=" + c.media) << c.size;
        EXPECT_EQ(settings.DevName, "Office");
    }
    // The canvas page follows the paper: 9 by 12 inches at 300 pixels per inch.
    print::PrinterList printers = Printers(kOffice);
    settings.Size = "Custom 80 Column";
    settings.SetPrinterSettings(printers);
    EXPECT_EQ(printers.Current().Page().width, 2700);
    EXPECT_EQ(printers.Current().Page().height, 3600);
    EXPECT_TRUE(messages.empty());
}

TEST_F(PrinterSettingsTest, SourceOrientationAndCopiesReachTheLpLine) {
    struct Case {
        std::string source, orientation;
        int copies;
        std::vector<std::string> lp;
    };
    // Only what differs from the default is passed on: three copies add -n 3 and landscape adds
    // its orientation, while one copy and portrait add nothing. The blank is taken out of the bin
    // name, so "Tray 2" becomes InputSlot=Tray2.
    const Case cases[] = {
        {"Tray 2", "landscape", 3,
         {"lp", "-d", "office", "-n", "3", "-o", "media=A4", "-o", "orientation-requested=4", "-o", "InputSlot=Tray2",
          "doc.pdf"}},
        {"tray 2", "", 1, {"lp", "-d", "office", "-o", "media=A4", "doc.pdf"}},  // no such bin: code 8
        {"Manual", "PORTRAIT", 1, {"lp", "-d", "office", "-o", "media=A4", "-o", "InputSlot=Manual", "doc.pdf"}},
    };
    for (const Case& c : cases) {
        print::PrinterList printers = Printers(kOffice);
        settings.Source = c.source;
        settings.Orientation = c.orientation;
        settings.NoOfCopies = c.copies;
        ASSERT_TRUE(settings.SetPrinterSettings(printers));
        EXPECT_EQ(LpLine(printers), c.lp) << c.source;
    }
    // No bins were loaded explicitly in this test; the lookup works because SetPrinterSettings
    // loaded those of the current printer.
    EXPECT_EQ(settings.GetBinCodeforBinName("Manual"), 4);

    print::PrinterList printers = Printers(kOffice);
    settings.Source = "nothing";
    settings.Orientation = "landscape";
    settings.SetPrinterSettings(printers);
    // A source that matches no bin does not fail the call, and the device mode gets the code 8
    // instead.
    EXPECT_EQ(printers.Current().mode.defaultSource, 8);
    EXPECT_EQ(printers.Current().Page().width, 3507);  // A4 turned
    settings.Orientation = "";  // an empty orientation leaves the printer's
    settings.SetPrinterSettings(printers);
    EXPECT_EQ(printers.Current().mode.orientation, DeviceMode::dmOrientLandscape);
}

TEST_F(PrinterSettingsTest, BinsAreNamesPairedWithCodesByPosition) {
    print::PrinterList printers = Printers(kOffice);
    // The bins are looked up in the application printer list, so it must be set before they are
    // loaded. settings keeps only a pointer, and the list has to outlive its use.
    settings.AppPrinter = &printers;
    const TStringList names = settings.LoadPrinterBins("Office", "office");
    ASSERT_EQ(names.Count(), 3);
    EXPECT_EQ(names[2], "Manual");
    EXPECT_EQ(settings.FPrinterBinCodes, (std::vector<uint16_t>{1, 15, 4}));
    EXPECT_EQ(settings.GetBinNameforBinCode(15), "Tray 2");
    EXPECT_TRUE(settings.DoesBinNameExist("Upper"));
    EXPECT_FALSE(settings.DoesBinNameExist("upper"));  // names keep their case
    EXPECT_TRUE(settings.DoesBinCodeExist(4));
    EXPECT_FALSE(settings.DoesBinCodeExist(8));
    // An unknown name gives 0 here, unlike the 8 that is written into the device mode for an
    // unknown source. An unknown printer gives an empty list instead of an error.
    EXPECT_EQ(settings.GetBinCodeforBinName("Nothing"), 0);
    EXPECT_EQ(settings.LoadPrinterBins("Elsewhere", "x").Count(), 0);
}

TEST_F(PrinterSettingsTest, SingleItemsReadAndWriteTheApplicationPrinter) {
    print::PrinterList printers = Printers(kOffice);
    settings.AppPrinter = &printers;
    EXPECT_EQ(settings.GetPaperSize(), 9);
    settings.SetPaperSize(5);
    EXPECT_EQ(settings.GetPaperSize(), 5);
    EXPECT_EQ(settings.GetPaperSource(), "Tractor Feed");  // no source chosen yet
    settings.SetPaperSource("Tray 2");
    EXPECT_EQ(settings.GetPaperSource(), "Tray 2");
    // Cassette is not among the bins, so the code 8 is written. No bin has that code either, and
    // reading it back gives "Tractor Feed", the same answer as before any source was chosen.
    settings.SetPaperSource("Cassette");
    EXPECT_EQ(printers.Current().mode.defaultSource, 8);
    EXPECT_EQ(settings.GetPaperSource(), "Tractor Feed");

    // A printer whose entry names no paper and lists no bins lets neither be chosen.
    print::PrinterList plain = Printers(R"(<root><printers><printer name="P" queue="p"/></printers></root>)");
    settings.AppPrinter = &plain;
    // The getter reports -1 because the paper cannot be chosen on this printer, although its
    // device mode still holds 9. Both setters leave the mode as it was, and no message is shown.
    EXPECT_EQ(settings.GetPaperSize(), -1);
    settings.SetPaperSize(5);
    EXPECT_EQ(plain.Current().mode.paperSize, 9);
    settings.SetPaperSource("Tray 2");
    EXPECT_EQ(plain.Current().mode.defaultSource, 0);
    EXPECT_EQ(settings.GetPaperSource(), "Tractor Feed");
    EXPECT_TRUE(messages.empty());
}

TEST_F(PrinterSettingsTest, NoPrinterOrAnUnknownQueueWritesNothing) {
    print::PrinterList none = Printers("<root/>");
    EXPECT_FALSE(settings.SetPrinterSettings(none));
    EXPECT_EQ(messages, std::vector<std::string>{"There are no printers installed on your computer."});

    // The queue name begins with a dash, which lp would read as an option and not as a
    // destination. The printer is refused before the mode is touched, so the custom size and the
    // four copies asked for below leave paper 9 and one copy.
    print::PrinterList odd = Printers(R"(<root><printers>
        <printer name="Odd" queue="-o x" paper="A4"><bin name="Upper" code="1"/></printer></printers></root>)");
    settings.Size = "Custom 80 Column";
    settings.NoOfCopies = 4;
    messages.clear();
    EXPECT_FALSE(settings.SetPrinterSettings(odd));  // no log without kvp
    EXPECT_EQ(messages, std::vector<std::string>{"Unable to lock the printer."});
    EXPECT_EQ(ErrorLog(), "");
    EXPECT_EQ(odd.Current().mode.paperSize, 9);
    EXPECT_EQ(odd.Current().mode.copies, 1);

    // Errors are logged only when kvp is set. From here on each of the five calls has to write an
    // entry under its own method name, and the getters still return their fallback values.
    settings.kvp = session.store.get();
    settings.AppPrinter = &odd;
    EXPECT_FALSE(settings.SetPrinterSettings(odd));
    EXPECT_EQ(settings.GetPaperSize(), -1);
    settings.SetPaperSize(5);
    EXPECT_EQ(settings.GetPaperSource(), "Tractor Feed");
    settings.SetPaperSource("Upper");
    EXPECT_EQ(odd.Current().mode.paperSize, 9);
    EXPECT_EQ(odd.Current().mode.defaultSource, 0);
    const std::string log = ErrorLog();
    for (const char* method : {"SetPrinterSettings", "GetPaperSize", "SetPaperSize", "GetPaperSource", "SetPaperSource"})
        EXPECT_NE(log.find(std::string("\\uTPrinterSettings\\") + method + " - Printer queue \"-o x\" is not known"),
                  std::string::npos)
            << method << "\n" << log;
}

// ---- the dialog ----

ui::Control* Find(ui::Control& parent, const std::string& caption) {
    // The search goes depth first and checks a child before its descendants, returning the first
    // match or null. Captions must match exactly, including blanks and the ampersand, as in " &Ok
    // ". The pointer stays owned by the form.
    for (const auto& child : parent.Controls()) {
        if (child->caption == caption) return child.get();
        if (ui::Control* found = Find(*child, caption)) return found;
    }
    return nullptr;
}

// The caption must belong to a button on the form, as the result is used without a check. Radio
// buttons and check boxes are fetched this way too, since they can be clicked like buttons.
ui::Button& ButtonOf(ui::Form& form, const std::string& caption) {
    return *dynamic_cast<ui::Button*>(Find(form, caption));
}

TEST_F(PrinterSettingsTest, TheDialogShowsTheFieldsAndEnablesTheSizeEditsOnlyForCustom) {
    settings.DialogCaption = "Print settings";
    // The texts differ from the listed ones in case and surrounding blanks on purpose: the dialog
    // must still select "Custom", the second source and landscape.
    settings.Size = "custom";
    settings.CustomPaperWidth = 8.5;
    settings.CustomPaperLength = 11;
    settings.Source = "manual feed";
    settings.Orientation = " landscape ";
    settings.Left = 0.5f;
    settings.ShowPrinterDialog = true;
    bool shown = false;
    // The handler plays the user: it runs while the form is open, and the controls are reached
    // through settings or by their caption.
    settings.OnShowModal = [&](ui::Form& form) {
        shown = true;
        EXPECT_TRUE(form.open);
        EXPECT_EQ(form.caption, "Print settings");
        EXPECT_EQ(form.width, 428);
        EXPECT_EQ(form.height, 350);
        // The copies box carries the caption of the paper box.
        ASSERT_GE(form.Controls().size(), 4u);
        EXPECT_EQ(form.Controls()[0]->caption, " Paper ");
        EXPECT_EQ(form.Controls()[1]->caption, " Paper ");
        EXPECT_EQ(form.Controls()[1]->top, 136);
        EXPECT_NE(Find(form, "Width \""), nullptr);
        EXPECT_NE(Find(form, "Show Printer Dialog before printing"), nullptr);
        EXPECT_EQ(settings.SizeCmbBox->items.size(), 52u);
        EXPECT_EQ(settings.SizeCmbBox->Text(), "Custom");
        EXPECT_EQ(settings.edtPaperWidth->text, "8.5");
        EXPECT_TRUE(settings.edtPaperWidth->enabled);
        EXPECT_EQ(settings.SourceCmbBox->itemIndex, 1);
        EXPECT_EQ(settings.edtNoOfCopies->text, "1");
        EXPECT_TRUE(settings.LandScapeRB->checked);
        EXPECT_FALSE(settings.PortraitRB->checked);
        EXPECT_EQ(settings.edtLeft->text, "0.5");
        EXPECT_EQ(settings.edtRight->text, "0");
        EXPECT_TRUE(settings.chkShowPrinterDialog->checked);
        // Selecting an entry fires the change handler just as a user's choice would. Only the
        // entry Custom enables the two size edits; the column papers have fixed sizes and disable
        // them.
        settings.SizeCmbBox->Select(settings.PaperIndex("Custom 80 Column"));
        EXPECT_FALSE(settings.edtPaperWidth->enabled);
        EXPECT_FALSE(settings.edtPaperLength->enabled);
        settings.SizeCmbBox->Select(settings.PaperIndex("CUSTOM"));
        EXPECT_TRUE(settings.edtPaperLength->enabled);
    };
    EXPECT_FALSE(settings.GetPrinterSettings());  // closed without OK
    EXPECT_TRUE(shown);
    // The selection was changed in the dialog, but without OK nothing is written back, not even
    // the spelling from the list.
    EXPECT_EQ(settings.Size, "custom");

    settings.OnShowModal = nullptr;  // nobody answers
    EXPECT_FALSE(settings.GetPrinterSettings());
}

TEST_F(PrinterSettingsTest, OkChecksTheCustomSizeAndSetsTheFields) {
    settings.Size = "Custom";
    settings.NoOfCopies = 2;
    settings.OnShowModal = [&](ui::Form& form) {
        ui::Button& ok = ButtonOf(form, " &Ok ");
        // Width is checked before length, and the first wrong value stops OK: a message is shown,
        // the form stays open and the edit in question gets the focus. A width of 12 is above
        // 11.5, then a length of 0.4 is below 0.5; the limit 22 itself is accepted.
        settings.edtPaperWidth->text = "12";
        settings.edtPaperLength->text = "11";
        ok.Click();
        EXPECT_TRUE(form.open);
        EXPECT_EQ(form.activeControl, settings.edtPaperWidth);
        settings.edtPaperWidth->text = "8.5";
        settings.edtPaperLength->text = "0.4";
        ok.Click();
        EXPECT_TRUE(form.open);
        EXPECT_EQ(form.activeControl, settings.edtPaperLength);
        settings.edtPaperLength->text = "22";
        // Emptied edits are not errors: the copies become 1 although they were 2 before, and the
        // margin becomes 0.
        settings.edtNoOfCopies->text = "";
        settings.edtTop->text = "";
        settings.edtBottom->text = "1.25";
        ButtonOf(form, " Portrait ").Click();
        ButtonOf(form, "Show Printer Dialog before printing").Click();
        ok.Click();
        EXPECT_FALSE(form.open);
    };
    ASSERT_TRUE(settings.GetPrinterSettings());
    EXPECT_EQ(messages, (std::vector<std::string>{"Value for width should be between 1 and 11.5",
                                                  "Value for Length should be between 0.5 and 22"}));
    EXPECT_EQ(settings.Size, "Custom");
    EXPECT_EQ(settings.Source, "Auto sheet feeder");
    EXPECT_EQ(settings.Orientation, "Portrait");
    EXPECT_DOUBLE_EQ(settings.CustomPaperWidth, 8.5);
    EXPECT_DOUBLE_EQ(settings.CustomPaperLength, 22);
    EXPECT_EQ(settings.NoOfCopies, 1);
    EXPECT_EQ(settings.Top, 0.0f);
    EXPECT_EQ(settings.Bottom, 1.25f);
    EXPECT_TRUE(settings.ShowPrinterDialog);

    // Any other size zeroes both custom values.
    settings.OnShowModal = [&](ui::Form& form) {
        settings.SizeCmbBox->Select(settings.PaperIndex("Custom 80 Column"));
        // The size is no longer Custom, so the 99 is not checked against the limits and OK
        // succeeds. Both stored values become 0, which removes the 8.5 and 22 of the first dialog.
        settings.edtPaperWidth->text = "99";
        ButtonOf(form, " &Ok ").Click();
    };
    ASSERT_TRUE(settings.GetPrinterSettings());
    EXPECT_EQ(settings.Size, "Custom 80 Column");
    EXPECT_EQ(settings.CustomPaperWidth, 0);
    EXPECT_EQ(settings.CustomPaperLength, 0);
}

TEST_F(PrinterSettingsTest, ANonNumericEntryRaisesAndTheDialogStaysOpen) {
    for (const char* edit : {"margin", "copies"}) {
        settings.OnShowModal = [&](ui::Form& form) {
            (std::string(edit) == "margin" ? settings.edtLeft : settings.edtNoOfCopies)->text = "two";
            // The conversion error leaves through Click, before the form is closed, so the user
            // could correct the entry. Cancel then closes the form without converting the bad
            // text, and the call reports false.
            EXPECT_THROW(ButtonOf(form, " &Ok ").Click(), EConvertError) << edit;
            EXPECT_TRUE(form.open);
            ButtonOf(form, " &Cancel ").Click();
            EXPECT_FALSE(form.open);
        };
        EXPECT_FALSE(settings.GetPrinterSettings()) << edit;
    }
}

}  // namespace
}  // namespace kv::test
