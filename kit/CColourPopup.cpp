/*
 * Builds a popup of colour buttons and turns whatever ends it into a single result signal. The
 * entries, Escape, hiding and the colour dialog all lead to Finish, where m_finished lets only the
 * first one through; it emits the signal and then closes the popup. m_inDialog holds back the hide
 * handler while the popup makes way for the dialog.
 */
#include "kit/CColourPopup.h"

#include <QColorDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHideEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace
{
QIcon Swatch(const QColor& colour, int size = 14)
{
    QPixmap pixmap(size, size);
    pixmap.fill(colour);
    QPainter painter(&pixmap);
    // The grey frame keeps a white swatch visible on a light background.
    painter.setPen(QColor(128, 128, 128));
    painter.drawRect(0, 0, size - 1, size - 1);
    return QIcon(pixmap);
}

QString Hex(const QColor& colour)
{
    // Drops the leading # and uses capitals, as in FF6600; the object names that Entry looks up
    // are built from this.
    return colour.name(QColor::HexRgb).mid(1).toUpper();
}
} // namespace

const QList<QColor>& CColourPopup::Colours()
{
    // Built once, at the first call. The order is the order on screen: 40 colours in 8 columns
    // make 5 rows.
    static const QList<QColor> colours = []
    {
        QList<QColor> list;
        for (QRgb rgb :
             {0x000000u, 0x993300u, 0x333300u, 0x003300u, 0x003366u, 0x000080u, 0x333399u,
              0x333333u, 0x800000u, 0xFF6600u, 0x808000u, 0x008000u, 0x008080u, 0x0000FFu,
              0x666699u, 0x808080u, 0xFF0000u, 0xFF9900u, 0x99CC00u, 0x339966u, 0x33CCCCu,
              0x3366FFu, 0x800080u, 0x969696u, 0xFF00FFu, 0xFFCC00u, 0xFFFF00u, 0x00FF00u,
              0x00FFFFu, 0x00CCFFu, 0x993366u, 0xC0C0C0u, 0xFF99CCu, 0xFFCC99u, 0xFFFF99u,
              0xCCFFCCu, 0xCCFFFFu, 0x99CCFFu, 0xCC99FFu, 0xFFFFFFu})
            list.append(QColor(rgb));
        return list;
    }();
    return colours;
}

CColourPopup::CColourPopup(const QColor& current, const QColor& defaultColour, QWidget* parent)
    : QWidget(parent, Qt::Popup), m_current(current), m_default(defaultColour)
{
    setObjectName(QStringLiteral("colour-popup"));
    // The close() in Finish also destroys the popup, so it has to be created with new, and a
    // pointer kept to it must notice its deletion.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(2);

    auto* automatic = new QToolButton(this);
    automatic->setObjectName(QStringLiteral("auto"));
    automatic->setText(QStringLiteral("自动"));
    automatic->setIcon(Swatch(m_default));
    automatic->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    automatic->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    automatic->setAutoRaise(true);
    automatic->setCheckable(true);
    // This entry and a swatch can both be checked: with green as current and default colour,
    // swatch-00FF00 is marked too.
    automatic->setChecked(m_current == m_default);
    connect(automatic, &QToolButton::clicked, this, &CColourPopup::ChooseDefault);
    layout->addWidget(automatic);

    auto* grid = new QGridLayout;
    grid->setSpacing(1);
    const int columns = 8;
    for (int i = 0; i < Colours().size(); ++i)
    {
        const QColor colour = Colours()[i];
        auto* swatch = new QToolButton(this);
        swatch->setObjectName(QStringLiteral("swatch-") + Hex(colour));
        swatch->setToolTip(QStringLiteral("#") + Hex(colour));
        swatch->setIcon(Swatch(colour));
        swatch->setAutoRaise(true);
        swatch->setCheckable(true);
        swatch->setChecked(colour == m_current);
        // The colour is captured by value because the loop variable is gone when the click comes.
        connect(swatch, &QToolButton::clicked, this, [this, colour] { Choose(colour); });
        // Index 10, for example, goes to row 1, column 2.
        grid->addWidget(swatch, i / columns, i % columns);
    }
    layout->addLayout(grid);

    auto* other = new QToolButton(this);
    other->setObjectName(QStringLiteral("other"));
    other->setText(QStringLiteral("其他..."));
    other->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    other->setAutoRaise(true);
    connect(other, &QToolButton::clicked, this, &CColourPopup::ChooseOther);
    layout->addWidget(other);
}

CColourPopup::~CColourPopup()
{
    // A popup torn down with its owner still ends the choice, so the owner never waits.
    if (!m_finished)
    {
        m_finished = true;
        emit Cancelled();
    }
}

QToolButton* CColourPopup::Entry(const QString& name) const
{
    return findChild<QToolButton*>(name);
}

void CColourPopup::PopupAt(const QPoint& global)
{
    // The popup has not been laid out yet, and the clamping below needs its final width and
    // height.
    ensurePolished();
    if (layout())
        layout()->activate();
    adjustSize();
    QPoint at = global;
    // A point outside every screen gives null, and the position is then used as it is.
    if (const QScreen* screen = QGuiApplication::screenAt(global))
    {
        const QRect room = screen->availableGeometry();
        // On a screen spanning 0 to 1919, a popup 200 wide asked for at 1900 moves to 1719. The
        // inner max keeps the upper bound from falling below the lower one, which std::clamp does
        // not allow; a popup wider than the screen starts at its left edge.
        at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - width())));
        at.setY(std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() - height())));
    }
    move(at);
    show();
    setFocus(Qt::PopupFocusReason);
}

void CColourPopup::Choose(const QColor& colour)
{
    Finish(true, colour);
}

void CColourPopup::ChooseDefault()
{
    Finish(true, m_default);
}

void CColourPopup::ChooseOther()
{
    if (m_finished)
        return;
    // The popup would grab the mouse from the dialog; it goes away first.
    m_inDialog = true;
    // Hiding runs hideEvent at once, so m_inDialog must already be set, or opening the dialog
    // would count as a cancel.
    hide();
    // The dialog gets the popup's parent, as the popup itself is hidden by now.
    QColorDialog dialog(m_current, parentWidget());
    dialog.setObjectName(QStringLiteral("colour-dialog"));
    dialog.setWindowTitle(QStringLiteral("其他..."));
    const bool accepted = dialog.exec() == QDialog::Accepted && dialog.currentColor().isValid();
    m_inDialog = false;
    // After a rejected dialog the colour passed here is ignored, since Finish uses it only for a
    // choice.
    Finish(accepted, dialog.currentColor());
}

void CColourPopup::Cancel()
{
    Finish(false, QColor());
}

void CColourPopup::Finish(bool chosen, const QColor& colour)
{
    if (m_finished)
        return;
    // Set before the signal and before close(): closing hides the popup, and hideEvent would
    // otherwise send Cancelled after Chosen.
    m_finished = true;
    if (chosen)
        emit Chosen(colour);
    else
        emit Cancelled();
    close();
}

void CColourPopup::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
    {
        Cancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CColourPopup::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A click outside closes a popup: that is a cancel.
    if (!m_inDialog && !m_finished)
        Cancel();
}
