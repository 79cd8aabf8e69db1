#pragma once
#include <QColor>
#include <QList>
#include <QWidget>

class QToolButton;

// The drop-down of a colour button: "自动" (the default colour), a grid of colours, and "其他..."
// (any colour from the colour dialog). Exactly one of Chosen and Cancelled is emitted, then the
// popup closes: a click on an entry chooses; Escape, a click outside it or cancelling the colour
// dialog cancels. Hovering chooses nothing. GUI thread.
class CColourPopup : public QWidget
{
    Q_OBJECT
public:
    CColourPopup(const QColor& current, const QColor& defaultColour, QWidget* parent = nullptr);
    ~CColourPopup() override;

    // The colours of the grid, row by row.
    static const QList<QColor>& Colours();

    QColor Current() const { return m_current; }
    QColor DefaultColour() const { return m_default; }
    // The entry buttons: "auto", "other", and "swatch-RRGGBB" for each grid colour.
    QToolButton* Entry(const QString& name) const;

    // Shows the popup with its top left at a global point, kept on the screen.
    void PopupAt(const QPoint& global);

public slots:
    void Choose(const QColor& colour);
    void ChooseDefault();
    // Opens the colour dialog at the current colour.
    void ChooseOther();
    void Cancel();

signals:
    void Chosen(const QColor& colour);
    void Cancelled();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void Finish(bool chosen, const QColor& colour);

    QColor m_current;
    QColor m_default;
    bool m_finished = false;
    bool m_inDialog = false;
};
