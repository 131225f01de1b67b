#include "filedialogs.h"
#include "modalrun.h"

#include <QDateTime>
#include <QEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLayout>
#include <QLocale>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QTreeView>

namespace {

// What a file's name is left at least, in average characters.
constexpr int kNameChars = 40;

// Qt's file list writes sizes and dates in the system's form: the longest ones it may show,
// so that the columns fit before the folder's files have been read.
int sampleWidth(const QTreeView &view, int column)
{
    const QLocale system = QLocale::system();
    QString sample;
    if (column == 1)
        sample = system.formattedDataSize(Q_INT64_C(1023) * 1024 * 1024 - 1);
    else if (column == 3)
        sample = system.toString(QDateTime(QDate(2026, 12, 28), QTime(20, 58)),
                                 QLocale::ShortFormat);
    if (sample.isEmpty())
        return 0;
    const QFontMetrics metrics = view.fontMetrics();
    return metrics.horizontalAdvance(sample) + 2 * metrics.averageCharWidth();
}

void widenColumns(QTreeView &view)
{
    QHeaderView *header = view.header();
    // QTreeView hides its override; the base class's call reaches it all the same.
    const QAbstractItemView &items = view;
    for (int column = 1; column < header->count(); ++column) {
        if (header->isSectionHidden(column))
            continue;
        const int needed = qMax(qMax(items.sizeHintForColumn(column),
                                     header->sectionSizeHint(column)),
                                sampleWidth(view, column));
        if (header->sectionSize(column) < needed)
            header->resizeSection(column, needed);
    }
}

int columnsWidth(const QTreeView &view)
{
    const QHeaderView *header = view.header();
    int width = 0;
    for (int column = 1; column < header->count(); ++column) {
        if (!header->isSectionHidden(column))
            width += header->sectionSize(column);
    }
    return width;
}

// Grows the dialog so that the list shows the columns and a name beside them, within the
// screen it is on.
void widenDialog(QFileDialog &dialog, QTreeView &view)
{
    if (QLayout *layout = dialog.layout())
        layout->activate();
    const int nameRoom = view.fontMetrics().averageCharWidth() * kNameChars;
    const int missing = columnsWidth(view) + nameRoom - view.viewport()->width();
    if (missing <= 0)
        return;
    int width = dialog.width() + missing;
    const QScreen *screen = dialog.screen() ? dialog.screen() : QGuiApplication::primaryScreen();
    if (screen)
        width = qMin(width, screen->availableGeometry().width());
    dialog.resize(width, dialog.height());
}

// Sizes the dialog when it is shown: only then has it its final layout, with the sidebar
// and the splitter as Qt restores them.
class ShowFitter : public QObject
{
public:
    ShowFitter(QFileDialog &dialog, QTreeView &view) : QObject(&dialog), m_view(view)
    {
        dialog.installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            auto *dialog = static_cast<QFileDialog *>(watched);
            dialog->removeEventFilter(this);
            widenColumns(m_view);
            widenDialog(*dialog, m_view);
        }
        return false;
    }

private:
    QTreeView &m_view;
};

} // namespace

void FileDialogs::fit(QFileDialog &dialog)
{
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setViewMode(QFileDialog::Detail);
    QTreeView *view = dialog.findChild<QTreeView *>();
    if (!view)
        return;
    dialog.resize(qMax(dialog.width(), 640), qMax(dialog.height(), 440));
    // The name takes what the other columns leave, so no column ends under the window's edge.
    view->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    widenColumns(*view);
    new ShowFitter(dialog, *view);

    // Sizes and types arrive after the folder's names, from Qt's reader thread: widen again
    // once the rows of a folder have settled.
    auto *again = new QTimer(view);
    again->setSingleShot(true);
    again->setInterval(0);
    QObject::connect(again, &QTimer::timeout, view, [view] { widenColumns(*view); });
    QAbstractItemModel *model = view->model();
    const auto start = qOverload<>(&QTimer::start);
    QObject::connect(model, &QAbstractItemModel::rowsInserted, again, start);
    QObject::connect(model, &QAbstractItemModel::dataChanged, again, start);
    QObject::connect(model, &QAbstractItemModel::layoutChanged, again, start);
}

namespace {

// The folder of the last file saved or opened, for the next dialog of either kind.
QString &lastDir()
{
    static QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return dir;
}

} // namespace

QString FileDialogs::askOpenPath(QWidget *parent, const QString &title, const QString &filter)
{
    QFileDialog dialog(parent, title, lastDir(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    fit(dialog);
    if (ModalRun::exec(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    const QString path = dialog.selectedFiles().constFirst();
    lastDir() = QFileInfo(path).absolutePath();
    return path;
}

QString FileDialogs::askSavePath(QWidget *parent, const QString &title, const QString &name,
                                 const QString &suffix, const QString &filter)
{
    QFileDialog dialog(parent, title, lastDir(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(suffix.mid(1));
    dialog.selectFile(name + suffix);
    fit(dialog);
    if (ModalRun::exec(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    QString path = dialog.selectedFiles().constFirst();
    if (!path.endsWith(suffix, Qt::CaseInsensitive))
        path += suffix;
    lastDir() = QFileInfo(path).absolutePath();
    return path;
}
