#pragma once
#include <QColor>
#include <QPointer>
#include <QToolButton>

class CColourPopup;

// The tool bar button "批注颜色" that shows the annotation colour and chooses another from a
// CColourPopup below it. Its colour starts green (0x00FF00).
//
// Signals, in the order they come:
//   DroppedDown()          the popup opened;
//   ColourSet(colour)      every time the colour is set, also when it is set back after a
//                          cancel: the frame passes it to the active view's colour setter;
//   ClosedUp(confirmed)    the popup closed, with a colour chosen or cancelled;
//   ColorChanged(colour)   after a confirmed choice that changed the colour.
// Cancelling sets the colour back to the one before the popup opened. GUI thread.
class CColorButton : public QToolButton
{
    Q_OBJECT
public:
    explicit CColorButton(QWidget* parent = nullptr);
    ~CColorButton() override;

    QColor Color() const { return m_colour; }
    void SetColor(const QColor& colour);
    // The colour of the popup's "自动" entry (green unless changed).
    void SetDefaultColor(const QColor& colour) { m_default = colour; }
    QColor DefaultColor() const { return m_default; }

    // The popup while it is open, else nullptr.
    CColourPopup* Popup() const;

public slots:
    void DropDown();

signals:
    void DroppedDown();
    void ColourSet(const QColor& colour);
    void ClosedUp(bool confirmed);
    void ColorChanged(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void OnChosen(const QColor& colour);
    void OnCancelled();

    QColor m_colour;
    QColor m_default;
    QColor m_before;
    QPointer<CColourPopup> m_popup;
};
