/*
 * Shows a consultant tree text in a read-only plain-text area that never wraps, under a menu strip
 * whose three commands print, save and close. setTree keeps the built lines apart from the shown
 * text: printing and shownText use what the area holds, while saving writes the kept lines.
 * Printing goes straight to the system default printer at high resolution. Saving takes its name
 * from the test chooser or a file dialog. Failures arrive as LirvenaError and are shown through
 * Prompter instead of leaving the handlers.
 */
#include "tfviewtree.h"

#include "core/error.h"
#include "core/outputguard.h"
#include "core/prompter.h"
#include "ui/filedialogs.h"
#include "ui/menustrip.h"
#include "ui/windowplacement.h"
#include "ui/modalrun.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStatusBar>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// The families are tried in order. The TypeWriter hint and fixed pitch still steer font matching
// to a monospace face when none of them is installed, so the tree's columns stay aligned.
QFont treeFont()
{
    QFont f;
    // Lucida Console is rarely installed here; the same metrics come from these.
    f.setFamilies({QStringLiteral("Lucida Console"), QStringLiteral("DejaVu Sans Mono"),
                   QStringLiteral("Liberation Mono"), QStringLiteral("monospace")});
    f.setPointSize(8);
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    return f;
}

} // namespace

QString TFViewTree::jobTitle()
{
    return QStringLiteral("\"ВЕРДИНА\" - Сетевой маркетинг");
}

QString TFViewTree::saveDialogTitle()
{
    return QStringLiteral("Сохранение базы данных склада");
}

QString TFViewTree::saveFilter()
{
    return QStringLiteral("текстовый файл (*.txt)");
}

TFViewTree::TFViewTree(QWidget *parent) : LirvenaDialog(parent)
{
    setWindowTitle(QStringLiteral("Отображение дерева"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);
    resize(696, 480);

    // Zero margins and spacing let the text area fill the window between the menu bar and the
    // status bar.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_menu = new MenuStrip(this);
    connect(m_menu->addCommand(QIcon::fromTheme(QStringLiteral("document-print"),
                                                style()->standardIcon(QStyle::SP_FileIcon)),
                               QStringLiteral("Печать")),
            &QAction::triggered, this, &TFViewTree::N1Click);
    connect(m_menu->addCommand(style()->standardIcon(QStyle::SP_DialogSaveButton),
                               QStringLiteral("Сохранить")),
            &QAction::triggered, this, &TFViewTree::N3Click);
    connect(m_menu->addCommand(style()->standardIcon(QStyle::SP_DialogCloseButton),
                               QStringLiteral("Закрыть")),
            &QAction::triggered, this, &TFViewTree::N2Click);
    layout->setMenuBar(m_menu);

    m_text = new QPlainTextEdit(this);
    m_text->setReadOnly(true);
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_text->setWordWrapMode(QTextOption::NoWrap);
    m_text->setFont(treeFont());
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(m_text, 1);

    m_status = new QStatusBar(this);
    layout->addWidget(m_status);
}

// The lines are kept as well as shown, because "Сохранить" writes m_lines and not the text on
// screen.
void TFViewTree::setTree(const TreeText::Built &built)
{
    m_lines = built.lines;
    m_text->setPlainText(built.text);
}

QString TFViewTree::shownText() const
{
    return m_text->toPlainText();
}

void TFViewTree::printTo(QPrinter &printer) const
{
    printer.setDocName(jobTitle());
    // A printer that writes to a file has that file name handed to OutputGuard::refuse before any
    // painting starts.
    if (!printer.outputFileName().isEmpty())
        OutputGuard::refuse(printer.outputFileName());
    QPainter painter;
    if (!painter.begin(&printer))
        throw LirvenaError(QStringLiteral("Не удалось начать печать на принтере «%1»")
                               .arg(printer.printerName().isEmpty() ? printer.outputFileName()
                                                                    : printer.printerName()));
    // The text area's font at its point size on the printer; the page is the printer's
    // printable area, lines longer than it are cut at its edge.
    painter.setFont(m_text->font());
    const QFontMetrics metrics(painter.font(), painter.device());
    // The printable area in device pixels. Painter coordinates start at its corner, so only its
    // size is used for clipping and paging.
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    const QRect area(0, 0, page.width(), page.height());
    painter.setClipRect(area);
    const int step = metrics.lineSpacing();
    const QStringList lines = m_text->toPlainText().split(u'\n');
    int y = 0;
    for (const QString &line : lines) {
        // With y > 0, a page's first line is always drawn, so a line taller than the page cannot
        // trigger endless new pages. Example: page height 1000 and step 40 give lines at y = 0 …
        // 960, which is 25 per page.
        if (y > 0 && y + step > area.height()) {
            if (!printer.newPage())
                throw LirvenaError(QStringLiteral("Печать прервана"));
            y = 0;
        }
        // The baseline sits one ascent below y, so each line's top starts at y.
        painter.drawText(QPoint(0, y + metrics.ascent()), line);
        y += step;
    }
    if (!painter.end())
        throw LirvenaError(QStringLiteral("Печать не завершена"));
}

void TFViewTree::N1Click()
{
    // Without a default printer the user is told so and no printer dialog is offered.
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull()) {
        Prompter::instance().error(QStringLiteral("Принтер по умолчанию не установлен."));
        return;
    }
    QPrinter printer(info, QPrinter::HighResolution);
    try {
        printTo(printer);
    } catch (const LirvenaError &e) {
        Prompter::instance().error(e.message());
    }
}

QString TFViewTree::askFileName()
{
    // The dialog opens in the application's directory.
    QFileDialog dialog(this, saveDialogTitle(), QCoreApplication::applicationDirPath(),
                       saveFilter());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // ".txt" is appended to whatever is chosen, so asking about the chosen name would ask
    // about the wrong file; the file written is replaced without a question.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    FileDialogs::fit(dialog);
    // A cancel, or an accept with nothing selected, gives an empty name, and N3Click does nothing.
    if (ModalRun::exec(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

void TFViewTree::N3Click()
{
    // A chooser that has been set replaces the dialog entirely.
    const QString chosen = m_chooser ? m_chooser() : askFileName();
    if (chosen.isEmpty())
        return;
    try {
        // The file actually written is the one TreeText::savedFileName derives from the chosen
        // name.
        TreeText::save(m_lines, TreeText::savedFileName(chosen));
    } catch (const LirvenaError &e) {
        Prompter::instance().error(e.message());
    }
}

void TFViewTree::N2Click()
{
    close();
}
