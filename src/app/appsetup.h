#pragma once
// What the program sets on its application object before the first window exists: its name
// and version, the Russian locale and Qt's Russian texts.
#include <QString>

namespace AppSetup {

// The program's name as applications list it. It is never added to window captions: each
// window shows exactly its own caption.
QString applicationName();

// Call once, after the QApplication is made and before any window is created.
void setupApplication();

} // namespace AppSetup
