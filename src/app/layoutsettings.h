#pragma once
// The two ini files beside the database: fcong.ini with every window's state (1 normal,
// 2 maximised) and BazaGrid.ini with the goods list's layout and row height.
#include <QString>
#include <QWidget>
#include <vector>

class DBGrid;

struct NamedWindow {
    QString name;    // the instance name, FZastav, FMatSklad, ...
    QWidget *widget;
};

namespace LayoutSettings {

constexpr int DefaultRowHeight = 15;

// Reads section "fcong": "1" puts a window in its normal state, "2" maximises it, anything
// else (or no entry, or no file) leaves it as it is.
void restoreWindowStates(const QString &fcongPath, const std::vector<NamedWindow> &windows);
// Writes "1" or "2" per window; a minimised window keeps its earlier entry.
void saveWindowStates(const QString &fcongPath, const std::vector<NamedWindow> &windows);

// Restores the goods list's columns from section "BazaGrid", then its row height from
// key "Row" of section "Grid" (15 when absent or not a whole number).
void restoreGoodsGrid(const QString &bazaGridPath, DBGrid *grid);
// Erases and rewrites section "BazaGrid", and writes the row height.
void saveGoodsGrid(const QString &bazaGridPath, DBGrid *grid);
// The row height stored in the file, or the default.
int readRowHeight(const QString &bazaGridPath);

} // namespace LayoutSettings
