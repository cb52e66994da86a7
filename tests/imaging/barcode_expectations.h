// What the barcode tests compare: the texts read, and the angle a page
// turned by quarter turns reports.
#pragma once

#include <string>
#include <vector>

#include "imaging/barcode/barcodes.h"

namespace qs::testing {

inline std::vector<std::string> Texts(const BarcodeList& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.count; ++i) out.push_back(list[i].text);
    return out;
}

// The angle read from a code on a page that TurnPage turned
// `quarterTurns` times.
inline int ExpectedAngle(int quarterTurns) {
    return (360 - 90 * quarterTurns) % 360;
}

}  // namespace qs::testing
