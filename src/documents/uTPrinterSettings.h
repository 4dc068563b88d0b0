// src/documents/uTPrinterSettings.h
//
// The page settings of a print (paper, source, orientation, margins in inches,
// copies, custom size, whether the printer dialog comes first) as plain fields, a
// dialog to edit them, and the writing of them into a printer's device mode before
// printing. The program has no screen: the dialog is a form model whose controls a
// caller (standing in for the user) fills and clicks in OnShowModal; its messages go
// to the ui layer's message sink.
//
//   fields ──GetPrinterSettings──▶ form model ──OnShowModal(form)──▶ OK handler ──▶ fields
//   fields ──SetPrinterSettings(printers)──▶ chosen printer's DeviceMode ──▶ lp options, page size
//   Get/SetPaperSize, Get/SetPaperSource ──▶ the application printer's DeviceMode
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/print/Printer.h"
#include "platform/rtl/StringList.h"
#include "platform/ui/Forms.h"

namespace kv {

class TKvProvider;

class TPrinterSettings {
public:
    TPrinterSettings();
    ~TPrinterSettings();
    TPrinterSettings(const TPrinterSettings&) = delete;
    TPrinterSettings& operator=(const TPrinterSettings&) = delete;

    TStringList SlPaperSizeValue;
    TStringList SlPaperSizeName;
    ui::Edit *edtLeft = nullptr, *edtRight = nullptr, *edtTop = nullptr, *edtBottom = nullptr;
    ui::ComboBox *SizeCmbBox = nullptr, *SourceCmbBox = nullptr;
    ui::Edit *edtNoOfCopies = nullptr, *edtPaperWidth = nullptr, *edtPaperLength = nullptr;
    ui::Button *PortraitRB = nullptr, *LandScapeRB = nullptr;
    bool OkClicked = false;
    ui::Button* chkShowPrinterDialog = nullptr;
    TStringList PrintersSL;
    std::string Size;
    std::string Source;
    std::string Orientation;
    float Left = 0, Top = 0, Bottom = 0, Right = 0;
    int32_t NoOfCopies = 0;
    double CustomPaperWidth = 0, CustomPaperLength = 0;
    bool ShowPrinterDialog = false;
    std::string DevName;
    std::string DialogCaption;
    TStringList FPrinterBinNames;
    std::vector<uint16_t> FPrinterBinCodes;
    TKvProvider* kvp = nullptr;

    // The application's printer object, which the single items read and write.
    print::PrinterList* AppPrinter = nullptr;
    // Plays the user while the dialog is shown: fills the controls of the form and
    // clicks its buttons. The dialog closes when it returns; without it nobody answers
    // and the dialog ends as cancelled.
    std::function<void(ui::Form&)> OnShowModal;

    bool GetPrinterSettings();
    bool SetPrinterSettings(print::PrinterList& Fprinter);
    int GetPaperSize();
    void SetPaperSize(int ps);
    std::string GetPaperSource();
    void SetPaperSource(const std::string& psource);
    // Reloads the bins of the printer named `PrinterName` and answers their names.
    TStringList LoadPrinterBins(const std::string& PrinterName, const std::string& PrinterPort);
    bool DoesBinNameExist(const std::string& BinName) const;
    bool DoesBinCodeExist(uint16_t BinCode) const;
    std::string GetBinNameforBinCode(uint16_t BinCode) const;
    uint16_t GetBinCodeforBinName(const std::string& BinName) const;

    // The first position (from 0) of a paper name, in any case; -1 for none.
    int PaperIndex(const std::string& name) const;

private:
    std::unique_ptr<ui::Form> BuildDialog();
    void SizeChanged();
    void OkHandler(ui::Form& form);
    void WritePaper(print::DeviceMode& mode) const;
    void LoadBins(const print::PrinterSettings& printer);
    int BinIndex(const std::string& BinName) const;
    void Log(const std::string& method, const std::string& message) const;
    // Selects the application printer again and locks its mode; nullptr (after the log
    // line and the message) when it cannot be locked.
    print::DeviceMode* LockAppPrinter(const std::string& method);
};

}  // namespace kv
