#include "control/control_form.h"

namespace qs {

const FormDescription& ControlFormDescription() {
    using K = ComponentKind;
    static const FormDescription form{
        kControlFormName,
        false,
        {
            // Top toolbar: image buttons whose hint is their text.
            {"NewScanBtn", K::BitmapButton},
            {"AddScanBtn", K::BitmapButton},
            {"SelectScanBtn", K::BitmapButton},
            {"OptionBtn", K::BitmapButton},
            {"CheckCaseBtn", K::BitmapButton},
            {"TransBtn", K::BitmapButton},
            {"SampleScanBtn", K::BitmapButton},
            {"CaseHelpBtn", K::BitmapButton},
            // Page view navigation.
            {"ViewModeBtn", K::BitmapButton},
            {"PrePageBtn", K::BitmapButton},
            {"NextPageBtn", K::BitmapButton},
            // Labels used as commands or notices.
            {"PrtLb", K::Label},
            {"DenialTimeLb", K::Label},
            {"UseOldCaseLb", K::Label},
            {"DelAttFileLB", K::Label},
            // Scan options row.
            {"ScanGrayCB", K::CheckBox},
            {"ScanDuplexCB", K::CheckBox},
            {"SmoothCB", K::CheckBox},
            // Areas.
            {"AttFileGB", K::GroupBox},
            {"DocGB", K::GroupBox},
            {"CaseListGB", K::GroupBox},
            // The new-credit-volume choice: "是", "否".
            {"AddCredit1RG", K::RadioGroup, 2},
        },
    };
    return form;
}

}  // namespace qs
