/*
 * Reads the printers from the settings XML and hands files to the lp command. ReadPrinters builds
 * PrinterSettings, each with a device mode; DefaultPrinter and PrinterList choose among them. Page
 * turns paper, orientation and resolution into pixels to draw on, while SendToQueue turns the same
 * mode into lp options. SendRawJob leaves the settings aside and sends a file as it is. Both
 * senders check the names they are given before the caller's CommandRunner starts lp, and JobIdOf
 * reads the job id from its answer.
 */
#include "platform/print/Printer.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <regex>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"

namespace kv::print {

namespace {

// The papers a device mode names by code, with the keyword lp knows them by.
struct CodedPaper {
    const char* media;
    double widthMm, heightMm;
};

// Built once, on first use. 0 is not a key, which leaves it free to mean "no code" in PaperCodeOf
// and the device mode.
const std::map<int, CodedPaper>& CodedPapers() {
    static const std::map<int, CodedPaper> papers{
        {1, {"Letter", 215.9, 279.4}},         {2, {"LetterSmall", 215.9, 279.4}},
        {3, {"Tabloid", 279.4, 431.8}},        {4, {"Ledger", 431.8, 279.4}},
        {5, {"Legal", 215.9, 355.6}},          {6, {"Statement", 139.7, 215.9}},
        {7, {"Executive", 184.2, 266.7}},      {8, {"A3", 297, 420}},
        {9, {"A4", 210, 297}},                 {10, {"A4Small", 210, 297}},
        {11, {"A5", 148, 210}},                {12, {"B4", 250, 354}},
        {13, {"B5", 182, 257}},                {14, {"Folio", 215.9, 330.2}},
        {15, {"Quarto", 215, 275}},            {16, {"10x14", 254, 355.6}},
        {17, {"11x17", 279.4, 431.8}},         {18, {"Note", 215.9, 279.4}},
        {19, {"Env9", 98.4, 225.4}},           {20, {"Env10", 104.8, 241.3}},
        {21, {"Env11", 114.3, 263.5}},         {22, {"Env12", 120.7, 279.4}},
        {23, {"Env14", 127, 292.1}},           {24, {"ARCHC", 431.8, 558.8}},
        {25, {"ARCHD", 558.8, 863.6}},         {26, {"ARCHE", 863.6, 1117.6}},
        {27, {"EnvDL", 110, 220}},             {28, {"EnvC5", 162, 229}},
        {29, {"EnvC3", 324, 458}},             {30, {"EnvC4", 229, 324}},
        {31, {"EnvC6", 114, 162}},             {32, {"EnvC65", 114, 229}},
        {33, {"EnvISOB4", 250, 353}},          {34, {"EnvISOB5", 176, 250}},
        {35, {"EnvISOB6", 176, 125}},          {36, {"EnvItalian", 110, 230}},
        {37, {"EnvMonarch", 98.4, 190.5}},     {38, {"EnvPersonal", 92.1, 165.1}},
        {39, {"FanFoldUS", 377.8, 279.4}},     {40, {"FanFoldGerman", 215.9, 304.8}},
        {41, {"FanFoldGermanLegal", 215.9, 330.2}}};
    return papers;
}

// The fraction is dropped, not rounded: 210 mm at 600 dpi is 4960.6 and gives 4960.
int Pixels(double mm, int resolution) { return static_cast<int>(mm / 25.4 * resolution); }

// Tenths of a millimetre as lp's millimetres: "2286" -> "228.6".
std::string Millimetres(int tenths) {
    const std::string whole = std::to_string(tenths / 10);
    // Whole millimetres go without a fraction: 2100 gives "210".
    return tenths % 10 == 0 ? whole : whole + "." + std::to_string(std::abs(tenths % 10));
}

// A bin name as an lp keyword: only letters, digits and ".-_" are kept, so a name can
// never add an option of its own ("Tray 1" -> "Tray1").
std::string SlotKeyword(const std::string& name) {
    std::string keyword;
    for (char c : name)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_') keyword += c;
    return keyword;
}

// 0 means the table lacks the name. Media can still pass such a name to lp, but Page finds no size
// for it and raises.
int PaperCodeOf(const std::string& paper) {
    for (const auto& [code, coded] : CodedPapers())
        if (SameText(coded.media, paper)) return code;
    return 0;
}

int NumberAttribute(const pugi::xml_node& node, const char* name, int fallback) {
    // A missing attribute and an empty one both read as empty text, so both give the fallback.
    const std::string text = node.attribute(name).as_string();
    return text.empty() ? fallback : StrToInt(text);
}

// lp's job id from its answer; a failed lp, or one that reports no job, raises.
std::string JobIdOf(const os::CommandResult& result, const std::string& target) {
    // From "request id is office-42 (1 file(s))" this takes "office-42".
    static const std::regex requestId("request id is (\\S+) \\(");
    std::smatch match;
    // Tested first, so that a run cut short is reported as such and not as a missing job id.
    if (result.timedOutAfter > 0)
        throw Exception("Printing to " + target + " failed: " + os::DidNotFinish("lp", result.timedOutAfter));
    // The search runs only when lp ended with 0, and it fills match for the return below. On
    // failure lp's own words become the message, unless they are blank.
    if (result.exitCode != 0 || !std::regex_search(result.output, match, requestId))
        throw Exception("Printing to " + target + " failed: " +
                        (Trim(result.output).empty() ? "lp gave no job id" : Trim(result.output)));
    return match[1];
}

}  // namespace

PageSetup PrinterSettings::Page() const {
    // The mode holds its own measures in tenths of a millimetre. They count only for the
    // user-defined size and when both are above 0; otherwise the table decides.
    double widthMm = mode.paperWidth / 10.0, heightMm = mode.paperLength / 10.0;
    if (mode.paperSize != DeviceMode::dmPaperUser || widthMm <= 0 || heightMm <= 0) {
        // The code in the mode goes before the paper's name, so a paper chosen there overrides the
        // one from the settings.
        auto coded = CodedPapers().find(mode.paperSize != 0 ? mode.paperSize : PaperCodeOf(paper));
        if (coded == CodedPapers().end())
            throw EConvertError("Printer \"" + name + "\": paper \"" + paper + "\" is not known");
        widthMm = coded->second.widthMm;
        heightMm = coded->second.heightMm;
    }
    if (resolution <= 0) throw EConvertError("Printer \"" + name + "\": the resolution must be above 0");
    // Comes after the lookup because the sizes are stated unturned: A4 at 600 dpi is 4960 by 7015
    // pixels, and 7015 by 4960 in landscape.
    if (mode.orientation == DeviceMode::dmOrientLandscape) std::swap(widthMm, heightMm);
    return {Pixels(widthMm, resolution), Pixels(heightMm, resolution), resolution, resolution};
}

std::string PrinterSettings::Media() const {
    // 2100 by 2970 gives "Custom.210x297mm". The measures are not swapped for landscape;
    // SendToQueue sends the orientation as an option of its own.
    if (mode.paperSize == DeviceMode::dmPaperUser)
        return "Custom." + Millimetres(mode.paperWidth) + "x" + Millimetres(mode.paperLength) + "mm";
    auto coded = CodedPapers().find(mode.paperSize);
    return coded != CodedPapers().end() ? coded->second.media : paper;
}

std::vector<PrinterSettings> ReadPrinters(const pugi::xml_node& root) {
    std::vector<PrinterSettings> printers;
    for (const pugi::xml_node& node : root.child("printers").children("printer")) {
        PrinterSettings printer;
        printer.name = node.attribute("name").as_string();
        printer.queue = node.attribute("queue").as_string();
        // Without a paper in the settings, the default of PrinterSettings stays; the resolution
        // below works the same way.
        if (const std::string paper = node.attribute("paper").as_string(); !paper.empty()) printer.paper = paper;
        printer.resolution = NumberAttribute(node, "resolution", printer.resolution);
        for (const pugi::xml_node& bin : node.children("bin"))
            printer.bins.push_back({bin.attribute("name").as_string(), NumberAttribute(bin, "code", 0)});
        DeviceMode& mode = printer.mode;
        // The bits say which members of the mode are set. Orientation and copies are in from the
        // start, the paper size and the source only when the settings give a paper or bins.
        mode.fields = DeviceMode::dmOrientation | DeviceMode::dmCopies;
        // For a pugixml attribute, empty() means that it is missing, not that its text is blank.
        if (!node.attribute("paper").empty()) mode.fields |= DeviceMode::dmPaperSize;
        if (!printer.bins.empty()) mode.fields |= DeviceMode::dmDefaultSource;
        mode.paperSize = PaperCodeOf(printer.paper);
        if (SameText(node.attribute("orientation").as_string(), "landscape"))
            mode.orientation = DeviceMode::dmOrientLandscape;
        printers.push_back(std::move(printer));
    }
    return printers;
}

PrinterSettings DefaultPrinter(const pugi::xml_node& root) {
    const std::vector<PrinterSettings> printers = ReadPrinters(root);
    // With no printers the caller gets default settings, whose name and queue it must not count
    // on; an unmatched default name gives the first printer instead.
    if (printers.empty()) return {};
    const std::string wanted = root.child("printers").attribute("default").as_string();
    for (const PrinterSettings& printer : printers)
        if (SameText(printer.name, wanted)) return printer;
    return printers.front();
}

PrinterList::PrinterList(const pugi::xml_node& root) : printers(ReadPrinters(root)) {
    const std::string wanted = root.child("printers").attribute("default").as_string();
    // -1 makes Current raise. Otherwise the first printer stands until the loop finds the default
    // by name.
    index = printers.empty() ? -1 : 0;
    for (int i = 0; i < Count(); ++i)
        if (SameText(printers[i].name, wanted)) index = i;
}

// Returns the list's own entry, not a copy, so changes stay in the list. The reference holds only
// as long as the vector is not resized.
PrinterSettings& PrinterList::Current() {
    if (index < 0 || index >= Count()) throw Exception("No printer is chosen");
    return printers[index];
}

DeviceMode& PrinterList::Lock() {
    PrinterSettings& printer = Current();
    // An empty queue passes here, so the mode of a printer without one can still be edited;
    // RequireQueue refuses it when a job is sent.
    if (!printer.queue.empty() && !IsQueueName(printer.queue))
        throw Exception("Printer queue \"" + printer.queue + "\" is not known");
    return printer.mode;
}

// A queue name comes from the settings file; one that could read as an option of lp,
// or that CUPS would not take, is refused before anything runs.
bool IsQueueName(const std::string& queue) {
    // The first character cannot be a hyphen, though later ones can: "hp-4" passes and "-d" does
    // not.
    static const std::regex queueName("[A-Za-z0-9_][A-Za-z0-9_.@+-]*");
    return std::regex_match(queue, queueName);
}

void RequireQueue(const PrinterSettings& printer) {
    if (printer.queue.empty()) throw Exception("Printer \"" + printer.name + "\" has no queue to print to");
    if (!IsQueueName(printer.queue))
        throw Exception("Printer queue \"" + printer.queue + "\" is not a valid queue name");
}

std::string SendToQueue(const PrinterSettings& printer, const std::string& file, const CommandRunner& run) {
    RequireQueue(printer);
    const DeviceMode& mode = printer.mode;
    std::vector<std::string> argv{"lp", "-d", printer.queue};
    // For 1 or less the option is left out and lp prints its usual single copy.
    if (mode.copies > 1) argv.insert(argv.end(), {"-n", std::to_string(mode.copies)});
    argv.insert(argv.end(), {"-o", "media=" + printer.Media()});
    if (mode.orientation == DeviceMode::dmOrientLandscape) argv.insert(argv.end(), {"-o", "orientation-requested=4"});
    for (const PrinterBin& bin : printer.bins)
        if (mode.defaultSource != 0 && bin.code == mode.defaultSource && !SlotKeyword(bin.name).empty()) {
            argv.insert(argv.end(), {"-o", "InputSlot=" + SlotKeyword(bin.name)});
            break;
        }
    argv.push_back(file);
    return JobIdOf(run(argv), "queue \"" + printer.queue + "\"");
}

bool IsHostName(const std::string& host) {
    // A label has 1 to 63 characters (1 + 61 + 1) and neither starts nor ends with a hyphen, so a
    // host cannot read as an option. Dotted IPv4 addresses match too; IPv6 ones fail on their
    // colons.
    static const std::string label = "[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?";
    static const std::regex hostName(label + "(\\." + label + ")*");
    // The length is tested first, which keeps overlong text away from the regex.
    return host.size() <= 253 && std::regex_match(host, hostName);
}

std::string SendRawJob(const std::string& file, const std::string& queue, const std::string& host,
                       const CommandRunner& run) {
    // An empty host or queue is allowed: its option is then left out below and lp falls back on
    // its own default.
    if (!host.empty() && !IsHostName(host))
        throw Exception("Print server \"" + host + "\" is not a valid computer name or address");
    if (!queue.empty() && !IsQueueName(queue))
        throw Exception("Printer queue \"" + queue + "\" is not a valid queue name");
    std::vector<std::string> argv{"lp"};
    if (!host.empty()) argv.insert(argv.end(), {"-h", host});
    if (!queue.empty()) argv.insert(argv.end(), {"-d", queue});
    // "raw" asks CUPS to pass the bytes on unfiltered, so the file must already be in the
    // printer's language.
    argv.insert(argv.end(), {"-o", "raw", file});
    // Used only to name the destination in an error message.
    const std::string target = queue.empty() ? std::string("the default queue") : "queue \"" + queue + "\"";
    return JobIdOf(run(argv), host.empty() ? target : target + " on \"" + host + "\"");
}

}  // namespace kv::print
