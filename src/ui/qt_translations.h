// Qt's own texts (the standard buttons OK/Yes/Cancel, the print and file
// dialogs) in the interface language: Qt's translation catalogue of the
// language section is installed into the application.
#pragma once

#include <QTranslator>
#include <memory>
#include <string>

namespace qs::ui {

class QtTranslations {
  public:
    ~QtTranslations();
    // `section` is the language file's section ("zh_tw", "en", ...); an
    // empty one is "zh_tw". A language Qt has no catalogue for leaves Qt's
    // English texts. Returns whether a catalogue is installed.
    bool use(const std::string& section);

  private:
    std::unique_ptr<QTranslator> translator_;
    std::string section_;
    bool installed_ = false;
};

}  // namespace qs::ui
