#pragma once
// Qt's own texts in Russian: the standard buttons, the file, print and page dialogs come
// from Qt's Russian catalogue (qtbase_ru); the few words it leaves in Latin letters ("OK",
// the file dialog's "Folder") are given here, so that the program reads in one language.
#include <QString>

namespace RussianTexts {

// Installs the translators on the running application once; false when Qt's catalogue is
// not found (the package qt6-translations-l10n is missing), and then only the program's own
// words are Russian.
bool install();

// The Russian "OK" of the program's buttons.
QString ok();

} // namespace RussianTexts
