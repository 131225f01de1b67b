#pragma once
// The check window "Проверка данных": a plain list of text lines, filled by the data check
// and appended to by other operations. Also runs the check ("Анализ данных").
#include "ui/lirvenawindow.h"

class Database;
class Dataset;
class QListWidget;
class QStatusBar;

class TFCheckers : public LirvenaDialog
{
    Q_OBJECT
public:
    static constexpr const char *BusyText =
        "Анализ данных уже выполняется. Дождитесь его окончания.";

    explicit TFCheckers(QWidget *parent = nullptr);

    void clearLines();
    void addLine(const QString &line);
    QStringList lines() const;
    QListWidget *listBox() const { return m_list; }

    // The data check over the client list in its current order: clears the list, shows the
    // window and adds the lines as they come. A database error ends it with the error box;
    // a second start while it runs is refused. Returns the number of errors found, -1 when
    // it did not finish.
    int runCheck(Database &db, Dataset &clients);
    static bool isChecking();

private:
    QListWidget *m_list = nullptr;
    QStatusBar *m_status = nullptr;
};
