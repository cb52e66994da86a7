/*
 * Puts the program's messages, questions and progress on the screen with Qt widgets. The dialog
 * calls block in a nested event loop until they have an answer; the wait calls return at once and
 * leave the panel up until hideWait. Both share busyOn_, which stands for one hourglass put on
 * Qt's application-wide cursor stack, and setBusy is where it changes. Opening files and documents
 * can go through a replacement function set by the caller.
 */
#include "ui/qt_operator.h"

#include <QScreen>
#include "ui/scan_memo_dialog.h"

#include <QDesktopServices>
#include <QUrl>
#include "scan/scanner.h"
#include "settings/apply_texts.h"
#include "ui/patch_dlg.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

#include "ui/qt_convert.h"

namespace qs::ui {

QtOperator::QtOperator(QWidget* window, WaitPanelWidget* wait) : window_(window), wait_(wait) {}

// The cursor stack belongs to the application, so an hourglass left by an unfinished wait would
// outlive this object.
QtOperator::~QtOperator() {
    if (busyOn_) QApplication::restoreOverrideCursor();
}

void QtOperator::message(const std::string& text) {
    shown_.push_back(text);
    // A message box needs the normal cursor even while the wait panel is up.
    const bool busy = busyOn_;
    // Takes off the cursor only: busyOn_ stays set and the busy callback is not run.
    if (busy) QApplication::restoreOverrideCursor();
    QMessageBox box(QMessageBox::Information, window_ ? window_->windowTitle() : QString(), Q(text),
                    QMessageBox::Ok, window_);
    box.setObjectName("MessageBox");
    // Messages carry the service's reason lines: shown as they are, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
    if (busy) QApplication::setOverrideCursor(Qt::WaitCursor);
}

ConfirmAnswer QtOperator::confirm(const std::string& text) {
    shown_.push_back(text);
    const bool busy = busyOn_;
    if (busy) QApplication::restoreOverrideCursor();
    QMessageBox box(QMessageBox::Question, window_ ? window_->windowTitle() : QString(), Q(text),
                    QMessageBox::Yes | QMessageBox::Cancel, window_);
    box.setObjectName("ConfirmBox");
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Cancel);
    const int answer = box.exec();
    if (busy) QApplication::setOverrideCursor(Qt::WaitCursor);
    // Escape and the box's close button also give Cancel, so only a pressed Yes agrees.
    return answer == QMessageBox::Yes ? ConfirmAnswer::Yes : ConfirmAnswer::Cancel;
}

// value is both the proposed text and the result: Cancel leaves it as it was, while OK on an empty
// line returns true with an empty string.
bool QtOperator::input(const std::string& caption, const std::string& prompt, std::string& value) {
    QInputDialog dialog(window_);
    dialog.setObjectName("InputBox");
    dialog.setWindowTitle(Q(caption));
    dialog.setLabelText(Q(prompt));
    dialog.setTextValue(Q(value));
    if (dialog.exec() != QDialog::Accepted) return false;
    value = S(dialog.textValue());
    return true;
}

QString QtOperator::QtFilter(const std::string& filter) {
    const QString text = Q(filter);
    if (text.isEmpty() || !text.contains('|')) return text;
    const QStringList parts = text.split('|');
    QStringList out;
    // Takes name and patterns in pairs and drops a last name that has no patterns:
    // "Images|*.tif;*.jpg|All" has three parts, only i = 0 passes the test, and the result is
    // "Images (*.tif *.jpg)".
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(';', ' ');
        QString name = parts[i];
        // "Images (*.tif)|*.tif" already names its patterns.
        out << (name.contains('(') ? name : name + " (" + patterns + ")");
    }
    return out.join(";;");
}

std::vector<std::string> QtOperator::openFiles(const std::string& title, const std::string& filter) {
    const QStringList files =
        fileChooser_ ? fileChooser_(Q(title), QtFilter(filter))
                     : QFileDialog::getOpenFileNames(window_, Q(title), QString(), QtFilter(filter));
    std::vector<std::string> out;
    for (const QString& f : files) out.push_back(S(f));
    return out;
}

// A later showWait or showProgress only changes the panel, since setBusy skips an unchanged state;
// one hideWait ends them together.
void QtOperator::showWait(const std::string& text) {
    if (wait_) wait_->showText(Q(text));
    setBusy(true);
}

void QtOperator::showProgress(const std::string& label) {
    if (wait_) wait_->showProgress(Q(label));
    setBusy(true);
}

void QtOperator::setWaitProgress(int done, int total) {
    if (wait_) wait_->setProgress(done, total);
}

void QtOperator::hideWait() {
    if (wait_) wait_->hideAll();
    setBusy(false);
}

void QtOperator::scanProgress(const std::string& text) {
    if (scanStatus_) scanStatus_(QString::fromStdString(text));
}

void QtOperator::scanSummary(const std::string& text) {
    if (scanStatus_) scanStatus_(QString::fromStdString(text));
}

void QtOperator::pump() {
    // Stops after about 50 ms, earlier when nothing is pending. User input is handled too, so
    // slots of the window can run inside the caller's loop.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

bool QtOperator::cancelRequested() {
    return wait_ && wait_->cancelRequested();
}

void QtOperator::setBusy(bool on) {
    // Keeps the cursor stack even: a second push would need a second restore, and a hideWait
    // without a wait would pop a cursor set elsewhere.
    if (on == busyOn_) return;
    busyOn_ = on;
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
    if (busy_) busy_(on);
}

bool QtOperator::editScanMemo(
    const std::vector<std::pair<std::string, std::vector<std::string>>>& phraseGroups, std::string& memo) {
    ScanMemoDialog dialog(phraseGroups, memo, window_);
    if (dialog.exec() != QDialog::Accepted) return false;
    memo = dialog.Memo();
    return true;
}

bool QtOperator::openDocument(const std::string& file) {
    if (opener_) return opener_(file);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(Q(file)));
}

std::optional<std::string> QtOperator::chooseScanner(const std::string& title,
                                                     const std::vector<ScanSource>& sources,
                                                     const std::string& current) {
    QStringList items;
    int currentItem = 0;
    for (size_t i = 0; i < sources.size(); ++i) {
        items << Q(sources[i].id + "  " + sources[i].description);
        if (sources[i].id == current) currentItem = static_cast<int>(i);
    }
    bool ok = false;
    const QString chosen =
        QInputDialog::getItem(window_, Q(title), QString(), items, currentItem, false, &ok);
    if (!ok) return std::nullopt;
    // items and sources have the same order, so the position of the text finds the id. With no
    // sources nothing matches, the index is -1 and the result is nullopt.
    const int index = static_cast<int>(items.indexOf(chosen));
    if (index < 0) return std::nullopt;
    return sources[static_cast<size_t>(index)].id;
}

bool QtOperator::editScanSettings(TPatchDlgModel& model, const ScanParamDefaults& defaults,
                                  const LanguageTexts& texts) {
    TPatchDlg dialog(model, defaults, window_);
    if (texts.IsSet()) dialog.applyTexts(FormTextsOf(texts, PatchDlgFormDescription()));
    // Sized after the texts, which can change the widths, and before the centring, which needs the
    // final size: a 400 x 300 dialog over a centre at (960, 540) goes to (761, 391).
    dialog.adjustSize();
    // Centred on the window the operator is looking at (on the screen when there is none).
    if (window_ != nullptr)
        dialog.move(window_->mapToGlobal(window_->rect().center()) - dialog.rect().center());
    else if (const QScreen* screen = dialog.screen())
        dialog.move(screen->geometry().center() - dialog.rect().center());
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace qs::ui
