/*
 * Shows a colour on a tool button and lets a popup replace it. DropDown keeps the current colour
 * in m_before and creates the popup, whose result signal comes back to OnChosen or OnCancelled.
 * Both go through SetColor, which stores, announces and repaints, before they report the closing.
 */
#include "kit/CColorButton.h"

#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>

#include "kit/CColourPopup.h"

CColorButton::CColorButton(QWidget* parent)
    : QToolButton(parent), m_colour(0, 255, 0), m_default(0, 255, 0)
{
    setObjectName(QStringLiteral("colour-button"));
    setToolTip(QStringLiteral("批注颜色"));
    setAutoRaise(true);
    connect(this, &QToolButton::clicked, this, &CColorButton::DropDown);
}

CColorButton::~CColorButton()
{
    // The popup belongs to this button; it must not report back into a half-destroyed object.
    if (m_popup)
    {
        m_popup->disconnect(this);
        delete m_popup;
    }
}

CColourPopup* CColorButton::Popup() const
{
    return m_popup.data();
}

void CColorButton::SetColor(const QColor& colour)
{
    m_colour = colour;
    emit ColourSet(m_colour);
    update();
}

void CColorButton::DropDown()
{
    // The popup deletes itself after closing and the QPointer then turns null, which lets a later
    // click open a new one.
    if (m_popup)
        return;
    m_before = m_colour;
    m_popup = new CColourPopup(m_colour, m_default, this);
    connect(m_popup, &CColourPopup::Chosen, this, &CColorButton::OnChosen);
    connect(m_popup, &CColourPopup::Cancelled, this, &CColorButton::OnCancelled);
    emit DroppedDown();
    m_popup->PopupAt(mapToGlobal(rect().bottomLeft()));
}

void CColorButton::OnChosen(const QColor& colour)
{
    // Compared with the colour at opening, not with m_colour, which SetColor may have changed
    // meanwhile.
    const bool changed = colour != m_before;
    SetColor(colour);
    emit ClosedUp(true);
    if (changed)
        emit ColorChanged(colour);
}

void CColorButton::OnCancelled()
{
    SetColor(m_before);
    emit ClosedUp(false);
}

void CColorButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // Text and icon are emptied so that the style draws just the button's own background and
    // frame.
    option.text.clear();
    option.icon = QIcon();
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
    // The colour fills the face, inside a thin frame, so the choice shows at a glance.
    const QRect face = rect().adjusted(5, 5, -5, -5);
    painter.fillRect(face, isEnabled() ? m_colour
                                       : palette().color(QPalette::Disabled, QPalette::Button));
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Shadow));
    // A one-pixel pen reaches one pixel past the rectangle's size, so it is shrunk to keep the
    // frame on the filled area.
    painter.drawRect(face.adjusted(0, 0, -1, -1));
}
