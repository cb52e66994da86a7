// The template sample scan (mode SAMPLESCAN): one blank page of a form is
// scanned into the sample folder of the work type as FormID.tif, copied as a
// true-colour FormID.jpg, and both files are sent to the case service, which
// keeps them as the form's sample.
#pragma once

namespace qs {

class Control;

inline constexpr const char* kSampleUploadPath = "service/qorvac/QORVAC02/sample";

// SampleScanBtnClick: asks for the FormID, then scans and sends.
void SampleScanBtnClick(Control& control);

}  // namespace qs
