// src/upgrade/uUpdateMgr_definitions.cpp
//
// The steps that rewrite stored definitions or follow what they name:
//
//   alignmentcorrection        iviews: numeric columns ("a4" = "n") get "a14" = "Left", once:
//                              not where pdfprops (7.3, sql/) shows the project past it
//   updateprintform            tstructs: pform = "yes" when prints holds a form of it
//   updatepdfflagtotstructsxml tstructs named by pdfprops: pdf = "yes"
//   updateimgtable             pages, forms, reports, trees ──image names──▶ images.imgcount,
//                              then, in the run that adds imgcount, the images nobody names are deleted
//   updatepdfformat            pdfprops backed up (a name of the same second gets "_2", …),
//                              then each unconverted form band by band (uPdfBands) ──▶ format "new"
//
// Each definition is read and saved through the structure store under its own name.
#include <cerrno>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"
#include "platform/xml/XmlNodes.h"
#include "upgrade/uPdfBands.h"
#include "upgrade/uUpdateMgr.h"

namespace kv {

namespace {

std::string Attr(pugi::xml_node node, const char* name) { return node.attribute(name).value(); }

// Each child of a list of stored definitions: name and caption.
template <typename Each>
void ForEachListed(const TXmlDocument& list, const Each& each) {
    for (pugi::xml_node item : list->document_element().children())
        if (item.type() == pugi::node_element) each(std::string(item.name()), std::string(item.text().get()));
}

// The image names one definition of `kind` uses, each occurrence once.
void CollectImages(const std::string& kind, pugi::xml_node root, std::vector<std::string>& names) {
    const auto add = [&names](const std::string& name) {
        if (!name.empty()) names.push_back(name);
    };
    if (kind == "kvpages") {
        for (pugi::xml_node child : root.children())
            if (Attr(child, "cat") == "img") add(Attr(child, "file"));
    } else if (kind == "kvptree") {
        add(Attr(root, "gimage"));
        add(Attr(root, "iimage"));
        for (pugi::xml_node child : root.children()) add(Attr(child, "image"));
    } else {
        for (pugi::xml_node child : root.child("comps").children()) add(Attr(child, "img"));
    }
}

// A definition written back, as the step's record shows it.
void Saved(TUpgradeStep& step, const std::string& operation) {
    TStatementOutcome outcome;
    outcome.sql = operation;
    outcome.ok = true;
    step.record.statements.push_back(outcome);
}

void ConvertBand(pugi::xml_node band) {
    if (band) SetBoxParents(SortControlsByTop(band));
}

// The backup is named by the clock to the second, so a run within the same second as an
// earlier one finds its name taken: it takes the first free "_2", "_3", … instead of
// failing or touching the earlier backup.
std::string FreeBackupName(TUpgradeStep& step, const std::string& name) {
    if (!step.kvp.TableFound(name)) return name;
    std::string free;
    for (int suffix = 2; step.kvp.TableFound(free = name + "_" + std::to_string(suffix)); ++suffix) {
    }
    step.Trace("Backup table " + name + " exists already, backing up into " + free);
    return free;
}

}  // namespace

void TupdateMgr::AlignmentCorrection(TUpgradeStep& step) {
    step.Trace("Executing AlignmentCorrection");
    // A once-only correction of 7.1: pdfprops is made at 7.3 (and by sql/), so where it
    // stands the reports were corrected long ago and their alignments are the users' own.
    if (kvp.TableFound("pdfprops")) {
        step.record.notes.push_back("pdfprops stands: the project is past this correction, its reports are left as "
                                    "they are");
        return;
    }
    ForEachListed(AllStructures(kvp, "iviews"), [&](const std::string& name, const std::string& caption) {
        TXmlDocument doc = kvp.GetStructure("iviews", name, "", "");
        for (pugi::xml_node child : doc->document_element().children()) {
            const std::string cat = Attr(child, "cat");
            if ((cat == "querycol" || cat == "column") && std::string(child.child("a4").text().get()) == "n") {
                ChildOrNew(child, "a14").text().set("Left");
            }
        }
        kvp.SetStructure("iviews", name, caption, *doc, false);
        Saved(step, "SetStructure(iviews, " + name + ")");
    });
}

void TupdateMgr::UpdatePrintForm(TUpgradeStep& step) {
    step.Trace("Executing UpdatePrintForm");
    ForEachListed(AllStructures(kvp, "tstructs"), [&](const std::string& name, const std::string& caption) {
        TXmlDocument doc = kvp.GetStructure("tstructs", name, "", "");
        const bool printForm = HasRow("select distinct caption,name,printdoctype from prints where " + gf().SQLLower +
                                      "(sname) = " + step.Quoted("t" + LowerCase(Trim(name))));
        AttributeOrNew(doc->document_element(), "pform").set_value(printForm ? "yes" : "no");
        kvp.SetStructure("tstructs", name, caption, *doc, false);
        Saved(step, "SetStructure(tstructs, " + name + ")");
    });
}

void TupdateMgr::UpdatePdfFlagToTStructsXml(TUpgradeStep& step) {
    step.Trace("Updating pdf Attributes for TStructs");
    step.Trace("Reading pdfprops table");
    try {
        EachRow("select distinct transid from pdfprops where blobno = 1", [&](TXDS& row) {
            const std::string transid = row.fieldbyname("transid")->value;
            Step();
            TXmlDocument doc = kvp.GetStructure("tstructs", transid, "", "");
            pugi::xml_node root = doc->document_element();
            const std::string name = Attr(root, "name"), caption = Attr(root, "caption");
            // A form whose tstruct is not stored would be saved as a definition without a name.
            if (name.empty()) {
                step.record.notes.push_back("no stored tstruct " + transid + " for its PDF forms");
                return;
            }
            AttributeOrNew(root, "pdf").set_value("yes");
            kvp.SetStructure("tstructs", name, caption, *doc, false);
            Saved(step, "SetStructure(tstructs, " + name + ")");
            step.Trace("PDF attributes is set for TStruct " + caption + " - " + name);
            Step();
        });
    } catch (const Exception& e) {
        step.Trace("error encounterd while executing " + e.Message());
        throw;
    }
}

void TupdateMgr::UpdateImgTable(TUpgradeStep& step) {
    // The images nobody names are deleted once, by the run that adds the count: where the
    // count stood, an earlier run did that, and an image no definition names yet is one a
    // user stored since, for a definition still to come.
    const bool counted = kvp.TableFound("images") && ColumnFound("images", "imgcount");
    step.Run("alter table images add imgcount numeric(3)", TLogForm::Silent);
    std::vector<std::string> names;
    for (const std::string kind : {"kvpages", "tstructs", "iviews", "kvptree"}) {
        EachRow("select name from " + kind + " where blobno=1", [&](TXDS& row) {
            Step();
            const TXmlDocument doc = kvp.GetStructure(kind, row.fieldbyname("name")->value, "", "");
            if (pugi::xml_node root = doc->document_element()) CollectImages(kind, root, names);
        });
    }
    // The delete below trusts the counts: a recount that did not finish deletes nothing.
    step.RunUnprotected("update images set imgcount = 0", TLogForm::Failure);
    for (const std::string& name : names) {
        step.RunUnprotected("update images set imgcount = imgcount+1 where name=" + step.Quoted(name),
                            TLogForm::Failure);
        Step();
    }
    if (counted) {
        step.record.notes.push_back("images.imgcount stood: the images no definition names are kept");
        return;
    }
    step.Run("delete from images where nvl(imgcount,0)=0", TLogForm::Failure);
}

void TupdateMgr::UpdatePdfFormat(TUpgradeStep& step) {
    step.Trace("updating PDFProps");
    try {
        const TDateTime now = Now();
        const std::string date = StringReplace(DateToStr(now, gf().FormatSettings), "/", "", rfReplaceAll);
        const std::string time =
            StringReplace(StringReplace(TimeToStr(now, gf().FormatSettings), ":", "", rfReplaceAll), " ", "",
                          rfReplaceAll);
        const std::string backup = FreeBackupName(step, "pdfprops" + date.substr(0, 4) + "_" + time);
        step.RunUnprotected(step.Kind() == "ms sql" ? "select *  into " + backup + " from pdfprops "
                                                    : "create table " + backup + " as select * from pdfprops",
                            TLogForm::Error);

        EachRow("select name,transid from pdfprops where blobno=1", [&](TXDS& row) {
            const std::string name = row.fieldbyname("name")->value, transid = row.fieldbyname("transid")->value;
            TXmlDocument form = kvp.GetStructure("pdfprops", name, "", "");
            pugi::xml_node root = form->document_element();
            if (!Attr(root, "format").empty()) return;
            ConvertBand(root.child("reportheader"));
            ConvertBand(root.child("reportfooter"));
            if (pugi::xml_node page = root.child("page")) {
                ConvertBand(page.child("pageheader"));
                ConvertBand(page.child("pagefooter"));
                for (pugi::xml_node band : page.child("controls").children())
                    if (band.type() == pugi::node_element) ConvertBand(band);
            }
            AttributeOrNew(root, "format").set_value("new");
            step.Trace("Update PDF -     " + name);
            kvp.SetStructure("pdfprops", name, name, *form, false);
            step.RunUnprotected("update pdfprops set transid = " + step.Quoted(transid) + " where " + gf().SQLLower +
                                    "(name)=" + step.Quoted(LowerCase(name)),
                                TLogForm::Silent);
        });
    } catch (const Exception& e) {
        step.Trace(e.Message());
        throw;
    }
}

}  // namespace kv
