// The session user's profile: an XML text from the platform's client in the memo
// "userprofile" of "kvuserprofile", and optionally a picture in the blob "userimage"
// of "kvuserprofileimage", one row (in pieces) per user.
//
//   SaveUserProfile(file) ──checked──▶ user's row ──▶ memo ──▶ picture named by "imagefile"
//   GetUserProfile ──▶ start path/<user>.xml ──▶ document (+ start path/<user>.<imgfileext>,
//                                               named in "imgfilename")
//
// Files a caller names are read only inside the local properties' "profileroots" (the
// start path and below when none is listed), links and ".." resolved, and the picture's
// extension must be letters and digits; all is checked before anything is stored.
#include <filesystem>

#include "platform/rtl/Exception.h"
#include "platform/rtl/FileNames.h"
#include "platform/rtl/Text.h"
#include "platform/rtl/TextFile.h"
#include "structstore/uKvProvider.h"

namespace kv {

namespace fs = std::filesystem;

namespace {

std::string Attribute(const pugi::xml_document& doc, const char* name) {
    return doc.document_element().attribute(name).value();
}

// A stored picture may have no extension; one that is given becomes part of a file name.
void RequirePictureExtension(const std::string& ext) {
    if (!ext.empty()) RequireFileExtension(ext);
}

}  // namespace

std::string TKvProvider::UserRows() const {
    return gf().SQLLower + "(username) = " + Quoted(LowerCase(gf().username));
}

std::string TKvProvider::ProfileFile(const std::string& path) const {
    if (const auto inside = PathInsideRoots(path, gf().LocalRoots("profileroots"), gf().StartPath)) return *inside;
    throw Exception("The file \"" + path + "\" is outside the folders allowed for profiles.");
}

std::string TKvProvider::SaveUserProfile(const std::string& profilefile) {
    std::string answer = "done";
    try {
        const std::string file = ProfileFile(profilefile);
        if (!fs::is_regular_file(file)) return profilefile + " does not exists";
        const std::string text = ReadWholeFile(file);
        pugi::xml_document profile;
        const pugi::xml_parse_result parsed = profile.load_buffer(text.data(), text.size());
        std::string picture;
        if (parsed) {
            const std::string named = Attribute(profile, "imagefile");
            if (!named.empty()) picture = ProfileFile(named);
            RequirePictureExtension(Attribute(profile, "imgfileext"));
        }
        const std::string rows = UserRows();
        x->close();
        x->ClearEdit();
        x->Submit("username", gf().username, "c");
        x->AddOrEdit("Kvuserprofile", rows);
        if (!parsed) throw Exception(parsed.description());
        dbm->WriteMemo("userprofile", "kvuserprofile", rows, file);
        Trace("Profile Updated");
        if (!picture.empty() && fs::is_regular_file(picture)) {
            x->close();
            x->ClearEdit();
            x->Submit("username", gf().username, "c");
            x->AddOrEdit("KvuserprofileImage", rows);
            dbm->WriteBlob("userimage", "kvuserprofileimage", rows, picture);
            Trace("Image Updated for Profile");
        }
    } catch (const Exception& e) {
        Trace("Error - " + e.Message());
        answer = e.Message();
    }
    x->close();
    return answer;
}

TXmlDocument TKvProvider::GetUserProfile() {
    auto doc = std::make_unique<pugi::xml_document>();
    try {
        const std::string& user = gf().username;
        const std::string rows = UserRows();
        const std::string file = StartPathFile(user + ".xml");
        dbm->ReadMemo("userprofile", "kvuserprofile", rows, file);
        const pugi::xml_parse_result parsed = doc->load_file(file.c_str());
        if (!parsed) throw Exception("The profile of \"" + user + "\" is no XML document: " + parsed.description());

        x->close();
        x->SetSqlText("select " + gf().SqlNull + "(count(*),0) cnt from kvuserprofileimage where " + rows);
        x->open();
        const bool withPicture = gf().strtointz(x->fieldbyname("cnt")->value) > 0;
        x->close();
        if (withPicture) {
            const std::string ext = Attribute(*doc, "imgfileext");
            RequirePictureExtension(ext);
            const std::string picture = StartPathFile(user + "." + ext);
            dbm->ReadBlob("userimage", "kvuserprofileimage", rows, picture);
            pugi::xml_node root = doc->document_element();
            pugi::xml_attribute named = root.attribute("imgfilename");
            (named ? named : root.append_attribute("imgfilename")).set_value(picture.c_str());
        }
    } catch (const Exception& e) {
        doc->reset();
        doc->append_child("error").text().set(e.Message().c_str());
    }
    x->close();
    return doc;
}

}  // namespace kv
