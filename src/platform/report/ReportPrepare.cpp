// src/platform/report/ReportPrepare.cpp
//
// Preparing: the queries are opened, then each report page's bands are laid out from
// its top. A master band prints once per row of its data set (once when it has none),
// and the detail bands that follow it print their rows under each master row; a band
// that no longer fits starts a new page of the same size.
//
//   queries ──OpenQuery──▶ rows;  page ─▶ bands × rows ─▶ views ─▶ PreparedItem ─▶ StorePage
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/report/ReportTemplate.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/Text.h"

namespace kv::report {

std::string ExpandMemoText(const std::string& text,
                           const std::function<bool(const std::string&, const std::string&, std::string&)>& valueOf) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find('[', at);
        const std::size_t close = open == std::string::npos ? std::string::npos : text.find(']', open);
        if (close == std::string::npos) break;
        out += text.substr(at, open - at);
        const std::string inner = text.substr(open + 1, close - open - 1);
        const std::size_t dot = inner.find('.');
        std::string value;
        bool known = false;
        if (dot != std::string::npos) {
            std::string field = Trim(inner.substr(dot + 1));
            if (field.size() >= 2 && field.front() == '"' && field.back() == '"')
                field = StringReplace(field.substr(1, field.size() - 2), "\"\"", "\"", rfReplaceAll);
            known = valueOf(Trim(inner.substr(0, dot)), field, value);
        }
        out += known ? value : text.substr(open, close - open + 1);
        at = close + 1;
    }
    return out + text.substr(std::min(at, text.size()));
}

namespace {

class PageWriter {
public:
    PageWriter(const ReportObject& page, std::function<void(PreparedPage&)> store) : fStore(std::move(store)) {
        fPage.width = page.width;
        fPage.height = page.height;
    }

    // Places a band's height: a new page first when it does not fit (a page keeps at
    // least one band, however high).
    double Place(double height) {
        if (fY + height > fPage.height && !fPage.items.empty()) Flush();
        const double top = fY;
        fY += height;
        fUsed = true;
        return top;
    }
    void AddItem(PreparedItem item) { fPage.items.push_back(std::move(item)); }
    void Finish() {
        if (fUsed || !fPage.items.empty()) Flush();
    }

private:
    void Flush() {
        PreparedPage next;
        next.width = fPage.width;
        next.height = fPage.height;
        fStore(fPage);
        fPage = std::move(next);
        fY = 0;
        fUsed = false;
    }
    std::function<void(PreparedPage&)> fStore;
    PreparedPage fPage;
    double fY = 0;
    bool fUsed = false;
};

}  // namespace

DataSet* Report::BoundSet(ReportObject& object) const {
    if (object.dataSet) return object.dataSet;
    return FindDataSet(object.dataSetName);
}

bool Report::PrepareReport(bool clear) {
    if (clear) {
        fPages.clear();
        fPageCount = 0;
        if (!fCacheFile.empty()) std::ofstream(fCacheFile, std::ios::trunc);
    }
    const std::size_t errorsBefore = Errors.size();
    for (const auto& o : fObjects) {
        if (!o->IsQuery()) continue;
        o->result.columns.clear();
        o->result.rows.clear();
        try {
            if (!OpenQuery) throw Exception("The query " + o->name + " has no connection");
            OpenQuery(*o);
        } catch (const std::exception& e) {
            Errors.push_back(e.what());
        }
    }
    if (Errors.size() != errorsBefore) return false;

    std::map<const DataSet*, int> current;  // the row in hand of each data set
    auto valueOf = [&](const std::string& set, const std::string& field, std::string& value) {
        const DataSet* ds = FindDataSet(set);
        if (!ds) return false;
        auto it = current.find(ds);
        value = it == current.end() ? "" : ds->Value(it->second, field);
        return true;
    };
    auto emitBand = [&](ReportObject& band, PageWriter& writer) {
        const double top = writer.Place(band.height);
        for (ReportObject* view : band.children) {
            if (!view->IsView()) continue;
            PreparedItem item;
            item.x = band.left + view->left;
            item.y = top + view->top;
            item.width = view->width;
            item.height = view->height;
            item.fontSize = view->fontSize;
            item.bold = view->bold;
            item.file = view->file;
            item.barcodeType = view->barcodeType;
            item.kind = view->kind == ObjectKind::Picture   ? PreparedItem::Kind::Picture
                        : view->kind == ObjectKind::Barcode ? PreparedItem::Kind::Barcode
                                                            : PreparedItem::Kind::Text;
            DataSet* ds = BoundSet(*view);
            if (!ds) ds = BoundSet(band);  // a view without its own set shows its band's
            if (!view->dataField.empty() && Trim(view->text).empty())
                item.text = ds && current.count(ds) ? ds->Value(current[ds], view->dataField) : "";
            else
                item.text = ExpandMemoText(view->text, valueOf);
            writer.AddItem(std::move(item));
        }
    };
    // The rows a band prints: those of its data set, or one row without a set.
    auto rowsOf = [&](ReportObject& band, DataSet*& ds) {
        ds = BoundSet(band);
        if (ds) return ds->VisibleRows();
        return band.dataSetName.empty() ? std::vector<int>{-1} : std::vector<int>{};
    };

    try {
        for (const auto& page : fObjects) {
            if (page->kind != ObjectKind::ReportPage) continue;
            PageWriter writer(*page, [this](PreparedPage& p) { StorePage(p); });
            std::vector<ReportObject*>& bands = page->children;
            for (std::size_t b = 0; b < bands.size(); ++b) {
                ReportObject& band = *bands[b];
                if (!band.IsBand()) continue;
                std::size_t detailsEnd = b + 1;
                if (band.kind == ObjectKind::MasterData)
                    while (detailsEnd < bands.size() && bands[detailsEnd]->kind == ObjectKind::DetailData) ++detailsEnd;
                DataSet* ds = nullptr;
                for (int row : rowsOf(band, ds)) {
                    if (ds) current[ds] = row;
                    emitBand(band, writer);
                    for (std::size_t d = b + 1; d < detailsEnd; ++d) {
                        DataSet* detailSet = nullptr;
                        for (int detailRow : rowsOf(*bands[d], detailSet)) {
                            if (detailSet) current[detailSet] = detailRow;
                            emitBand(*bands[d], writer);
                        }
                    }
                }
                b = detailsEnd - 1;
            }
            writer.Finish();
        }
    } catch (const std::exception& e) {
        Errors.push_back(e.what());
        return false;
    }
    return true;
}

}  // namespace kv::report
