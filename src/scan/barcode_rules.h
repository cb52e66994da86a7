// What a page's barcodes mean for the case store: the form it carries, the
// case number a divider gives, whether the form is a main form of the mode,
// whether a sheet is a divider, a guide or a sheet not to be stored, and
// whether a wide sheet is two pages side by side.
//
// The rules read the reference tables and the session's parameters through
// the store; they keep no state, so the scan session and the file import
// apply them the same way. Barcodes are always read on a black-and-white
// view of a page (ReadPageBarcodes).
#pragma once

#include <cstddef>
#include <string>

#include "imaging/barcode/barcodes.h"
#include "imaging/page_image.h"

namespace qs {

class StoreOps;

// A FormID barcode has fifteen characters.
inline constexpr int kFormIDLength = 15;

// Reads the barcodes of a page on a black-and-white view of it: the page
// itself when it is 1 bit, else a copy reduced by quantisation. A page with
// too many candidate regions keeps the barcodes accepted so far.
void ReadPageBarcodes(const PageImage& page, BarcodeList& list);

// The angle of the first entry turned away from upright; with `length` > 0
// only entries of that text length count. 0 when there is none.
int FirstTurnedAngle(const BarcodeList& list, std::size_t length);

class BarcodeRules {
  public:
    // The store gives the session's parameters and reference tables.
    explicit BarcodeRules(const StoreOps& store);

    // The first entry of FormID length that the session may assign and
    // FORM_INF_List knows; empty when there is none.
    std::string BarcodeFormID(const BarcodeList& barcodes) const;
    // The first entry of the case-number length (FCaseIDLen) that can serve
    // as a folder name; empty when there is none or the length is 0.
    std::string BarcodeCaseNo(const BarcodeList& barcodes) const;
    // Some entry is an item of NO_SAVE_FORM_ID.
    bool HasNoSaveBarcode(const BarcodeList& barcodes) const;
    // The form's T1.DIVISION, a comma-separated list, names the mode exactly.
    bool FormInMode(const std::string& formId) const;
    // The form is an item of DIVPAGEFORMID (a divider) or GUIDEFORMID (a guide).
    bool IsDividerForm(const std::string& formId) const;
    bool IsGuideForm(const std::string& formId) const;
    // A sheet wider than four inches whose barcodes hold exactly two valid
    // FormIDs: two pages side by side.
    bool IsDoublePage(const PageImage& page, const BarcodeList& barcodes) const;

  private:
    const StoreOps& store_;
};

}  // namespace qs
