#pragma once
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QRgb>
#include <QString>

class QPainter;

// One object of a page's annotation layer, in page coordinates: pixels of the page bitmap at
// scale 1, origin at the page's top left, y downwards.
//
// Geometry by kind:
// - Line: two points, the ends.
// - FreeLine: one or more points joined in order (one point is a dot).
// - Rectangle and Note: two opposite corners of the box as it was drawn, plus Angle(), the
//   degrees (clockwise on screen, [0, 360)) by which the box is turned about its centre. A note
//   also holds its text, written inside the box and turned with it.
// Colour is opaque RGB; Width is the pen width in page pixels (a 2-pixel line is 2 pixels wide
// at scale 1 and 4 at scale 2).
//
// Edits round positions to 1/256 pixel (appended points, move distances, turning centres, turns
// by other than quarter turns; CAnnContainer rounds the points of new objects), so quarter turns
// and moves by whole or half pixels are exact: turning a layer four times gives back exactly the
// first placement. The constructor keeps points as given, so a stored layer reads back unchanged.
// Invariants, checked by IsValid(): finite coordinates within ±kMaxCoordinate, 1..kMaxPoints points
// (two for every kind but FreeLine), a width in (0, kMaxWidth], a finite angle, and on notes a text
// of at most kMaxTextLength characters (other kinds drop the text they are given).
// A plain value; use it on one thread at a time.
class CAnnObject
{
public:
    enum Kind
    {
        Line,
        FreeLine,
        Rectangle,
        Note,
    };

    static constexpr double kMaxCoordinate = 1e6;
    // Points of one free line. A stroke drawn with the mouse for over a minute stays below it;
    // more would make every paint of the page slow.
    static constexpr int kMaxPoints = 8192;
    static constexpr double kMaxWidth = 100.0;
    static constexpr int kMaxTextLength = 65536;
    // Text of notes is drawn at this pixel size of the page (it grows with the layer's scale).
    static constexpr int kNoteFontPixels = 24;

    CAnnObject(Kind kind, const QList<QPointF>& points, QRgb color, double width,
               double angle = 0.0, const QString& text = QString());

    bool IsValid() const;

    Kind GetKind() const { return m_kind; }
    const QList<QPointF>& Points() const { return m_points; }
    QRgb Color() const { return m_color; }
    double Width() const { return m_width; }
    double Angle() const { return m_angle; }
    const QString& Text() const { return m_text; }

    // Line breaks become "\n" and other control characters except tab are dropped, so a text
    // reads back from the stored form exactly as it was set. False (text unchanged) for other
    // kinds and for texts over kMaxTextLength.
    bool SetText(const QString& text);
    // Free line: adds a point at the end. Line: replaces the second end. Rectangle or note not
    // turned: replaces the second corner. False, nothing changed, for a turned box, a point out
    // of range or a free line already at kMaxPoints.
    bool AppendPoint(const QPointF& point);
    bool SetLastPoint(const QPointF& point);

    // Turns the object by degrees (clockwise on screen) about centre. A rectangle that is not
    // turned stays an upright box under quarter turns (its corners turn); notes and other
    // angles turn the box about its centre and add to Angle().
    void Rotate(double degrees, const QPointF& centre);
    void Move(const QPointF& delta);
    // Whether Rotate/Move with these values keeps every coordinate within range.
    bool CanRotate(double degrees, const QPointF& centre) const;
    bool CanMove(const QPointF& delta) const;

    // Smallest page rectangle holding everything the object paints (pen included).
    QRectF PageBounds() const;
    // The stroke of a line or free line in page coordinates (empty for boxes). It is built once
    // and kept until the object changes, so a repaint does not walk the points again.
    const QPainterPath& StrokePath() const;
    // Whether a page point is on the object: within tolerance (page pixels) of a line's or free
    // line's stroke or a rectangle's outline, or inside a note's box grown by tolerance.
    bool HitTest(const QPointF& point, double tolerance) const;
    // Paints in page coordinates; the caller sets up the painter's transform. Lines are drawn
    // with round ends, boxes with sharp corners; a note is filled with a pale tint of its colour
    // and its text is black, 14 page pixels high, wrapped and clipped inside the box.
    void Paint(QPainter& painter) const;

    static double Snap(double value);
    static QPointF Snap(const QPointF& point);
    static QString CleanText(const QString& text);

private:
    QPointF BoxCentre() const;
    // The box's corners as painted (turned by Angle()).
    QList<QPointF> BoxCorners() const;
    // The points that Rotate would give, without changing the object.
    QList<QPointF> RotatedPoints(double degrees, const QPointF& centre, double& angle) const;
    // The geometry changed: the kept stroke and bounds are built again when next asked for.
    void GeometryChanged();

    Kind m_kind;
    QList<QPointF> m_points;
    QRgb m_color;
    double m_width;
    double m_angle;
    QString m_text;
    mutable QPainterPath m_stroke;
    mutable QRectF m_bounds;
    mutable bool m_strokeValid = false;
    mutable bool m_boundsValid = false;
};
