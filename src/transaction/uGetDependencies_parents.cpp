// The newer layout: "a66" of each field becomes the field, its parents, "~" and the
// further fields its dependents need; each frame gets the parents of its grid fields
// ("plist"); mobile clients get the form as JSON.
#include "expr/UOmbrinEVAL.h"
#include "platform/rtl/Text.h"
#include "transaction/uDependencyLists.h"
#include "transaction/uGetDependencies.h"

namespace kv {

using deplist::AddOnce;
using deplist::Contains;
using deplist::Join;
using deplist::JsonEntry;
using deplist::Split;

namespace {

const char* TF(bool flag) { return flag ? "T" : "F"; }

// The names of a parents text, "~" read as ",".
std::vector<std::string> NamesOf(const std::string& text) { return Split(StringReplace(text, "~", ",", rfReplaceAll)); }

// A parents text without a leading entry naming the owner itself: a text written with
// the owner's name first must not make the owner its own parent.
std::string ParentsOf(const std::string& owner, const std::string& text) {
    // The first name ends at a comma or "~"; with neither, `end` is npos and `substr` takes the
    // whole text. For owner "qty", "qty,rate~disc" gives "rate~disc", "qty~disc" gives "~disc" and
    // "qty" alone gives an empty text.
    const std::size_t end = text.find_first_of(",~");
    if (!SameText(text.substr(0, end), owner)) return text;
    if (end == std::string::npos) return "";
    // The "~" is kept so that the caller can still tell that no direct parents precede it.
    return text[end] == ',' ? text.substr(end + 1) : text.substr(end);
}

}  // namespace

void TGetDependencies::ExtendParents() { RewriteParents(true); }

// Also rewrites "a66" and "plist" throughout the document, not just for FrameNo. A frame element
// or attribute that does not exist yields an empty text, since pugixml's null handles can be read.
std::string TGetDependencies::GetDCParentList(int FrameNo) {
    RewriteParents(false);
    return xml.document_element().child(("dc" + IntToStr(FrameNo)).c_str()).attribute("plist").value();
}

// The text of an element, or its children's texts joined by "," when it has any.
std::string TGetDependencies::ListText(pugi::xml_node node) const {
    std::vector<std::string> parts;
    for (pugi::xml_node child : node.children())
        if (child.type() == pugi::node_element) parts.push_back(child.text().get());
    return parts.empty() ? std::string(node.text().get()) : Join(parts);
}

// With `fromAttribute`, the names in "plist" get the prefix "s" so that every entry has one kind
// letter before its name, which RewriteParents strips again.
std::string TGetDependencies::DependentsText(pugi::xml_node element, bool fromAttribute) const {
    pugi::xml_node a58 = element.child("a58");
    if (!fromAttribute) return ListText(a58);
    std::vector<std::string> entries;
    for (const std::string& name : Split(a58.attribute("plist").value())) entries.push_back("s" + name);
    for (const std::string& entry : Split(a58.text().get())) entries.push_back(entry);
    return Join(entries);
}

// One pass in form order that relies on the fields of a frame being adjacent in `flds`, because a
// change of FrameNo opens and closes a frame. `withJson` also selects how "a58" and "a66" are
// read: as plain text, or through ListText.
void TGetDependencies::RewriteParents(bool withJson) {
    pugi::xml_node root = xml.document_element();
    const bool json = withJson && gf.MobileWSFlag;
    TStringList frameParents;
    for (std::size_t i = 0; i < sdef->flds.size(); ++i) {
        const TFld& f = *sdef->flds[i];
        const pfrm frame = sdef->GetFrame("dc" + IntToStr(f.FrameNo));
        // The frame's entry goes out once, ahead of its first field.
        if (json && frame && (i == 0 || sdef->flds[i - 1]->FrameNo != f.FrameNo))
            StructJson += FrameJson(*frame) + ",";
        pugi::xml_node element = root.child(f.FieldName.c_str());
        const std::string deps = DependentsText(element, withJson);
        std::string parentsText;
        if (pugi::xml_node a66 = element.child("a66")) {
            // Only grid fields whose values are worked out, by SQL with parameters or by an
            // expression, pass their parents on to the frame.
            const bool gridNeeds = f.AsGrid && ((!Trim(f.SQL.Text()).empty() && f.HasParams) || !Trim(f.cexp).empty());
            auto joinFrame = [&](const std::string& name) {
                if (gridNeeds && !name.empty() && frameParents.IndexOf(name) < 0) frameParents.Add(name);
            };
            const std::string parents = ParentsOf(f.FieldName, withJson ? a66.text().get() : ListText(a66));
            for (const std::string& name : NamesOf(parents)) joinFrame(name);
            // For field "amt", parents "qty,rate" give "amt,qty,rate", while "~disc" gives
            // "amt~disc" without a comma.
            parentsText = f.FieldName + (parents.empty() ? "" : (parents[0] == '~' ? "" : ",") + parents);
            // Starting from the field and its own parents keeps both out of `collected`, and
            // adding each new name keeps out duplicates when several dependents share a need.
            std::vector<std::string> known = NamesOf(parentsText), collected;
            for (const std::string& entry : Split(deps)) {
                // The first character is the kind letter, not part of the name.
                const std::string name = entry.substr(1);
                pugi::xml_node dependent = root.child(name.c_str());
                std::string needs = ParentsOf(name, withJson ? dependent.child("a66").text().get()
                                                             : ListText(dependent.child("a66")));
                // A dependent such as "dc3" with no parents text of its own takes the parameters
                // of the first fill grid targeting frame 3 that has some. A suffix that is no
                // number becomes -1.
                if (needs.empty() && LowerCase(Copy(name, 1, 2)) == "dc") {
                    const int target = StrToIntDef(name.substr(2), -1);
                    for (const auto& g : sdef->fgs)
                        if (g->TargetFrame == target && needs.empty()) needs = g->ParamNames;
                }
                for (const std::string& n : NamesOf(needs)) {
                    if (Contains(known, n)) continue;
                    known.push_back(n);
                    collected.push_back(n);
                    joinFrame(n);
                }
            }
            // "amt,qty" with "disc" collected becomes "amt,qty~disc". The text may already hold a
            // "~"; NamesOf reads each one as a comma, so a second does no harm there.
            if (!collected.empty()) parentsText += "~" + Join(collected);
            a66.text().set(parentsText.c_str());
        }
        const bool lastOfFrame = i + 1 == sdef->flds.size() || sdef->flds[i + 1]->FrameNo != f.FrameNo;
        if (lastOfFrame) {
            // Runs before the count is tested, so a frame whose fields contributed nothing can
            // still get a "plist" from the names added here.
            GridParamFields(f.FrameNo, frameParents);
            // With nothing gathered, a "plist" already on the frame stays as it is.
            if (frameParents.Count() > 0) {
                pugi::xml_node dc = root.child(("dc" + IntToStr(f.FrameNo)).c_str());
                pugi::xml_attribute plist = dc.attribute("plist");
                (plist ? plist : dc.append_attribute("plist")).set_value(Join(frameParents.Items()).c_str());
            }
            // Without this, the next frame would inherit these parents.
            frameParents.Clear();
        }
        // Fields without "a66" are listed too, with empty parents. The serial number counts from 1
        // across the whole form and does not restart per frame.
        if (json) StructJson += FieldJson(f, static_cast<int>(i) + 1, element, deps, parentsText) + ",";
    }
}

std::string TGetDependencies::FrameJson(const TFrm& frame) const {
    return JsonEntry({{"dcname", "dc" + IntToStr(frame.FrameNo)},
                      {"dc_caption", frame.caption},
                      {"allowchange", TF(frame.AllowChange)},
                      {"allowempty", TF(frame.AllowEmpty)},
                      {"asgrid", TF(frame.AsGrid)},
                      {"addrow", TF(frame.AllowAddRow)},
                      {"deleterow", TF(frame.AllowDeleteRow)}});
}

std::string TGetDependencies::FieldJson(const TFld& f, int sno, pugi::xml_node element, const std::string& deps,
                                        const std::string& parents) const {
    // For "data_type" a component type wins, then "s" for select entry, then the plain data type.
    std::vector<std::pair<std::string, std::string>> m = {
        {"sno", IntToStr(sno)},
        {"dcname", "dc" + IntToStr(f.FrameNo)},
        {"fld_name", f.FieldName},
        {"fld_caption", f.DefCaption},
        {"fld_type", f.DataType},
        {"data_type", !f.ComponentType.empty() ? f.ComponentType : f.ModeofEntry == "select" ? "s" : f.DataType},
        {"fld_decimal", IntToStr(f.Dec)}};
    if (f.FromList) {
        std::vector<std::string> values;
        for (pugi::xml_node v : element.child("a7").child("a25").children())
            if (v.type() == pugi::node_element) values.push_back(v.text().get());
        // "fld_value" and "fldsql" are left out when empty, whereas the other keys are always
        // written.
        if (!values.empty()) m.push_back({"fld_value", Join(values)});
    }
    m.push_back({"hidden", TF(f.hidden)});
    m.push_back({"readonly", TF(f.readonly)});
    if (!Trim(f.SQL.Text()).empty()) m.push_back({"fldsql", Trim(f.SQL.Text())});
    m.insert(m.end(), {{"srcfld", f.SourceField},
                       {"expression", f.cexp},
                       {"data_width", IntToStr(f.Width)},
                       {"allowchange", TF(f.AllowChange)},
                       {"allowempty", TF(f.Empty)},
                       {"password_char", f.pwchar ? std::string(1, f.pwchar) : ""},
                       {"setcarry", TF(f.SetCarry)},
                       {"modeofentry", f.ModeofEntry},
                       {"depflds", deps},
                       {"parentflds", parents}});
    return JsonEntry(m);
}

}  // namespace kv
