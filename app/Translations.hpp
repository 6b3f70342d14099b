#pragma once

class QCoreApplication;

namespace quorvel::Translations {

// Qt's own texts (the standard dialogs and buttons, key names in menus) in Russian, and Russian
// number and date formats in them (the program's locale, QLocale()). The program's own texts are
// Russian only, so it is Russian throughout whatever the user's locale. The few texts Qt's
// catalogue lacks are supplied here. False, with the texts left as Qt has them, when Qt's Russian
// catalogue is not installed (Debian: qt6-translations-l10n).
bool installRussian(QCoreApplication& application);

}  // namespace quorvel::Translations
