// The attachment panel "PDF檔" (AttFileGB): the links "加入" (AddAttFileLB)
// and "移除" (DelAttFileLB) and the multi-select list AttListBox of the
// selected case's attachments. "加入" is enabled with a selected case,
// document or form node; "移除" also needs a selected entry. A double click
// on an entry asks to open it.
#pragma once

#include <QGroupBox>
#include <QStringList>

class QLabel;
class QListWidget;

namespace qs::ui {

class AttachPanel : public QGroupBox {
    Q_OBJECT
  public:
    explicit AttachPanel(QWidget* parent = nullptr);

    // The entries (names for display) and whether a case is selected.
    void setEntries(const QStringList& names, bool addEnabled);
    QStringList selectedNames() const;

    QLabel* addLink() const { return add_; }
    QLabel* removeLink() const { return remove_; }
    QListWidget* list() const { return list_; }

  signals:
    void addRequested();
    void removeRequested(const QStringList& names);
    void openRequested(const QString& name);

  private:
    void updateRemove();

    QLabel* add_;
    QLabel* remove_;
    QListWidget* list_;
    bool addEnabled_ = false;
};

}  // namespace qs::ui
