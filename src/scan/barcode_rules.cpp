/*
 * Answers questions about a page from the texts of its barcodes. ReadPageBarcodes fills a list,
 * and the BarcodeRules methods walk such a list in its order or test a single FormID, comparing
 * with FORM_INF_List and the comma lists of the work parameters. These are looked up through the
 * store at each call, so reloaded tables take effect at once.
 */
#include "scan/barcode_rules.h"

#include <algorithm>
#include <vector>

#include "imaging/page_ops.h"
#include "reference/ref_tables.h"
#include "store/store_ops.h"
#include "support/error.h"
#include "support/safe_name.h"

namespace qs {

namespace {

// A sheet at most this wide (inches) is never split into two pages.
constexpr int kSinglePageMaxInches = 4;

bool inCommaList(const std::vector<std::string>& items, const std::string& value) {
    return !value.empty() && std::find(items.begin(), items.end(), value) != items.end();
}

}  // namespace

void ReadPageBarcodes(const PageImage& page, BarcodeList& list) {
    // Cleared before the empty-page test, so a reused list cannot carry over the previous page's
    // barcodes.
    list.clear();
    if (page.empty()) return;
    try {
        if (page.format() == PixelFormat::Bw1) {
            ReadBarcodes(page, list);
        } else {
            // Reduced on a copy, because the caller's page must keep its grey or colour pixels.
            PageImage bw = page;
            toBlackWhite(bw);
            ReadBarcodes(bw, list);
        }
    } catch (const Error&) {
        // Too many candidate regions (a photograph, a noisy page): the page
        // keeps the barcodes accepted so far and is stored like any other.
    }
}

// With angles 0, 90, 180 on texts of 15, 10, 15 characters, length 15 gives 180 and length 0 gives
// 90.
int FirstTurnedAngle(const BarcodeList& list, std::size_t length) {
    for (int i = 0; i < list.count; ++i)
        if (list[i].angle != 0 && (length == 0 || list[i].text.size() == length)) return list[i].angle;
    return 0;
}

// Only a reference is kept, so the store must outlive this object.
BarcodeRules::BarcodeRules(const StoreOps& store) : store_(store) {}

std::string BarcodeRules::BarcodeFormID(const BarcodeList& barcodes) const {
    for (int i = 0; i < barcodes.count; ++i) {
        const std::string& text = barcodes[i].text;
        if (text.size() != kFormIDLength) continue;
        if (!store_.FormSelectable(text)) continue;
        // Position 0 is a valid index entry; only -1 means unknown.
        if (store_.Tables().FormIndexOf(text) >= 0) return text;
    }
    return {};
}

std::string BarcodeRules::BarcodeCaseNo(const BarcodeList& barcodes) const {
    const int length = store_.Params().FCaseIDLen;
    // Without this, a length of 0 would let empty texts through to the comparison below.
    if (length <= 0) return {};
    for (int i = 0; i < barcodes.count; ++i) {
        const std::string& text = barcodes[i].text;
        // A case number becomes a folder name: one that could leave the
        // working directory is not taken.
        if (static_cast<int>(text.size()) == length && isSafeNameComponent(text)) return text;
    }
    return {};
}

bool BarcodeRules::HasNoSaveBarcode(const BarcodeList& barcodes) const {
    const std::vector<std::string> items = store_.Tables().Params.NoSaveFormIDs();
    for (int i = 0; i < barcodes.count; ++i)
        if (inCommaList(items, barcodes[i].text)) return true;
    return false;
}

bool BarcodeRules::FormInMode(const std::string& formId) const {
    if (formId.empty()) return false;
    const RefTable& forms = store_.Tables().FORM_INF_List;
    const std::size_t row = RefTables::FindRow(forms, {"T1.FORM_ID"}, {formId});
    if (row == 0) return false;
    // Whole items are compared, so mode "1" is not found in "10,11". Only the first row of the
    // form counts.
    const std::vector<std::string> modes = SplitCommaList(forms.Field("T1.DIVISION", row));
    return std::find(modes.begin(), modes.end(), store_.Params().FMode) != modes.end();
}

bool BarcodeRules::IsDividerForm(const std::string& formId) const {
    return inCommaList(store_.Tables().Params.DivPageFormIDs(), formId);
}

bool BarcodeRules::IsGuideForm(const std::string& formId) const {
    return inCommaList(store_.Tables().Params.GuideFormIDs(), formId);
}

bool BarcodeRules::IsDoublePage(const PageImage& page, const BarcodeList& barcodes) const {
    // The width is in pixels: at 300 dpi a sheet of 1200 is single, and 1201 goes on to the count.
    if (page.width() <= kSinglePageMaxInches * page.xDpi()) return false;
    int forms = 0;
    for (int i = 0; i < barcodes.count; ++i)
        if (barcodes[i].text.size() == kFormIDLength && store_.Tables().FormIndexOf(barcodes[i].text) >= 0)
            ++forms;
    // The same FormID read twice counts as two, and three FormIDs give false.
    return forms == 2;
}

}  // namespace qs
