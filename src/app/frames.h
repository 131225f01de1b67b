#pragma once
// Windows of the program that are still empty frames carrying their titles; each gets its
// controls as its subsystem is built, and then moves to its subsystem's folder.
#include <QDialog>

class TFFrame : public QDialog
{
    Q_OBJECT
public:
    TFFrame(const QString &title, QWidget *parent = nullptr) : QDialog(parent)
    {
        setWindowTitle(title);
        setWindowFlag(Qt::WindowMaximizeButtonHint, true);
        setWindowFlag(Qt::WindowMinimizeButtonHint, true);
        resize(640, 420);
    }
};

#define LIRVENA_FRAME(Class, Title)                                                            \
    class Class : public TFFrame                                                               \
    {                                                                                          \
    public:                                                                                    \
        explicit Class(QWidget *parent = nullptr) : TFFrame(QStringLiteral(Title), parent) {}  \
    };


#undef LIRVENA_FRAME
