#pragma once

#include <Qt>
#include <QString>
#include <QVariant>

#include <functional>

// What a data grid asks of its view's columns and gives them, beyond Qt's
// own roles, through the header of each column: the grid's helpers then
// work on any view, and the database's view needs nothing of the widgets.
namespace UPapeisGrade {

// headerData: true when the column holds numbers with decimals.
constexpr int cDecimal = Qt::UserRole + 1;
// setHeaderData: a TFormatador, the display text of the column's values.
constexpr int cFormatador = Qt::UserRole + 2;
// setHeaderData: the Qt::Alignment of the column's values.
constexpr int cAlinhamento = Qt::UserRole + 3;

using TFormatador = std::function<QString(const QVariant&)>;

} // namespace UPapeisGrade
