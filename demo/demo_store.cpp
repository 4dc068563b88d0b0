// demo/demo_store.cpp
//
// Stores form definitions into a project database the way the platform does, for the
// demo: a shell script cannot write the compressed pieces of a stored definition.
//
//   demo_store <working folder> <project> <name>=<definition.xml> ...
//
//   kvprops.xml, kvapps.xml of the working folder ──runner's connect──▶ project database
//   definition file ──name set to <name>──▶ TKvProvider::SetStructure ──▶ "tstructs"
//
// Each definition is stored under <name>, whatever name its file gives the form.
//
//   demo_store --scramble      password on standard input ──▶ its stored (scrambled) form,
//                              for kvapps.xml's pwd or a <user>.pwd file
//
// The password is read from standard input so that it shows in no process list.
#include <filesystem>
#include <iostream>
#include <string>

#include <pugixml.hpp>

#include "platform/rtl/Exception.h"
#include "runner/uMain.h"
#include "session/uGeneralFunctions.h"

namespace {

// The definition in `file` with its form named `name`; empty when the file is no definition.
bool LoadDefinition(const std::string& file, const std::string& name, pugi::xml_document& doc) {
    if (!doc.load_file(file.c_str())) return false;
    pugi::xml_node form = doc.document_element().find_child(
        [](pugi::xml_node n) { return std::string(n.attribute("cat").value()) == "tstruct"; });
    if (!form) return false;
    form.child("a1").text().set(name.c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--scramble") {
        std::string password;
        std::getline(std::cin, password);
        try {
            std::cout << kv::TGeneralFunctions().EncryptPwd(password) << "\n";
        } catch (const kv::Exception& e) {
            std::cerr << "demo_store: " << e.Message() << "\n";
            return 1;
        }
        return 0;
    }
    if (argc < 4) {
        std::cerr << "usage: demo_store <working folder> <project> <name>=<definition.xml> ...\n"
                     "       demo_store --scramble <the password on standard input\n";
        return 2;
    }
    try {
        // The runner's own start: its local properties hold the database password.
        std::filesystem::current_path(argv[1]);
        kv::TfmMain runner;
        runner.LoadLocalProps();
        runner.dbm->gf->IsService = true;
        runner.dbm->gf->StartPath = std::string(argv[1]) + "/";
        runner.ConnectToProject(argv[2]);
        kv::TKvProvider& provider = *runner.kvprovider;
        for (int i = 3; i < argc; ++i) {
            const std::string arg = argv[i];
            const auto eq = arg.find('=');
            pugi::xml_document doc;
            if (eq == std::string::npos || !LoadDefinition(arg.substr(eq + 1), arg.substr(0, eq), doc)) {
                std::cerr << "demo_store: " << arg << " is not <name>=<definition file>\n";
                return 1;
            }
            provider.SetStructure("tstructs", arg.substr(0, eq), "", doc, false);
        }
    } catch (const kv::Exception& e) {
        std::cerr << "demo_store: " << e.Message() << "\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "demo_store: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
