#include "menustrip.h"

#include <QAction>
#include <QHBoxLayout>
#include <QToolButton>

namespace {

// A tool button as tight as a menu item: the two spaces a tool button puts around its text
// would push the last commands of a narrow window out of sight.
class StripButton : public QToolButton
{
public:
    explicit StripButton(QWidget *parent) : QToolButton(parent) {}

    QSize sizeHint() const override
    {
        QSize s = QToolButton::sizeHint();
        s.rwidth() -= fontMetrics().horizontalAdvance(u' ') * 2 - 2;
        return s;
    }
    QSize minimumSizeHint() const override { return sizeHint(); }
};

} // namespace

MenuStrip::MenuStrip(QWidget *parent) : QWidget(parent)
{
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(2, 1, 2, 1);
    m_row->setSpacing(0);
    m_row->addStretch(1);
    setContextMenuPolicy(Qt::PreventContextMenu);
}

QAction *MenuStrip::addCommand(const QIcon &icon, const QString &caption)
{
    auto *a = new QAction(icon, caption, this);
    a->setObjectName(caption);
    addAction(a);
    auto *b = new StripButton(this);
    b->setDefaultAction(a);
    b->setAutoRaise(true);
    b->setIconSize(QSize(16, 16));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setFocusPolicy(Qt::NoFocus);
    m_row->insertWidget(m_row->count() - 1, b);
    connect(a, &QAction::changed, b, [a, b] { b->setVisible(a->isVisible()); });
    return a;
}

QAction *MenuStrip::command(const QString &caption) const
{
    for (QAction *a : actions())
        if (a->text() == caption)
            return a;
    return nullptr;
}
