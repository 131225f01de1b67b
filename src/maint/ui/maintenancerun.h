#pragma once
// The main window's maintenance commands: "Переход на следующий месяц", "Сохранить",
// "Восстановить" and "Сжать данные". The file dialogs, the start of the compaction program
// and the end of the program are replaceable, so tests drive every path offscreen.
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;
class TDMN;
class TFProSledMes;

class MaintenanceRun
{
public:
    static constexpr const char *CloseQuestion =
        "ВНИМАНИЕ! Рекомендуется до перехода произвести сохранение.\n\r\n\r"
        "После перехода отмена изменений будет невозможна! Перейти?";
    static constexpr const char *RestoreQuestion =
        "ВНИМАНИЕ! После восстановления текущие данные заменяются данными из архива. "
        "Восстановить?";
    static constexpr const char *RestartText = "Необходимо перезагрузить программу !";
    static constexpr const char *SavedText = "Данные успешно сохранены !";

    MaintenanceRun(TDMN &dmn, TFProSledMes &progress, QWidget *mainWindow);

    // The folder of the program and of kondens.
    QString exeDir;
    // Return the chosen file or an empty string for a cancel.
    std::function<QString(const QString &proposedPath)> chooseSaveFile;
    std::function<QString(const QString &proposedPath)> chooseOpenFile;
    // Starts kondens; failures are not reported.
    std::function<void(const QString &program, const QStringList &args, const QString &dir)>
        startDetached;
    // Ends the program without the exit question and without saving layouts.
    std::function<void()> endProgram;
    // Closes the program's other connections to the database (a closed month being shown)
    // before a restore replaces it or the compaction rewrites it.
    std::function<void()> closeOtherConnections;
    // A backup or a restore shows its progress dialog once it has run this long.
    int progressDelayMs = 400;

    void monthClose();
    void backup();
    void restore();
    void compact();

private:
    // Where the database lives; the file dialogs open there.
    QString dataDir() const;
    // False, with the reason said, while a long operation runs or without a connection.
    bool mayWork() const;

    TDMN &m_dmn;
    TFProSledMes &m_progress;
    QWidget *m_mainWindow;
};
