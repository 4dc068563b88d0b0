// Local properties ("kvprops.xml": values read and written as if they were
// registry values), the application properties with the nodes that point into
// them, lookups on direct children of XML nodes, and ini files beside the program.
#include <cerrno>
#include <filesystem>
#include <sstream>
#include <unistd.h>

#include "platform/os/ProgramPath.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/Text.h"
#include "platform/rtl/TextFile.h"
#include "platform/xml/XmlNodes.h"
#include "session/uGeneralFunctions.h"

namespace kv {

namespace {

// Keeps settings in XML trees held in memory and gives them out as plain text. GetRegistry reads
// direct children of LocalProps, and SetRegistry changes the tree through writenode and then saves
// the whole document. LoadAppProps fills AppXML and must run before GetGlobalProperty can find its
// values. Lookups that find nothing return an empty node or empty text, so callers test the
// result, while SetRegistry and CipherKeyText throw when what they need is absent.
const char kLocalPropsFile[] = "kvprops.xml";
const char kDbPasswordSetting[] = "dbpassword";
const char kDefaultDbPassword[] = "jqz";
const char kCipherKeySetting[] = "cipherkey";

// A missing element and an empty one both read as empty text, so callers cannot tell them apart.
std::string TextOf(pugi::xml_node node) { return node ? node.text().as_string() : ""; }

void SaveDocument(pugi::xml_node anyNode, const std::string& path) {
    std::ostringstream out;
    // Printing starts at the root, so whichever node is passed, the complete document is written,
    // without an XML declaration.
    anyNode.root().print(out, "\t", pugi::format_default | pugi::format_no_declaration);
    // The whole file is replaced at once, so a reader never sees half of it; a file
    // that may not be written is refused as writing it in place would be.
    if (access(path.c_str(), F_OK) == 0 && access(path.c_str(), W_OK) != 0) throw EInOutError(errno);
    WriteFileAtomically(path, out.str());
}

}  // namespace

std::string TGeneralFunctions::DefaultDbPassword() const {
    std::string value = GetRegistry(kDbPasswordSetting);
    return value.empty() ? kDefaultDbPassword : value;
}

std::string TGeneralFunctions::CipherKeyText() const {
    std::string value = GetRegistry(kCipherKeySetting);
    // There is no built-in key to fall back on; an empty element is treated like a missing one.
    if (value.empty())
        throw Exception(std::string("No cipher key is set: add the element \"") + kCipherKeySetting +
                        "\" to " + kLocalPropsFile);
    return value;
}

void TGeneralFunctions::SetRegistry(const std::string& RegistryString, const std::string& KeyValue) {
    if (!LocalProps) throw Exception(std::string("The local properties (") + kLocalPropsFile + ") are not loaded");
    // The element name is lowered on writing, while GetRegistry matches it exactly: a value set as
    // "CipherKey" is read back as "cipherkey".
    writenode(LocalProps, LowerCase(RegistryString), KeyValue);
    // StartPath is joined to the file name as it is, so it must end with a path separator.
    SaveDocument(LocalProps, StartPath + kLocalPropsFile);
}

std::string TGeneralFunctions::GetRegistry(const std::string& RegistryString) const {
    return LocalProps ? TextOf(LocalProps.child(RegistryString.c_str())) : "";
}

std::string TGeneralFunctions::GetGlobalProperty(const std::string& propname) const {
    return GlobalProps ? TextOf(GlobalProps.child(propname.c_str())) : "";
}

void TGeneralFunctions::LoadAppProps(const pugi::xml_document& app) {
    // The document is copied into AppXML, so the caller's may go away afterwards. The reset also
    // ends the life of nodes taken from the earlier content, which is why GlobalProps and
    // mailprops are taken again right after it. Without a "mail" element mailprops is an empty
    // node.
    AppXML.reset(app);
    GlobalProps = FirstElement(AppXML.document_element());
    mailprops = GlobalProps.child("mail");
}

void TGeneralFunctions::IWrite(const std::string& ININame, const std::string& Context,
                               const std::string& RegistryString, const std::string& KeyValue) {
    TIniFile(ProgramFolder() + ININame).WriteString(Context, RegistryString, KeyValue);
}

std::string TGeneralFunctions::IRead(const std::string& ININame, const std::string& Context,
                                     const std::string& RegistryString) {
    return TIniFile(ProgramFolder() + ININame).ReadString(Context, RegistryString, "");
}

// Looks at direct children and ignores case, unlike pugixml's own child(), which compares names
// exactly. The first match in document order wins.
pugi::xml_node TGeneralFunctions::FindNode(pugi::xml_node n, const std::string& name) const {
    const std::string wanted = LowerCase(name);
    for (pugi::xml_node child : n.children())
        if (child.type() == pugi::node_element && LowerCase(child.name()) == wanted) return child;
    return {};
}

pugi::xml_node TGeneralFunctions::SeekNode(pugi::xml_node N, const std::string& Name, const std::string& Attr,
                                           const std::string& Value) const {
    for (pugi::xml_node child : N.children(Name.c_str())) {
        pugi::xml_attribute attribute = child.attribute(Attr.c_str());
        // The attribute must exist: a missing one also reads as empty text and would otherwise
        // match an empty Value.
        if (attribute && Value == attribute.value()) return child;
    }
    return {};
}

pugi::xml_node TGeneralFunctions::SeekNode(pugi::xml_node N, const std::string& Name,
                                           const std::string& Value) const {
    for (pugi::xml_node child : N.children(Name.c_str()))
        if (Value == child.text().as_string()) return child;
    return {};
}

pugi::xml_node TGeneralFunctions::writenode(pugi::xml_node pnode, const std::string& name, const std::string& value) {
    pugi::xml_node child = pnode.child(name.c_str());
    // An existing child is reused, so writing a name again replaces its text instead of adding a
    // second element. On an empty parent node nothing is added and an empty node comes back, hence
    // the check in SetRegistry.
    if (!child) child = pnode.append_child(name.c_str());
    child.text().set(value.c_str());
    return child;
}

// The list has at least one entry. Non-blank "root" texts come trimmed and in document order; when
// there are none, StartPath stands in, or the current folder if that is empty too. The case of the
// element name does not matter, but "root" must be in lower case.
std::vector<std::string> TGeneralFunctions::LocalRoots(const std::string& element) const {
    std::vector<std::string> roots;
    if (pugi::xml_node node = FindNode(LocalProps, element))
        for (pugi::xml_node r = node.child("root"); r; r = r.next_sibling("root"))
            if (!Trim(r.text().get()).empty()) roots.push_back(Trim(r.text().get()));
    if (roots.empty()) roots.push_back(StartPath.empty() ? std::filesystem::current_path().string() : StartPath);
    return roots;
}

}  // namespace kv
