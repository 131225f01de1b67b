#pragma once
// How far a long file operation (backup, restore) is, for a progress bar: a short Russian
// text naming the stage, and the share of the whole operation done from 0 to 1; a negative
// share means the stage runs without a measure of its own (the database's integrity check).
// It may be called on whatever thread runs the operation.
#include <QString>
#include <functional>

using FileProgress = std::function<void(const QString &stage, double done)>;
