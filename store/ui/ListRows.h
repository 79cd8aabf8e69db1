#pragma once
#include <QColor>
#include <QSize>
#include <QString>

class QPainter;
class QStyleOptionViewItem;

// How the bookmark and shelf lists draw a row: the selected row filled with its own colour (else
// the list's base), the focused row framed, the name 2 pixels in, single line, vertically
// centred.
void PaintListRow(QPainter* painter, const QStyleOptionViewItem& option, const QColor& selectedFill,
                  const QColor& focusFrame, const QColor& textColour, const QString& name);
// Wide enough for the whole name, so a list scrolls sideways rather than cutting it.
QSize ListRowSize(const QStyleOptionViewItem& option, const QString& name);
