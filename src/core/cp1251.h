#pragma once
// Code page 1251, the encoding of the tree text files the program saves, through Qt's
// converter of that name.
#include <QByteArray>
#include <QString>

namespace Cp1251 {

// Characters outside the code page become '?'.
QByteArray encode(const QString &text);
QString decode(const QByteArray &bytes);

} // namespace Cp1251
