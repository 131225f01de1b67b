/*
 * Gives the dialog one gate for closing: done() calls queryClose() first and keeps the dialog open
 * when it answers false.
 */
#include "lirvenawindow.h"

LirvenaDialog::LirvenaDialog(QWidget *parent, Qt::WindowFlags flags)
    : LirvenaWindow(parent, flags)
{
}

void LirvenaDialog::done(int result)
{
    if (!queryClose())
        return;
    QDialog::done(result);
}

LirvenaWidget::LirvenaWidget(QWidget *parent, Qt::WindowFlags flags)
    : LirvenaWindow(parent, flags)
{
}
