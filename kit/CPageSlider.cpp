/*
 * Moves a slider's handle to a left click beside it and reports the value on release.
 */
#include "kit/CPageSlider.h"

#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>

CPageSlider::CPageSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    setRange(0, 0);
    setFixedSize(300, 18);
    setFocusPolicy(Qt::NoFocus);
}

void CPageSlider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
    {
        QStyleOptionSlider opt;
        initStyleOption(&opt);
        const QRect handle = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
        if (!handle.contains(event->position().toPoint()))
        {
            const QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
            const int span = groove.width() - handle.width();
            // Half the handle is taken off so that its middle lands under the mouse: for a groove
            // 300 wide starting at 0 and a handle of 10, a click at 150 gives 145 of 290, the
            // middle of the range.
            const int x = event->position().toPoint().x() - groove.x() - handle.width() / 2;
            setValue(QStyle::sliderValueFromPosition(minimum(), maximum(), x, std::max(1, span)));
        }
    }
    // Passed on after the jump, so the base class sees the handle in its new place and can start a
    // drag there.
    QSlider::mousePressEvent(event);
}

void CPageSlider::mouseReleaseEvent(QMouseEvent* event)
{
    QSlider::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        emit Released(value());
}
