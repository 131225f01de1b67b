#pragma once
// Long work at the size of a large month: the sales journal printout of every issue line
// (time, peak memory, memory left after its preview closes, the preview's first page).
class QString;
class QTextStream;

// Needs a QApplication (the preview is a window, shown offscreen).
void benchLongWork(QTextStream &out, const QString &dbPath);
