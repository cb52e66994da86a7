/*
 * Loads Qt's own catalogue for an interface language and keeps at most one installed. use()
 * remembers the last section, so asking for it again loads nothing, and it takes the old
 * translator out of the application before destroying it. The destructor does the same while the
 * application object still exists.
 */
#include "ui/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

namespace qs::ui {

QtTranslations::~QtTranslations() {
    if (installed_ && QCoreApplication::instance() != nullptr)
        QCoreApplication::removeTranslator(translator_.get());
}

bool QtTranslations::use(const std::string& section) {
    const std::string wanted = section.empty() ? "zh_tw" : section;
    if (wanted == section_ && translator_) return installed_;
    section_ = wanted;
    if (installed_) QCoreApplication::removeTranslator(translator_.get());
    installed_ = false;
    translator_ = std::make_unique<QTranslator>();
    // "zh_tw" names the locale zh_TW; the section's letters are compared without case.
    QString name = QString::fromStdString(wanted);
    if (const int sep = name.indexOf('_'); sep > 0)
        name = name.left(sep).toLower() + "_" + name.mid(sep + 1).toUpper();
    const QLocale locale(name);
    // QLocale falls back to C for a name it does not know. translator_ stays empty but set, so the
    // same section returns false at once next time.
    if (locale.language() == QLocale::C || locale.language() == QLocale::English) return false;
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator_->load(locale, "qtbase", "_", dir) && !translator_->load(locale, "qt", "_", dir))
        return false;
    installed_ = QCoreApplication::installTranslator(translator_.get());
    return installed_;
}

}  // namespace qs::ui
