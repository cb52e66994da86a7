// The Operator of the window: message boxes, Yes/Cancel questions, input
// boxes and file dialogs over the control's window, the wait panel over the
// page-view area, and pump() = let pending window events run.
//
// While the wait panel is shown the cursor is the hourglass; the window
// disables its toolbar and main area through the busy callback.
#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "settings/operator.h"
#include "ui/wait_panel_widget.h"

namespace qs::ui {

class QtOperator : public Operator {
  public:
    QtOperator(QWidget* window, WaitPanelWidget* wait);
    ~QtOperator() override;

    void message(const std::string& text) override;
    ConfirmAnswer confirm(const std::string& text) override;
    bool input(const std::string& caption, const std::string& prompt, std::string& value) override;
    std::vector<std::string> openFiles(const std::string& title, const std::string& filter) override;
    void showWait(const std::string& text) override;
    void showProgress(const std::string& label) override;
    void setWaitProgress(int done, int total) override;
    void hideWait() override;
    void pump() override;
    bool cancelRequested() override;

    // Called with true when the wait panel appears and false when it goes.
    void setBusyCallback(std::function<void(bool)> callback) { busy_ = std::move(callback); }
    // Receives a scan's running count and its summary (the status bar).
    void setScanStatusCallback(std::function<void(const QString&)> callback) {
        scanStatus_ = std::move(callback);
    }
    void scanProgress(const std::string& text) override;
    void scanSummary(const std::string& text) override;
    // Every message box text, in order (the window's own record, also handy
    // for a look at what the operator was told).
    const std::vector<std::string>& shownMessages() const { return shown_; }

    // "Images|*.tif;*.jpg|All|*.*" (the form's filter notation) as a Qt
    // file dialog filter "Images (*.tif *.jpg);;All (*.*)". A filter already
    // in Qt's notation is kept.
    static QString QtFilter(const std::string& filter);

    // The scan memo box (ScanMemoDialog).
    bool editScanMemo(const std::vector<std::pair<std::string, std::vector<std::string>>>& phraseGroups,
                      std::string& memo) override;

    // Opens the file with the desktop's program (QDesktopServices, i.e.
    // xdg-open); `setOpener` replaces that (tests).
    bool openDocument(const std::string& file) override;
    void setOpener(std::function<bool(const std::string&)> opener) { opener_ = std::move(opener); }
    // Replaces the file-open dialog (QFileDialog::getOpenFileNames): called
    // with the title and the Qt filter, returns the chosen files (tests).
    void setFileChooser(std::function<QStringList(const QString& title, const QString& filter)> chooser) {
        fileChooser_ = std::move(chooser);
    }

    // The scanner chooser: a list of "id  description" items.
    std::optional<std::string> chooseScanner(const std::string& title, const std::vector<ScanSource>& sources,
                                             const std::string& current) override;
    // The settings dialog TPatchDlg, centred on its screen.
    bool editScanSettings(TPatchDlgModel& model, const ScanParamDefaults& defaults,
                          const LanguageTexts& texts) override;

  private:
    void setBusy(bool on);

    QPointer<QWidget> window_;
    WaitPanelWidget* wait_;
    std::function<void(bool)> busy_;
    std::function<void(const QString&)> scanStatus_;
    bool busyOn_ = false;
    std::vector<std::string> shown_;
    std::function<bool(const std::string&)> opener_;
    std::function<QStringList(const QString&, const QString&)> fileChooser_;
};

}  // namespace qs::ui
