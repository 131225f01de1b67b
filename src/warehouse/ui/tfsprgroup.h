#pragma once
// The goods groups directory "Справочник групп товаров": the groups with their codes, edited
// in place; a new group gets the largest code plus one, a name already there adds nothing.
#include "ui/lirvenawindow.h"

#include <functional>
#include <optional>

class DBGrid;
class Dataset;
class MenuStrip;
class QAction;

class TFSprGroup : public LirvenaDialog
{
    Q_OBJECT
public:
    explicit TFSprGroup(QWidget *parent = nullptr);
    TFSprGroup(Dataset *groups, QWidget *parent = nullptr);

    // Asks for the new group's name; nullopt is Cancel. Tests answer it.
    using NameAsker = std::function<std::optional<QString>(QWidget *parent)>;
    void setNameAsker(NameAsker asker) { m_askName = std::move(asker); }

    void N6Click(); // "Ввести"
    void N2Click(); // "Удалить"
    void N4Click(); // "Закрыть"
    void FormClose();

    DBGrid *grid() const { return m_grid; }
    QAction *command(const QString &caption) const;

protected:
    void hideEvent(QHideEvent *event) override;

private:
    Dataset *m_groups = nullptr;
    MenuStrip *m_menu = nullptr;
    DBGrid *m_grid = nullptr;
    NameAsker m_askName;
};
