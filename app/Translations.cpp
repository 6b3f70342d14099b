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

// Qt's texts that its Russian catalogue (qtbase_ru of Debian 12's qt6-translations-l10n) lacks or
// leaves in Latin letters: "OK" on the standard buttons, and the kinds of entry in the open
// panel's type column, whose context Qt 6 renamed (QFileIconProvider became
// QAbstractFileIconProvider) after the catalogue was last translated.
struct MissingText {
    const char* context;
    const char* source;
    const char* disambiguation;  // null: none
    const char* russian;
};

constexpr MissingText missingTexts[] = {
    {"QPlatformTheme", "OK", nullptr, "ОК"},
    {"QAbstractFileIconProvider", "Drive", nullptr, "Диск"},
    {"QAbstractFileIconProvider", "File", nullptr, "Файл"},
    {"QAbstractFileIconProvider", "Folder", "All other platforms", "Папка"},
    {"QAbstractFileIconProvider", "Shortcut", "All other platforms", "Ярлык"},
    {"QAbstractFileIconProvider", "Unknown", nullptr, "Неизвестно"},
};

bool same(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return (a == nullptr || *a == 0) && (b == nullptr || *b == 0);
    return std::strcmp(a, b) == 0;
}

class MissingTexts : public QTranslator {
public:
    using QTranslator::QTranslator;

    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int) const override {
        for (const MissingText& text : missingTexts)
            if (same(context, text.context) && same(sourceText, text.source) &&
                same(disambiguation, text.disambiguation))
                return QString::fromUtf8(text.russian);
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
    QCoreApplication::installTranslator(new MissingTexts(&application));
    return true;
}

}  // namespace quorvel::Translations
