/*
 * Builds the scan settings dialog in code and moves values between its widgets and a model that
 * the caller owns. showModel writes the model into the widgets, and takeWidgets reads them back
 * when OK is clicked, just before the dialog closes; Cancel copies nothing back. The blank page
 * check box, the DPI field and the defaults button go through the model at once, because the model
 * works out the resulting text or enabled state.
 */
#include "ui/patch_dlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>

#include "ui/form_texts.h"
#include "ui/qt_convert.h"

namespace qs::ui {

// The names are the object names that the constructor gives its widgets, so a rename has to be
// made in both places. The numbers 4 and 3 are the item counts of the two radio groups built
// there. The description is built on the first call and the reference stays valid afterwards.
const FormDescription& PatchDlgFormDescription() {
    using K = ComponentKind;
    static const FormDescription form{
        kPatchDlgFormName,
        true,
        {
            {"BlankGB", K::GroupBox},
            {"BlankuseCB", K::CheckBox},
            {"sizeLB", K::Label},
            {"OkBt", K::PushButton},
            {"CancelBt", K::PushButton},
            {"ScannerGB", K::GroupBox},
            {"DpiLB", K::Label},
            {"BorderCB", K::CheckBox},
            {"ScanRotateRG", K::RadioGroup, 4},
            {"DeskewCB", K::CheckBox},
            {"ScanShowRG", K::RadioGroup, 3},
            {"ReverseCB", K::CheckBox},
            {"DuplexCB", K::CheckBox},
            {"ImgSetGB", K::GroupBox},
            {"BrightLB", K::Label},
            {"ContrastLB", K::Label},
            {"ImgSetUseCB", K::CheckBox},
            {"DefaultBt", K::PushButton},
        },
    };
    return form;
}

namespace {

// Hands back the same pointer with its own type, so that a widget can be created, named and stored
// in one expression.
template <typename W>
W* named(W* widget, const char* name) {
    widget->setObjectName(name);
    return widget;
}

// Uses the item index as the button id, which lets the model's number select a radio button
// directly: the third item of ScanRotateRG has id 2 and the object name "ScanRotateRG_2". The box
// owns the buttons and the group; `group` is an output for the caller.
QGroupBox* radioGroup(const char* name, const QStringList& items, QButtonGroup*& group, QWidget* parent) {
    auto* box = named(new QGroupBox(parent), name);
    auto* layout = new QVBoxLayout(box);
    group = new QButtonGroup(box);
    for (int i = 0; i < items.size(); ++i) {
        auto* radio = new QRadioButton(items[i], box);
        radio->setObjectName(QString("%1_%2").arg(name).arg(i));
        group->addButton(radio, i);
        layout->addWidget(radio);
    }
    return box;
}

// Sets the range before a value can arrive. A QSpinBox starts with 0 to 99 and clamps what
// setValue gives it, so larger model values would be cut.
QSpinBox* spin(const char* name, int min, int max, QWidget* parent) {
    auto* s = named(new QSpinBox(parent), name);
    s->setRange(min, max);
    return s;
}

}  // namespace

// Keeps references to the model and the defaults, so both must outlive the dialog.
TPatchDlg::TPatchDlg(TPatchDlgModel& model, const ScanDefaults& defaults, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint),
      model_(model),
      defaults_(defaults) {
    setObjectName(kPatchDlgFormName);
    setFont(FormFont(13));
    setWindowTitle("空白頁設定");

    blankGB_ = named(new QGroupBox("空白頁刪除", this), "BlankGB");
    blankuseCB_ = named(new QCheckBox("啟動", blankGB_), "BlankuseCB");
    spinEdit5_ = spin("SpinEdit5", 0, 100000000, blankGB_);
    sizeLB_ = named(new QLabel("Bytes", blankGB_), "sizeLB");
    auto* blankLayout = new QHBoxLayout(blankGB_);
    blankLayout->addWidget(blankuseCB_);
    blankLayout->addWidget(spinEdit5_);
    blankLayout->addWidget(sizeLB_);

    scannerGB_ = named(new QGroupBox("掃瞄器設定", this), "ScannerGB");
    dpiLB_ = named(new QLabel("DPI", scannerGB_), "DpiLB");
    comboBox1_ = named(new QComboBox(scannerGB_), "ComboBox1");
    // Editable, so that a resolution outside the list can be typed.
    comboBox1_->setEditable(true);
    for (const std::string& item : TPatchDlgModel::DpiItems()) comboBox1_->addItem(Q(item));
    comboBox1_->lineEdit()->setMaxLength(TPatchDlgModel::kDpiMaxLength);
    // Lets through digits only; the star also allows an empty field.
    comboBox1_->lineEdit()->setValidator(
        new QRegularExpressionValidator(QRegularExpression("[0-9]*"), comboBox1_));
    borderCB_ = named(new QCheckBox("清黑邊", scannerGB_), "BorderCB");
    scanRotateRG_ =
        radioGroup("ScanRotateRG", {"無", "左轉90度", "轉180度", "右轉90度"}, rotateGroup_, scannerGB_);
    scanRotateRG_->setTitle("掃瞄時旋轉");
    deskewCB_ = named(new QCheckBox("傾斜矯正", scannerGB_), "DeskewCB");
    scanShowRG_ =
        radioGroup("ScanShowRG", {"清楚影像(慢)", "模糊影像(普通)", "無影像(超快)"}, showGroup_, scannerGB_);
    scanShowRG_->setTitle("掃瞄時影像顯示");
    reverseCB_ = named(new QCheckBox("影像是否需反相", scannerGB_), "ReverseCB");
    duplexCB_ = named(new QCheckBox("雙面掃瞄", scannerGB_), "DuplexCB");
    auto* scannerLayout = new QGridLayout(scannerGB_);
    scannerLayout->addWidget(dpiLB_, 0, 0);
    scannerLayout->addWidget(comboBox1_, 0, 1);
    scannerLayout->addWidget(borderCB_, 1, 0);
    scannerLayout->addWidget(deskewCB_, 1, 1);
    scannerLayout->addWidget(reverseCB_, 2, 0);
    scannerLayout->addWidget(duplexCB_, 2, 1);
    scannerLayout->addWidget(scanRotateRG_, 3, 0);
    scannerLayout->addWidget(scanShowRG_, 3, 1);

    imgSetGB_ = named(new QGroupBox("掃瞄器亮度對比調整", this), "ImgSetGB");
    brightLB_ = named(new QLabel("亮度", imgSetGB_), "BrightLB");
    contrastLB_ = named(new QLabel("對比", imgSetGB_), "ContrastLB");
    spinEdit1_ = spin("SpinEdit1", TPatchDlgModel::kSpinMin, TPatchDlgModel::kSpinMax, imgSetGB_);
    spinEdit2_ = spin("SpinEdit2", TPatchDlgModel::kSpinMin, TPatchDlgModel::kSpinMax, imgSetGB_);
    imgSetUseCB_ = named(new QCheckBox("啟動", imgSetGB_), "ImgSetUseCB");
    auto* imgLayout = new QGridLayout(imgSetGB_);
    imgLayout->addWidget(brightLB_, 0, 0);
    imgLayout->addWidget(spinEdit1_, 0, 1);
    imgLayout->addWidget(contrastLB_, 1, 0);
    imgLayout->addWidget(spinEdit2_, 1, 1);
    imgLayout->addWidget(imgSetUseCB_, 0, 2);

    okBt_ = named(new QPushButton("確定", this), "OkBt");
    cancelBt_ = named(new QPushButton("取消", this), "CancelBt");
    defaultBt_ = named(new QPushButton("預設值", this), "DefaultBt");
    okBt_->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(defaultBt_);
    buttons->addStretch();
    buttons->addWidget(okBt_);
    buttons->addWidget(cancelBt_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(blankGB_);
    layout->addWidget(scannerGB_);
    layout->addWidget(imgSetGB_);
    layout->addLayout(buttons);
    // Holds the dialog at its layout's size hint. The user can't resize it, but it still grows
    // when applyTexts brings longer captions.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // clicked comes from the user's click and not from setChecked, so showModel can set the box
    // without running this handler. The model decides whether the size field is enabled.
    connect(blankuseCB_, &QCheckBox::clicked, this, [this](bool on) {
        model_.BlankuseCB = on;
        model_.BlankuseCBClick();
        spinEdit5_->setEnabled(model_.SpinEdit5Enabled);
    });
    // Runs on Enter or when the field loses the focus. The text goes to the model first and is
    // then read back, so that whatever ComboBox1Exit makes of it is what the field shows.
    connect(comboBox1_->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        model_.ComboBox1Text = S(comboBox1_->currentText());
        model_.ComboBox1Exit();
        comboBox1_->setEditText(Q(model_.ComboBox1Text));
    });
    connect(okBt_, &QPushButton::clicked, this, [this] {
        // Must come before accept, which ends the dialog: after that the caller may read the
        // model.
        takeWidgets();
        accept();
    });
    connect(cancelBt_, &QPushButton::clicked, this, &QDialog::reject);
    // The defaults go into the model and from there into the widgets; the dialog stays open, so
    // the operator can still change them.
    connect(defaultBt_, &QPushButton::clicked, this, [this] {
        model_.DefaultBtClick(defaults_);
        showModel();
    });
    // Comes last because it touches widgets and button groups from every part of the constructor.
    showModel();
}

void TPatchDlg::applyTexts(const FormTexts& texts) {
    ApplyFormTexts(this, texts);
}

void TPatchDlg::showModel() {
    blankuseCB_->setChecked(model_.BlankuseCB);
    spinEdit5_->setEnabled(model_.SpinEdit5Enabled);
    spinEdit5_->setValue(model_.SpinEdit5);
    // The index has to be set before the text. On an editable combo box setCurrentIndex replaces
    // the edit text with the item's, or clears it for -1, which would wipe out a typed resolution.
    comboBox1_->setCurrentIndex(model_.ComboBox1Index);
    comboBox1_->setEditText(Q(model_.ComboBox1Text));
    comboBox1_->setEnabled(model_.ComboBox1Enabled);
    duplexCB_->setChecked(model_.DuplexCB);
    duplexCB_->setEnabled(model_.DuplexCBEnabled);
    reverseCB_->setChecked(model_.ReverseCB);
    borderCB_->setChecked(model_.BorderCB);
    deskewCB_->setChecked(model_.DeskewCB);
    imgSetUseCB_->setChecked(model_.ImgSetUseCB);
    spinEdit1_->setValue(model_.SpinEdit1);
    spinEdit2_->setValue(model_.SpinEdit2);
    // button() returns null for an id outside the group, for example 7 with four items; the radio
    // selection then stays as it was.
    if (auto* b = rotateGroup_->button(model_.ScanRotateRG)) b->setChecked(true);
    if (auto* b = showGroup_->button(model_.ScanShowRG)) b->setChecked(true);
}

// Reads disabled widgets too, so their values reach the model like the others. The enabled flags
// are not copied, as the model is their source.
void TPatchDlg::takeWidgets() {
    model_.BlankuseCB = blankuseCB_->isChecked();
    model_.SpinEdit5 = spinEdit5_->value();
    model_.ComboBox1Index = comboBox1_->currentIndex();
    model_.ComboBox1Text = S(comboBox1_->currentText());
    model_.DuplexCB = duplexCB_->isChecked();
    model_.ReverseCB = reverseCB_->isChecked();
    model_.BorderCB = borderCB_->isChecked();
    model_.DeskewCB = deskewCB_->isChecked();
    model_.ImgSetUseCB = imgSetUseCB_->isChecked();
    model_.SpinEdit1 = spinEdit1_->value();
    model_.SpinEdit2 = spinEdit2_->value();
    // checkedId() is -1 when no radio button is checked; max turns that into 0, the first item.
    model_.ScanRotateRG = std::max(0, rotateGroup_->checkedId());
    model_.ScanShowRG = std::max(0, showGroup_->checkedId());
}

}  // namespace qs::ui
