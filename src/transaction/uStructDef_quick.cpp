// On-demand loading: frames and fields created one at a time from the definition
// document, so that a client that shows some frames gets only their fields and what
// those depend on. Created fields stay in document order in `flds`, whatever the order
// they were asked for in; the lists CeatedFlds and FldCreaedOrder run beside it.
#include <algorithm>

#include "expr/UParse.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "transaction/uStructDef.h"
#include "transaction/uStructDef_xml.h"

namespace kv {

namespace {

// Elements without a "cat" attribute give an empty string here, so they count as no field.
bool IsField(pugi::xml_node element) { return std::string(element.attribute("cat").value()) == "field"; }

// Skips comments and text between elements. A null node has no sibling, so passing one returns
// null and the callers' loops end without a separate check.
pugi::xml_node NextElement(pugi::xml_node node) {
    node = node.next_sibling();
    while (node && node.type() != pugi::node_element) node = node.next_sibling();
    return node;
}

// A comma-enclosed search, so that "dc1" is not found inside "dc12".
bool InList(const std::string& list, const std::string& item) {
    // Pos counts from 1 and gives 0 for no match. Doubled commas do no harm: "dc2" is still found
    // in ",dc1,,dc2,", the form in which the callers join their results.
    return Pos("," + LowerCase(item) + ",", "," + LowerCase(list) + ",") > 0;
}

}  // namespace

// LoadAll reads the whole definition at once. The other start reads just the header element and
// leaves frames and fields to later calls such as CreateSelectedFlds.
TStructDef::TStructDef(const TStructSession& session, const std::string& pName, const pugi::xml_document& x,
                       TQuickStart start)
    : fSession(session), gf(fSession.gf) {
    SaveXDS = std::make_unique<TXDSEdit>(gf, fSession.Connection ? fSession.Connection->DbType : gf.dbase);
    if (start == TQuickStart::LoadAll) {
        InitDefinition(pName, "", "", &x);
    } else {
        // reset copies the document, so the "dcno" attributes added later go into this object's
        // own tree and the caller's document stays unchanged.
        fXML.reset(x);
        pugi::xml_node header = fXML.document_element().find_child(
            [](pugi::xml_node n) { return n.type() == pugi::node_element; });
        if (!header) throw Exception("Structure " + pName + " not found.");
        LoadHeader(header);
    }
    Transid = pName;
    MarkLoadedAsCreated();
}

// What the constructor loaded counts as created, so that no step creates it twice.
void TStructDef::MarkLoadedAsCreated() {
    // Runs once per object. The loop below pairs fields with elements on the assumption that the
    // fields present are the first ones of the document, which no longer holds after fields have
    // been created on demand.
    if (fBookkeeping) return;
    fBookkeeping = true;
    CeatedFlds.Clear();
    FldCreaedOrder.Clear();
    CreatedDcs.Clear();
    std::size_t next = 0;
    int index = 0;
    for (pugi::xml_node child : fXML.document_element().children()) {
        if (child.type() != pugi::node_element) continue;
        // The nth loaded field belongs to the nth field element. With the elements header, dc1, a,
        // b the indexes are 0 to 3, so FldCreaedOrder becomes 2, 3 while CeatedFlds becomes a, b.
        // Position i in both lists describes flds[i].
        if (IsField(child) && next < flds.size()) {
            CeatedFlds.Add(LowerCase(flds[next++]->FieldName));
            FldCreaedOrder.Add(IntToStr(index));
        }
        // Counts every element, not just fields, exactly as ElementIndex does; the two numberings
        // are compared in PlaceCreatedField and must stay the same.
        ++index;
    }
    // A number's position in CreatedDcs is used as the index into frames, so both must grow
    // together and in the same order.
    for (const auto& f : frames) CreatedDcs.Add(IntToStr(f->FrameNo));
    priorfrmno = flds.empty() ? 0 : flds.back()->FrameNo;
}

// A field element carries the number of its frame ("dcno"), as a service writes it while
// loading: elements that lack it get the number of the frame element before them.
void TStructDef::NumberFieldElements() {
    // A "dcno" already present is kept. Fields ahead of the first frame element, or behind one
    // with an empty number, stay unnumbered, and FrameOfElement throws for them.
    std::string frameNo;
    for (pugi::xml_node child : fXML.document_element().children()) {
        if (child.type() != pugi::node_element) continue;
        const std::string cat = child.attribute("cat").value();
        if (cat == "dc") frameNo = structdef::ChildText(child, "a3");
        if (cat != "field" || child.attribute("dcno") || frameNo.empty()) continue;
        child.append_attribute("dcno").set_value(frameNo.c_str());
    }
}

// Works on numbered elements, so NumberFieldElements has to run before fields are looked up by
// frame.
int TStructDef::FrameOfElement(pugi::xml_node element) const {
    pugi::xml_attribute dcno = element.attribute("dcno");
    if (!dcno)
        throw Exception("Field " + std::string(element.name()) + " of structure " + Transid +
                        " belongs to no frame: no frame element comes before it");
    return IntegerText(dcno.value(), "dcno", "field " + std::string(element.name()));
}

// Position among the element children of the root, from 0, with header and frames included; -1
// when the node is not one of those children.
int TStructDef::ElementIndex(pugi::xml_node element) const {
    int index = 0;
    for (pugi::xml_node child : fXML.document_element().children()) {
        if (child == element) return index;
        if (child.type() == pugi::node_element) ++index;
    }
    return -1;
}

// The value of act decides how much is created: "fload" takes the listed fields with their
// parents, "dep" the listed fields with GetDependants set, "dcload" the fields and fill grids of
// one target frame or of the visible frames. Other values create the frames and the first field
// found after each. Fields that exist already are reused, so repeated calls add to what is there.
void TStructDef::CreateSelectedFlds(const std::string& act, const std::string& sname, const std::string& fldlist,
                                    const std::string& visibleDCs, const std::string& fglist,
                                    const std::string& fillgriddc) {
    MarkLoadedAsCreated();
    // Must come before creation starts: FrameOfElement throws without "dcno", and
    // CreateFrameFields stops at the first element that lacks it.
    NumberFieldElements();
    fSelecting = true;
    GetDependants = false;
    try {
        pugi::xml_node root = fXML.document_element();
        pugi::xml_node header = root.child(sname.c_str());
        // An empty or unknown sname falls back to the first element of the document, the one the
        // constructor takes as header.
        if (sname.empty() || !header)
            header = root.find_child([](pugi::xml_node n) { return n.type() == pugi::node_element; });
        LoadHeader(header);
        if (act == "fload") {
            GetPList = ForDep = true;
            CreateAllFrames();
            CreateListedFields(fldlist, visibleDCs, fglist);
        } else if (act == "dep") {
            ForDep = GetDependants = true;
            CreateAllFrames();
            CreateListedFields(fldlist, visibleDCs, fglist);
        } else if (act == "dcload") {
            GetDependants = true;
            CreateAllFrames();
            if (!fillgriddc.empty())
                LoadDcFillGrids(fldlist, "", fillgriddc, fglist);
            else if (!fglist.empty())
                LoadDcFillGrids(fldlist, visibleDCs, "", fglist);
        } else {
            CreateAllFrames();
        }
    } catch (...) {
        // The flags describe a selection in progress and are cleared on failure too. Frames and
        // fields created before the exception remain, and quickload is not set.
        fSelecting = false;
        GetDependants = false;
        throw;
    }
    fSelecting = false;
    GetDependants = false;
    quickload = true;
}

// Frames are looked up as dc1, dc2 and so on until a name is missing, so with dc1, dc2 and dc4 the
// loop ends after two. Running this first fills CreatedDcs, which SelectFrame depends on.
void TStructDef::CreateAllFrames() {
    pugi::xml_node root = fXML.document_element();
    for (int n = 1;; ++n) {
        pugi::xml_node frame = root.child(("dc" + IntToStr(n)).c_str());
        if (!frame) return;
        CreateDc(frame);
        pugi::xml_node next = NextElement(frame);
        while (next && !IsField(next)) next = NextElement(next);
        if (next) QuickLoadField(next);
    }
}

// Makes the frame current whether it is new or already there. The number is recorded after
// LoadFrame, so a frame that fails to load is not listed as created.
void TStructDef::CreateDc(pugi::xml_node element) {
    const std::string number = structdef::ChildText(element, "a3");
    const int at = CreatedDcs.IndexOf(number);
    if (at >= 0) {
        frm = frames[at].get();
        return;
    }
    LoadFrame(element);
    if (!framenames.empty() && framenames[0] == ',') framenames.erase(0, 1);
    CreatedDcs.Add(number);
}

// A number that has not been created leaves the current frame as it was, without an error.
void TStructDef::SelectFrame(int n) {
    const int at = CreatedDcs.IndexOf(IntToStr(n));
    if (at >= 0) frm = frames[at].get();
}

// The caller selects frame n first, since the loop creates fields in whatever frame is current.
// The walk takes the unbroken run of elements numbered n right after the frame element and ends at
// the first other element, whatever its kind.
void TStructDef::CreateFrameFields(int n, const std::string& fldlist) {
    pugi::xml_node root = fXML.document_element();
    for (pugi::xml_node next = NextElement(root.child(("dc" + IntToStr(n)).c_str()));
         next && std::string(next.attribute("dcno").value()) == IntToStr(n); next = NextElement(next))
        QuickLoadField(next);
    // In the "fload" and "dep" modes CreateListedFields creates the listed fields itself, each in
    // its own frame.
    if (ForDep) return;
    for (const std::string& name : ListItems(fldlist)) {
        pugi::xml_node element = root.child(name.c_str());
        if (!element) continue;
        SelectFrame(FrameOfElement(element));
        QuickLoadField(element);
    }
}

void TStructDef::CreateListedFields(const std::string& fldlist, const std::string& visibleDCs,
                                    const std::string& fglist) {
    pugi::xml_node root = fXML.document_element();
    std::string handled;
    // Keeps its value across the whole list, so each frame is visited once. If the first field is
    // in dc3, frames 1 to 3 are handled; a later field in dc1 finds its frame in handled and goes
    // straight to creation.
    int i = 1;
    bool gridsDone = false;
    for (const std::string& name : ListItems(fldlist)) {
        pugi::xml_node element = root.child(name.c_str());
        if (!element) continue;
        const int d = FrameOfElement(element);
        if (!InList(handled, "dc" + IntToStr(d))) {
            for (; i <= d; ++i) {
                const std::string dc = "dc" + IntToStr(i);
                std::string grids;
                if (!visibleDCs.empty() && !fglist.empty() && Pos(dc, visibleDCs) > 0 && Pos(dc, fglist) > 0)
                    grids = LoadVisibleFillGrids(fldlist, "", dc, fglist);
                if (!grids.empty()) {
                    handled += grids;
                    gridsDone = true;
                } else if (pugi::xml_node frame = root.child(dc.c_str())) {
                    CreateDc(frame);
                    handled += "," + dc + ",";
                }
            }
        }
        SelectFrame(d);
        if (GetPList) LoadParentFields(name);
        // Selected again because loading the parents may leave another frame current, and
        // QuickLoadField puts the field into the current one.
        SelectFrame(d);
        QuickLoadField(element);
    }
    // Taken when no grid was loaded on the way, for instance when fldlist is empty; this time the
    // visible frames decide instead of a single target.
    if (!gridsDone) LoadVisibleFillGrids(fldlist, visibleDCs, "", fglist);
}

std::string TStructDef::LoadVisibleFillGrids(const std::string& fldlist, const std::string& visibleDCs,
                                             const std::string& target, const std::string& fglist) {
    pugi::xml_node root = fXML.document_element();
    std::string result;
    for (const std::string& item : ListItems(fglist)) {
        // Items have the form frame`grid. For "dc2`fg1" the tick is at 4, giving frame "dc2" and
        // grid "fg1".
        const int tick = Pos("`", item);
        const std::string frame = tick > 0 ? Copy(item, 1, tick - 1) : item;
        const std::string grid = tick > 0 ? Copy(item, tick + 1, static_cast<int>(item.size())) : "";
        const bool isTarget = SameText(frame, target);
        // The target frame is taken whether visible or not. Other frames must appear in visibleDCs
        // in single quotes, which keeps 'dc1' from matching 'dc12'.
        if (!isTarget && Pos("'" + frame + "'", visibleDCs) == 0) continue;
        const int n = IntegerText(Copy(frame, 3, static_cast<int>(frame.size())), "fill grid frame", item);
        SelectFrame(n);
        CreateFrameFields(n, fldlist);
        // An item whose grid part repeats the frame name asks for the frame's fields alone.
        if (!SameText(grid, frame)) {
            // A grid loaded earlier is made current again instead of being loaded twice;
            // CreateFgMapFields works on the current one.
            const auto loaded = std::find_if(fgs.begin(), fgs.end(), [&](const auto& g) { return g->fname == grid; });
            if (loaded != fgs.end())
                fg = loaded->get();
            else
                LoadFillGrid(root.child(grid.c_str()));
            CreateFgMapFields();
        }
        result += "," + frame + ",";
        if (isTarget) break;
    }
    return result;
}

std::string TStructDef::LoadDcFillGrids(const std::string& fldlist, const std::string& visibleDCs,
                                        const std::string& target, const std::string& fglist) {
    std::string result = LoadVisibleFillGrids(fldlist, visibleDCs, target, fglist);
    // The target had no item in fglist, so its fields are still created, just without a grid.
    if (result.empty() && !fldlist.empty() && !target.empty()) {
        const int n = IntegerText(Copy(target, 3, static_cast<int>(target.size())), "fill grid frame", target);
        SelectFrame(n);
        CreateFrameFields(n, fldlist);
    }
    return result;
}

void TStructDef::LoadParentFields(const std::string& fieldname) {
    for (const std::string& name : ListItems(GetParents(fieldname))) GetField(name);
}

// A loader of the whole definition has created the mapped fields already.
void TStructDef::CreateFgMapFields() {
    if (!fBookkeeping || !fg) return;
    // The mapped names are looked up as root elements exactly as written; a name without an
    // element is skipped.
    for (int i = 0; i < fg->Map.Count(); ++i)
        if (pugi::xml_node element = fXML.document_element().child(fg->Map.Names(i).c_str()))
            CreateOnDemand(element);
}

// The field of an element, created in its own frame when it is missing; the current
// frame stays as it was.
pFld TStructDef::CreateOnDemand(pugi::xml_node element) {
    const std::string name = LowerCase(structdef::ChildText(element, "a1"));
    int at = CeatedFlds.IndexOf(name);
    if (at < 0) {
        const pfrm current = frm;
        SelectFrame(FrameOfElement(element));
        QuickLoadField(element);
        frm = current;
        // Looked up again because the creation, and any dependents it created, may have shifted
        // positions in the list.
        at = CeatedFlds.IndexOf(name);
    }
    // Null when nothing was created: the element is not a field, loading is switched off by
    // FldLoadedDuringStructLoad, or the field is still being read further up the call chain.
    return at < 0 ? nullptr : flds[at].get();
}

// The element named fieldname, else by the lower-cased name, else the element at the
// place of the lower-cased name in a lower-cased copy of the definition.
pugi::xml_node TStructDef::FindElement(const std::string& fieldname) {
    pugi::xml_node root = fXML.document_element();
    if (pugi::xml_node element = root.child(fieldname.c_str())) return element;
    const std::string lower = LowerCase(fieldname);
    if (pugi::xml_node element = root.child(lower.c_str())) return element;
    // Built on the first name that both direct lookups miss, then kept. Lower-casing leaves the
    // order of elements alone, so an index found in the copy is valid in the real document.
    if (!tmpSXML) {
        struct Writer : pugi::xml_writer {
            std::string text;
            void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
        } writer;
        fXML.save(writer, "", pugi::format_raw);
        tmpSXML = std::make_unique<pugi::xml_document>();
        tmpSXML->load_string(LowerCase(writer.text).c_str());
    }
    int index = 0;
    for (pugi::xml_node child : tmpSXML->document_element().children()) {
        if (child.type() != pugi::node_element) continue;
        if (child.name() == lower) {
            // Counts index down over the real elements: a match at 2 passes two elements and
            // returns the third.
            for (pugi::xml_node real : root.children())
                if (real.type() == pugi::node_element && index-- == 0) return real;
        }
        ++index;
    }
    return {};
}

void TStructDef::QuickLoadField(pugi::xml_node element) {
    if (!FldLoadedDuringStructLoad || !IsField(element)) return;
    const std::string name = LowerCase(structdef::ChildText(element, "a1"));
    if (const int at = CeatedFlds.IndexOf(name); at >= 0) {
        fld = flds[at].get();
        return;
    }
    // A field whose dependents name it back is created once.
    if (std::find(fInProgress.begin(), fInProgress.end(), name) != fInProgress.end()) return;
    if (!Parser)
        throw Exception("Field " + std::string(element.name()) + " of structure " + Transid +
                        " cannot be created on demand: the structure has no evaluator");
    if (!frm)
        throw Exception("Field " + std::string(element.name()) + " of structure " + Transid +
                        " cannot be created on demand: no frame of it is created");
    // Works as a stack. Nested reads remove their own names on success and on failure, so pop_back
    // takes off this field's name.
    fInProgress.push_back(name);
    std::unique_ptr<TFld> owned;
    const pfrm frame = frm;
    const bool outerQuick = fQuick;  // a field read on demand may create its dependents on demand
    try {
        // While set, LoadListOfValues skips reading the values of a select field. The previous
        // setting is restored afterwards because these calls can nest.
        fQuick = true;
        owned = ReadField(element);
        fQuick = outerQuick;
    } catch (...) {
        fQuick = outerQuick;
        fInProgress.pop_back();
        throw;
    }
    fInProgress.pop_back();
    frm = frame;  // the dependents read above may have been created in other frames
    TFld& f = *owned;
    // A field without a data type is registered as 'c'.
    Parser->RegisterVar(f.FieldName, f.DataType.empty() ? 'c' : f.DataType[0], "");
    if (!Trim(f.cexp).empty()) f.Exprn = Parser->Prepare(f.cexp);
    if (!Trim(f.cvalexp).empty()) f.ValExprn = Parser->Prepare(f.cvalexp);
    // Placed last, since dependents created during the read have already changed flds; the
    // position is worked out against the lists as they are now.
    PlaceCreatedField(std::move(owned), ElementIndex(element));
}

// Right after the field of the element before it, else before the first field of a
// later element, else at the end.
void TStructDef::PlaceCreatedField(std::unique_ptr<TFld> owned, int elementIndex) {
    TFld& f = *owned;
    // -1 marks a frame that has no start yet.
    if (frm->StartIndex == -1) frm->StartIndex = fcount;
    if (frm->FrameNo != priorfrmno) {
        priorfrmno = frm->FrameNo;
        MakeProperStartIndex();
    }
    int position = static_cast<int>(flds.size());
    // With FldCreaedOrder 2, 5, 9, element 6 finds 5 at position 1 and goes to 2. Element 4 finds
    // no 3, so it goes before 5, at position 1. Element 12 finds neither and goes to the end, 3.
    const int previous = FldCreaedOrder.IndexOf(IntToStr(elementIndex - 1));
    if (previous >= 0) {
        position = previous + 1;
    } else {
        for (int i = 0; i < FldCreaedOrder.Count(); ++i)
            if (StrToInt(FldCreaedOrder[i]) > elementIndex) {
                position = i;
                break;
            }
    }
    if (!f.readonly && !f.hidden) LastFieldNo = position;
    // The three inserts use the same position, which keeps flds and both lists parallel; lookups
    // by name index flds directly. Moving the pointer leaves the field object where it is, so f
    // stays valid.
    flds.insert(flds.begin() + position, std::move(owned));
    CeatedFlds.Insert(position, LowerCase(f.FieldName));
    FldCreaedOrder.Insert(position, IntToStr(elementIndex));
    fld = &f;
    ++frm->FieldCount;
    ++fcount;
}

// Start indexes are running totals of the field counts in frame order: counts 3, 2, 4 give 3 for
// the second frame and 5 for the third. The first frame keeps the start it has.
void TStructDef::MakeProperStartIndex() {
    int before = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (i > 0) frames[i]->StartIndex = before;
        before += frames[i]->FieldCount;
    }
}

}  // namespace kv
