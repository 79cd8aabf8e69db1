#pragma once
#include <QSlider>

// The page slider of the status bar: a click on the groove jumps to that place, and releasing
// the left button reports the position once, so dragging does not load every page on the way.
class CPageSlider : public QSlider
{
    Q_OBJECT
public:
    explicit CPageSlider(QWidget* parent = nullptr);

signals:
    void Released(int position);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};
