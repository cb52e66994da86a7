// The scanning commands of the control: new scan, add scan, the tree's
// "從掃瞄器加入影像(Scan)" item, the source list, the settings dialog and the
// colour-mode switches. Each runs on the Control's session and operator.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "scan/scan_session.h"
#include "scan/scan_settings_file.h"
#include "scan/scanner.h"

namespace qs {

class Control;

// What a scan session needs from the control (session, store, tree, operator,
// texts, log, display); the scans, the import and the sample scan share it.
ScanEnv MakeScanEnv(Control& control);

// NewScanBtnClick: a new-scan session; in modes RSCAN, ESCAN and DSCAN an
// add scan into the first case.
void NewScanBtnClick(Control& control);
// AddScanBtnClick: an add-scan session into the selected case.
void AddScanBtnClick(Control& control);
// PM103: new scan on the root node, add scan on a case (or below it).
void PM103Click(Control& control);

// SelectScanBtnClick: lists the sources and lets the operator choose one
// (Operator::chooseScanner, titled with the button's hint); the choice
// becomes the session's source.
void SelectScanBtnClick(Control& control);
// Its second half: the choice among the listed sources (a window lists them
// on another thread through Control::ScanSourceListTask).
void ChooseScanSource(Control& control, const std::vector<ScanSource>& sources);

// OptionBtnClick: the settings dialog (Operator::editScanSettings) over the
// filled model. On OK the settings are taken back and saved in "FBScan.ini".
void OptionBtnClick(Control& control);

// The check boxes and the colour-mode menu items.
void CB1Click(Control& control, bool checked);
void ScanDuplexCBClick(Control& control, bool checked);
void ScanGrayCBClick(Control& control, bool checked);
void PM301Click(Control& control);
void PM302Click(Control& control);
void PM303Click(Control& control);

}  // namespace qs
