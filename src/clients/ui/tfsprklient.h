#pragma once
// The client directory "Справочник получателей": the list of every client, where clients are
// added, opened in the card and deleted, the list is sorted and the consultant tree is asked
// for. Shown modally it is a picker: a double-click chooses the current row of its list.
// The application instance works on ADOTSprKlient; the card keeps a picker of its own over
// ADOTSprKlientTOP.
#include "ui/lirvenawindow.h"

#include <functional>

class DBGrid;
class Dataset;
class MenuStrip;
class QAction;
class QLabel;
class QStatusBar;
class TFSprInsEdit;
class TFStructure;
class TFViewTree;

class TFSprKlient : public LirvenaDialog
{
    Q_OBJECT
public:
    enum class Role {
        Directory,        // every command
        ConsultantPicker  // the card's picker: the card is open already, so only choosing
    };

    // The application instance, over the data module's ADOTSprKlient.
    explicit TFSprKlient(QWidget *parent = nullptr);
    // list: the client list shown and worked on; companion: the other list, sorted with it.
    TFSprKlient(Dataset *list, Dataset *companion, Role role, QWidget *parent = nullptr);
    ~TFSprKlient() override;

    void setCardWindow(TFSprInsEdit *card) { m_card = card; }
    void setTreeWindow(TFViewTree *tree) { m_tree = tree; }
    // The structure window of "Структура…"; the card set before gets it too, and the window
    // opens its cards through this directory.
    void setStructureWindow(TFStructure *structure);
    // "Баллы": explains the current client's points; the command shows once this is set.
    void setPointsExplainer(std::function<void(qint64 code)> explain);
    Dataset *clientList() const { return m_list; }
    Role role() const { return m_role; }

    // Shows the window modally; true when a row was double-clicked, and then the chosen
    // client is the current row of clientList(). Open free-standing, the window is shown
    // again as it was afterwards.
    bool pick();

    void ShowCountKlient();
    QString countText() const;

    // Handlers.
    void N1Click();  // "Добавить"
    void N3Click();  // "Открыть"
    void rr1Click(); // "Дерево"
    void structureClick(); // "Структура…": the structure window, at the current client
    void pointsClick(); // "Баллы"
    void N2Click();  // "Удалить"
    void N4Click();  // "Закрыть"
    void DBGridEh1TitleBtnClick(int column, const QString &field);
    void DBGrid1DblClick();
    // The card of client code, as "Открыть" shows it; a card already open comes to the front.
    void openClient(qint64 code);

    DBGrid *grid() const { return m_grid; }
    MenuStrip *menuStrip() const { return m_menu; }
    QAction *command(const QString &caption) const;

protected:
    void placeOnFirstShow() override;
    void showEvent(QShowEvent *event) override;
    // Enter on the list chooses, as a double-click does.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void build();
    void fitDateColumn();
    void readList();

    Dataset *m_list = nullptr;
    Dataset *m_companion = nullptr;
    Role m_role = Role::Directory;
    TFSprInsEdit *m_card = nullptr;
    TFViewTree *m_tree = nullptr;
    TFStructure *m_structure = nullptr;
    std::function<void(qint64)> m_explain;
    QAction *m_pointsAction = nullptr;
    MenuStrip *m_menu = nullptr;
    DBGrid *m_grid = nullptr;
    QStatusBar *m_status = nullptr;
    QLabel *m_count = nullptr;
};
