// src/platform/print/PdfReport.h
//
// A PDF report built as a tree of components: pages hold panels, panels hold labels,
// wrapping texts, rectangles, images and grid panels. Every component stands at its
// left and top inside its parent, in points; a parent never clips what it holds, and
// later children are drawn over earlier ones (BringToFront moves one to the end). A
// grid panel prints its children once per row, one row height further down each time,
// and lets its owner change them before each row through its handlers. Each report has
// its own page size; nothing is process-wide.
//
//   PdfPage ─▶ PdfPanel ─▶ PdfLabel | PdfText | PdfRect | PdfImage | PdfGridPanel ─▶ cells
//   PdfReport::Write(pages in creation order) ──libharu (embedded UTF-8 faces)──▶ file
//
// Texts draw with the faces of Fonts.h; the same faces measure and wrap, so what a caller
// measured is what the page shows.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/print/Fonts.h"
#include "platform/ui/Colors.h"
#include "platform/ui/Font.h"

typedef struct _HPDF_Dict_Rec* HPDF_Page;

namespace kv::print {

struct PdfDrawContext;

class PdfComponent {
public:
    explicit PdfComponent(std::string componentName) : name(std::move(componentName)) {}
    virtual ~PdfComponent() = default;
    PdfComponent(const PdfComponent&) = delete;
    PdfComponent& operator=(const PdfComponent&) = delete;

    std::string name;
    int left = 0, top = 0, width = 0, height = 0;
    bool visible = true;
    int tag = 0;

    PdfComponent* Parent() const { return fParent; }
    const std::vector<std::unique_ptr<PdfComponent>>& Children() const { return fChildren; }
    template <class T>
    T* Add(std::unique_ptr<T> child) {
        T* added = child.get();
        child->fParent = this;
        fChildren.push_back(std::move(child));
        return added;
    }
    // Destroys the child and everything it holds.
    void Remove(PdfComponent* child);
    void BringToFront();
    // Draws this component and its children with its own top-left corner at (x, y).
    virtual void Draw(PdfDrawContext& dc, double x, double y);

protected:
    virtual void Paint(PdfDrawContext& dc, double x, double y) {}
    void DrawChildren(PdfDrawContext& dc, double x, double y);

private:
    PdfComponent* fParent = nullptr;
    std::vector<std::unique_ptr<PdfComponent>> fChildren;
};

class PdfPage : public PdfComponent {
public:
    using PdfComponent::PdfComponent;
};

class PdfPanel : public PdfComponent {
public:
    using PdfComponent::PdfComponent;
};

enum class PdfAlignment { Left, Right, Center };

// One line of text in its box, aligned.
class PdfLabel : public PdfComponent {
public:
    using PdfComponent::PdfComponent;
    std::string caption;
    ui::Font font;  // its colour a colour text
    PdfAlignment alignment = PdfAlignment::Left;

protected:
    void Paint(PdfDrawContext& dc, double x, double y) override;
};

// Text wrapped at word boundaries within its width, line breaks kept.
class PdfText : public PdfComponent {
public:
    using PdfComponent::PdfComponent;
    std::string text;
    ui::Font font;

protected:
    void Paint(PdfDrawContext& dc, double x, double y) override;
};

class PdfRect : public PdfComponent {
public:
    using PdfComponent::PdfComponent;
    ui::TColor lineColor = ui::clBlack;
    double lineWidth = 1;
    int lineStyle = 0;  // 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot, 5 none

protected:
    void Paint(PdfDrawContext& dc, double x, double y) override;
};

// A picture as the PDF writer embeds it: PNG or JPEG bytes as they are, anything else
// decoded to plain RGB.
struct PdfPicture {
    enum class Kind { Png, Jpeg, Rgb } kind = Kind::Rgb;
    int width = 0, height = 0;
    std::string bytes;
};

// The picture of a file: PNG and JPEG as they are, Windows bitmaps, icons and GIF pictures
// (the first frame) decoded, and so are PNG and JPEG pictures the writer cannot take as they
// stand (transparent parts of a PNG picture then show white; a JPEG picture in print inks
// without Adobe's marker shows its colours). Nothing for an empty file; ui::EInvalidGraphic
// for a file of another kind or a damaged PNG or GIF picture, EInOutError when it cannot be
// read.
std::unique_ptr<PdfPicture> LoadPdfPicture(const std::string& path);

class PdfImage : public PdfComponent {
public:
    using PdfComponent::PdfComponent;
    std::shared_ptr<const PdfPicture> picture;  // nothing: the image shows nothing

protected:
    void Paint(PdfDrawContext& dc, double x, double y) override;
};

// Prints its children once per row; the handlers may change them between rows.
class PdfGridPanel : public PdfComponent {
public:
    using PdfComponent::PdfComponent;
    int rowCount = 1;
    std::function<void(PdfGridPanel&)> BeforePrint, AfterPrint;
    std::function<void(PdfGridPanel&, int row)> BeforePrintChild;
    void Draw(PdfDrawContext& dc, double x, double y) override;
};

class PdfReport {
public:
    PdfReport();
    ~PdfReport();
    PdfReport(const PdfReport&) = delete;
    PdfReport& operator=(const PdfReport&) = delete;

    FaceSet& Faces() { return *fFaces; }
    double TextWidth(const ui::Font& font, const std::string& text) { return fFaces->TextWidthPt(font, text); }
    // The display lines of `text` in a box `width` points wide: line breaks kept, words
    // moved whole to the next line, a word wider than the box cut where it no longer fits.
    std::vector<std::string> WrapLines(const ui::Font& font, const std::string& text, double width);

    // Writes the pages, each of its own size, to `path`; EInOutError when it cannot.
    void Write(const std::vector<PdfPage*>& pages, const std::string& path);

private:
    std::unique_ptr<FaceSet> fFaces;
};

}  // namespace kv::print
