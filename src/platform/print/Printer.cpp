#include "platform/print/Printer.h"

#include <cmath>
#include <map>
#include <regex>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"

namespace kv::print {

namespace {

struct PaperSize {
    double widthMm, heightMm;
};

const std::map<std::string, PaperSize>& Papers() {
    static const std::map<std::string, PaperSize> papers{{"a3", {297, 420}},      {"a4", {210, 297}},
                                                         {"a5", {148, 210}},      {"letter", {215.9, 279.4}},
                                                         {"legal", {215.9, 355.6}}};
    return papers;
}

int Pixels(double mm, int resolution) { return static_cast<int>(mm / 25.4 * resolution); }

int NumberAttribute(const pugi::xml_node& node, const char* name, int fallback) {
    const std::string text = node.attribute(name).as_string();
    return text.empty() ? fallback : StrToInt(text);
}

}  // namespace

PageSetup PrinterSettings::Page() const {
    auto it = Papers().find(LowerCase(paper));
    if (it == Papers().end()) throw EConvertError("Printer \"" + name + "\": paper \"" + paper + "\" is not known");
    if (resolution <= 0) throw EConvertError("Printer \"" + name + "\": the resolution must be above 0");
    return {Pixels(it->second.widthMm, resolution), Pixels(it->second.heightMm, resolution), resolution, resolution};
}

std::vector<PrinterSettings> ReadPrinters(const pugi::xml_node& root) {
    std::vector<PrinterSettings> printers;
    for (const pugi::xml_node& node : root.child("printers").children("printer")) {
        PrinterSettings printer;
        printer.name = node.attribute("name").as_string();
        printer.queue = node.attribute("queue").as_string();
        if (const std::string paper = node.attribute("paper").as_string(); !paper.empty()) printer.paper = paper;
        printer.resolution = NumberAttribute(node, "resolution", printer.resolution);
        for (const pugi::xml_node& bin : node.children("bin"))
            printer.bins.push_back({bin.attribute("name").as_string(), NumberAttribute(bin, "code", 0)});
        printers.push_back(std::move(printer));
    }
    return printers;
}

PrinterSettings DefaultPrinter(const pugi::xml_node& root) {
    const std::vector<PrinterSettings> printers = ReadPrinters(root);
    if (printers.empty()) return {};
    const std::string wanted = root.child("printers").attribute("default").as_string();
    for (const PrinterSettings& printer : printers)
        if (SameText(printer.name, wanted)) return printer;
    return printers.front();
}

std::string SendToQueue(const PrinterSettings& printer, const std::string& file, const CommandRunner& run) {
    // A queue name comes from the settings file; one that could read as an option of
    // lp, or that CUPS would not take, is refused before anything runs.
    static const std::regex queueName("[A-Za-z0-9_][A-Za-z0-9_.@+-]*");
    if (printer.queue.empty()) throw Exception("Printer \"" + printer.name + "\" has no queue to print to");
    if (!std::regex_match(printer.queue, queueName))
        throw Exception("Printer queue \"" + printer.queue + "\" is not a valid queue name");
    const os::CommandResult result = run({"lp", "-d", printer.queue, "-o", "media=" + printer.paper, file});
    static const std::regex requestId("request id is (\\S+) \\(");
    std::smatch match;
    if (result.exitCode != 0 || !std::regex_search(result.output, match, requestId))
        throw Exception("Printing to queue \"" + printer.queue + "\" failed: " +
                        (Trim(result.output).empty() ? "lp gave no job id" : Trim(result.output)));
    return match[1];
}

}  // namespace kv::print
