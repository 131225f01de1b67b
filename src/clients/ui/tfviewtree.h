#pragma once
// The tree window "Отображение дерева": shows the consultant tree text of the last build in a
// fixed-pitch font, prints it on the default printer and saves it as a CP1251 text file.
#include "clients/treetext.h"
#include "ui/lirvenawindow.h"

#include <functional>

class QPlainTextEdit;
class QPrinter;
class QStatusBar;
class MenuStrip;

class TFViewTree : public LirvenaDialog
{
    Q_OBJECT
public:
    // The product title, also the name of the print job.
    static QString jobTitle();
    static QString saveDialogTitle();
    static QString saveFilter();

    explicit TFViewTree(QWidget *parent = nullptr);

    // Replaces what the window shows and what "Сохранить" writes.
    void setTree(const TreeText::Built &built);
    const QStringList &treeLines() const { return m_lines; }
    QString shownText() const;

    // Asks for the file "Сохранить" writes; an empty name means cancel. Tests replace it.
    using FileChooser = std::function<QString()>;
    void setFileChooser(FileChooser chooser) { m_chooser = std::move(chooser); }

    // Prints the text, one line per text line, in the text area's font; throws LirvenaError
    // when the printer cannot be used.
    void printTo(QPrinter &printer) const;

    // Handlers.
    void N1Click(); // "Печать"
    void N3Click(); // "Сохранить"
    void N2Click(); // "Закрыть"

    QPlainTextEdit *textArea() const { return m_text; }
    MenuStrip *menuStrip() const { return m_menu; }

private:
    QString askFileName();

    MenuStrip *m_menu = nullptr;
    QPlainTextEdit *m_text = nullptr;
    QStatusBar *m_status = nullptr;
    QStringList m_lines;
    FileChooser m_chooser;
};
