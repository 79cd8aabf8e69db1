#pragma once
#include <QColor>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>

class QKeyEvent;
class QListWidget;
class QMenu;
class QPainter;
class QPoint;
class QStyleOptionViewItem;

// How the bookmark and shelf lists draw a row: the selected row filled with its own colour (else
// the list's base), the focused row framed, the name 2 pixels in, single line, vertically
// centred.
void PaintListRow(QPainter* painter, const QStyleOptionViewItem& option, const QColor& selectedFill,
                  const QColor& focusFrame, const QColor& textColour, const QString& name);
// Wide enough for the whole name, so a list scrolls sideways rather than cutting it.
QSize ListRowSize(const QStyleOptionViewItem& option, const QString& name);
// The keys of a list's focused row: the Menu key and Shift+F10 open the row's context menu at the
// row (menuFor at that point; the chosen command goes to onCommand), Delete runs deleteId on it.
// Says whether the key was one of these; the list hands any other key to its base class.
bool HandleListRowKey(QListWidget& list, QKeyEvent* event,
                      const std::function<std::unique_ptr<QMenu>(QPoint)>& menuFor,
                      const std::function<bool(int)>& onCommand, int deleteId);
