/*
 * Supplies the fixed list of the components on the control's form, each by its name and its kind,
 * as plain data with no interface text in it. The one function here fills the description on its
 * first call and hands out that same object afterwards. It reads nothing from the session, so the
 * scan mode and the chosen language do not change the list.
 */
#include "control/control_form.h"

namespace qs {

// Returns a reference to shared data, so the caller neither owns nor frees it. The names are plain
// strings that the compiler cannot check: a misspelt one still builds. A third value is given just
// where a component has several choices, as the 2 of AddCredit1RG for its two buttons.
const FormDescription& ControlFormDescription() {
    using K = ComponentKind;
    // Being static, the object outlives the call; an ordinary local would leave the returned
    // reference dangling. The language runs this initialisation once even when threads make the
    // first call together, and const lets them read it afterwards without a lock.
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
            {"CB1", K::CheckBox},
            // The viewer's zoom and rotation buttons and mouse tools.
            {"SpeedButton3", K::MenuSpeedButton},
            {"SpeedButton14", K::MenuSpeedButton},
            {"SpeedButton15", K::MenuSpeedButton},
            {"SpeedButton16", K::MenuSpeedButton},
            {"SpeedButton17", K::MenuSpeedButton},
            {"SpeedButton18", K::MenuSpeedButton},
            {"SpeedButton19", K::MenuSpeedButton},
            {"SpeedButton20", K::MenuSpeedButton},
            {"SpeedButton21", K::MenuSpeedButton},
            {"SpeedButton22", K::MenuSpeedButton},
            {"FC0", K::MenuSpeedButton},
            {"FC1", K::MenuSpeedButton},
            {"FC2", K::MenuSpeedButton},
            {"FC3", K::MenuSpeedButton},
            {"FC4", K::MenuSpeedButton},
            {"FC5", K::MenuSpeedButton},
            {"FC6", K::MenuSpeedButton},
            // Menu items: the view modes, the tree's, the colour choice's,
            // the page pane's and the thumbnails' menus.
            {"mode1", K::MenuItem},
            {"mode2", K::MenuItem},
            {"PM101", K::MenuItem},
            {"PM102", K::MenuItem},
            {"PM111", K::MenuItem},
            {"PM103", K::MenuItem},
            {"PM104", K::MenuItem},
            {"PM108", K::MenuItem},
            {"PM301", K::MenuItem},
            {"PM302", K::MenuItem},
            {"PM303", K::MenuItem},
            {"PM501", K::MenuItem},
            {"PM502", K::MenuItem},
            {"PM503", K::MenuItem},
            {"PM504", K::MenuItem},
            {"PM601", K::MenuItem},
            {"PM602", K::MenuItem},
            {"PM603", K::MenuItem},
            {"PM604", K::MenuItem},
            {"PM605", K::MenuItem},
        },
    };
    // The reference holds until static objects are destroyed at program exit; storing it in a
    // plain auto variable would copy the whole list.
    return form;
}

}  // namespace qs
