#include "app/Translations.hpp"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstring>
#include <memory>

#include "platform/async/MainThread.hpp"

namespace quorvel::Translations {
namespace {

// What Qt's Russian catalogue leaves in Latin letters on the standard buttons: "OK".
class ButtonTexts : public QTranslator {
public:
    using QTranslator::QTranslator;

    QString translate(const char* context, const char* sourceText, const char*, int) const override {
        if (context != nullptr && sourceText != nullptr && std::strcmp(context, "QPlatformTheme") == 0 &&
            std::strcmp(sourceText, "OK") == 0)
            return QStringLiteral("ОК");
        return {};
    }

    bool isEmpty() const override { return false; }
};

}  // namespace

bool installRussian(QCoreApplication& application) {
    QUORVEL_ASSERT_MAIN_THREAD();
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    QLocale::setDefault(russian);
    auto catalogue = std::make_unique<QTranslator>(&application);
    if (!catalogue->load(russian, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    // The application keeps both for the run; the last installed is asked first.
    QCoreApplication::installTranslator(catalogue.release());
    QCoreApplication::installTranslator(new ButtonTexts(&application));
    return true;
}

}  // namespace quorvel::Translations
