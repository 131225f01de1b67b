/*
 * Carries out the main window's maintenance commands against the data module's database. Every
 * command first refuses while a long operation runs, and monthClose and backup also need a
 * connection. File choice, the start of the compaction program and the end of the program go
 * through std::function members that the constructor sets to real dialogs and QProcess and that
 * can be replaced afterwards. backup and restore do their file work inside runWithProgress, and
 * restore and compact close the program's connections, ask for a restart and end the program.
 */
#include "maintenancerun.h"
#include "tfprosledmes.h"
#include "workprogress.h"
#include "maint/backup.h"
#include "maint/monthclose.h"
#include "maint/restore.h"
#include "core/datalocation.h"
#include "core/error.h"
#include "core/longoperation.h"
#include "core/prompter.h"
#include "data/dmn.h"
#include "db/database.h"
#include "ui/filedialogs.h"
#include "ui/modalrun.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QProcess>

namespace {

// The one filter shared by the save and the open dialog.
const QString kZipFilter = QStringLiteral("архив данных zip (*.zip)");

} // namespace

MaintenanceRun::MaintenanceRun(TDMN &dmn, TFProSledMes &progress, QWidget *mainWindow)
    : m_dmn(dmn), m_progress(progress), m_mainWindow(mainWindow)
{
    exeDir = QCoreApplication::applicationDirPath();
    // The save dialog opens in the proposed folder with the proposed file name preselected.
    chooseSaveFile = [this](const QString &proposed) {
        QFileDialog dialog(m_mainWindow, QStringLiteral("Сохранение базы данных склада"),
                           proposed, kZipFilter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.selectFile(QFileInfo(proposed).fileName());
        // A backup of the same day replaces the earlier one without a question.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        // Applied here before selectFile, whereas the open dialog below applies it after
        // selectFile.
        FileDialogs::fit(dialog);
        // Both an accepted dialog and a non-empty selection are needed; anything else returns an
        // empty string, which callers treat as a cancel.
        return ModalRun::exec(&dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
            ? dialog.selectedFiles().first()
            : QString();
    };
    chooseOpenFile = [this](const QString &proposed) {
        QFileDialog dialog(m_mainWindow, QString(), proposed, kZipFilter);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        FileDialogs::fit(dialog);
        dialog.selectFile(QFileInfo(proposed).fileName());
        return ModalRun::exec(&dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
            ? dialog.selectedFiles().first()
            : QString();
    };
    // The result of QProcess::startDetached is dropped.
    startDetached = [](const QString &program, const QStringList &args, const QString &dir) {
        QProcess::startDetached(program, args, dir);
    };
}

QString MaintenanceRun::dataDir() const
{
    // The database's folder: the program's own unless another data directory was named.
    return m_dmn.WorkDir.isEmpty() ? exeDir : m_dmn.WorkDir;
}

// Shared by monthClose and backup; restore and compact check only for a long operation.
bool MaintenanceRun::mayWork() const
{
    if (LongOperation::refusedWithMessage())
        return false;
    if (!m_dmn.isConnected()) {
        Prompter::instance().error(QStringLiteral("Нет соединения с базой данных"));
        return false;
    }
    return true;
}

void MaintenanceRun::monthClose()
{
    if (!mayWork())
        return;
    if (!Prompter::instance().ask(Prompter::Kind::Warning, QString::fromUtf8(CloseQuestion)))
        return;
    // SledMesRun is true only while run executes; both the error return and the normal end clear
    // it.
    SledMesRun = true;
    m_progress.show();
    m_progress.raise();
    MonthClose close(m_dmn.db(), m_dmn.WorkDir);
    // The progress window set up above receives the month close's progress.
    close.setObserver(&m_progress);
    close.setDataModule(&m_dmn);
    try {
        close.run();
    } catch (const LirvenaError &e) {
        SledMesRun = false;
        Prompter::instance().error(e.message());
        return;
    }
    SledMesRun = false;
}

void MaintenanceRun::backup()
{
    if (!mayWork())
        return;
    // Proposes a name built from today's date inside the data folder.
    const QString chosen = chooseSaveFile(
        QDir(dataDir()).filePath(Backup::proposedName(QDate::currentDate())));
    if (chosen.isEmpty())
        return;
    const QString archive = Backup::archivePath(chosen);
    // The path is read before the worker starts, and the worker opens its own connection with it.
    const QString dbPath = m_dmn.db().path();
    try {
        // A connection of the worker's own: the program's connection stays with the windows.
        // It sees what the program has committed, which is all it has written.
        runWithProgress(m_mainWindow, QStringLiteral("Сохранение базы данных"),
                        [&](const FileProgress &progress) {
                            Database source;
                            source.open(dbPath);
                            Backup::write(source, archive, {}, progress);
                        },
                        progressDelayMs);
    } catch (const LirvenaError &e) {
        Prompter::instance().error(e.message());
        return;
    }
    // Reached only when runWithProgress returned without an exception.
    Prompter::instance().inform(QString::fromUtf8(SavedText));
}

void MaintenanceRun::restore()
{
    // A restore may be chosen even without a connection to the database.
    if (LongOperation::refusedWithMessage())
        return;
    const QString archive = chooseOpenFile(QDir(dataDir()).filePath(QStringLiteral("Lirvena")));
    if (archive.isEmpty())
        return;
    if (!Prompter::instance().askOkCancel(Prompter::Kind::Warning,
                                          QString::fromUtf8(RestoreQuestion)))
        return;
    // The plan is held outside the lambda so that commit can run after the progress dialog has
    // ended.
    std::unique_ptr<RestorePlan> plan;
    try {
        runWithProgress(m_mainWindow, QStringLiteral("Восстановление базы данных"),
                        [&](const FileProgress &progress) {
                            plan = std::make_unique<RestorePlan>(archive, dataDir(),
                                                                 progress);
                        },
                        progressDelayMs);
    } catch (const LirvenaError &e) {
        // Nothing was touched: the program goes on with its database.
        Prompter::instance().error(e.message());
        return;
    }
    // Every connection, the other ones and then the main one, is closed before commit, as commit
    // requires.
    if (closeOtherConnections)
        closeOtherConnections();
    m_dmn.db().close();
    try {
        // A failed commit is reported, and the restart message and the end of the program follow
        // anyway, since the database may already be replaced.
        plan->commit();
    } catch (const LirvenaError &e) {
        Prompter::instance().error(e.message());
    }
    // Destroying the plan also destroys its staging folder before the program ends.
    plan.reset();
    Prompter::instance().tell(Prompter::Kind::Confirm, QString::fromUtf8(RestartText));
    if (endProgram)
        endProgram();
}

void MaintenanceRun::compact()
{
    if (LongOperation::refusedWithMessage())
        return;
    const QString dir = dataDir();
    if (closeOtherConnections)
        closeOtherConnections();
    m_dmn.db().close();
    // Both the current directory and the started program's working directory are the data folder,
    // and the program gets only the bare database file name.
    QDir::setCurrent(dir);
    startDetached(DataLocation::kondensProgram(exeDir),
                  {QString::fromLatin1(Database::FileName)}, dir);
    // The restart message is shown right after the start, whatever the started program does.
    Prompter::instance().tell(Prompter::Kind::Confirm, QString::fromUtf8(RestartText));
    if (endProgram)
        endProgram();
}
