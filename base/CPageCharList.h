#pragma once
#include <QLineF>
#include <QRect>
#include <QString>
#include <QVector>

// One character of a rendered PDF page: a code and its rectangle in pixels of the rendered page
// (left, top, right, bottom inclusive of left/top, exclusive of right/bottom).
struct PDFCHAR
{
    int code = 0; // the Unicode code point
    int left = 0, top = 0, right = 0, bottom = 0;
    bool spaceAfter = false; // the page puts a word space after it
    // The direction its line runs on the rendered page, in quarter turns clockwise from left to
    // right: 1 top to bottom (a page turned by /Rotate 90), 2 right to left (upside down), 3
    // bottom to top. The glyph's foot, where its baseline lies, is on the side the line's next
    // line comes from: bottom, left, top, right.
    int dir = 0;
};

// What stands between a character and the one after it in reading order.
enum class TextGap
{
    None,  // the next letter of the word
    Space, // a word gap: a space flagged by the page, or a gap wider than a fraction of the size
    Line,  // another line: the baseline moved by more than half the line's height, the text
           // went back along its line, or it went on after a gap as wide as a block apart
};

// The characters of the PDF page on display, in reading order, walked inside a clip rectangle.
// The characters are indexed by rows, so a clip query on a page of many characters looks only
// at the rows the clip crosses.
//
// Lines are found by their baselines and sizes, not by their boxes overlapping: boxes overlap
// where lines are set close. The direction of each character's line is its own, so the text of
// a page turned by its /Rotate reads along its lines too.
class CPageCharList
{
public:
    // A stretch of characters along one line: their united box (pixels of the list) and the
    // direction the line runs in (PDFCHAR::dir).
    struct Run
    {
        QRect box;
        int dir = 0;
    };

    virtual ~CPageCharList() = default;
    void Load(QVector<PDFCHAR> chars);
    void Clear();
    void SetClip(int left, int top, int right, int bottom);
    // The rectangle of the next character that lies wholly inside the clip rectangle, in list
    // order.
    int NextInClip(QRect& out);
    int GetCount() const { return static_cast<int>(m_chars.size()); }
    const QVector<PDFCHAR>& Chars() const { return m_chars; }
    // The text of the characters wholly inside the rectangle, in list order, each gap written as
    // GapBetween tells: nothing, a space or a line break.
    QString TextIn(int left, int top, int right, int bottom) const;
    // The characters wholly inside the rectangle as runs along their lines, in list order.
    QVector<Run> RunsIn(int left, int top, int right, int bottom) const;

    // What stands between a and b when b follows a in reading order (pure geometry and a's
    // space flag).
    static TextGap GapBetween(const PDFCHAR& a, const PDFCHAR& b);
    // The text of chars[order[0]], chars[order[1]], ... with their gaps.
    static QString TextOf(const QVector<PDFCHAR>& chars, const QVector<int>& order);
    // Whether chars[i] is a hyphen that breaks a word at the end of its line: a letter before it
    // on its line, a letter after it at the start of the next.
    static bool BreaksWord(const QVector<PDFCHAR>& chars, int i);
    // The side of a run its underline goes along, from one end to the other, in the run box's
    // pixels (the foot of its glyphs).
    static QLineF Underline(const QRectF& box, int dir);

    static constexpr int kRowHeight = 32;

private:
    // Indices of the characters inside the rectangle, in list order.
    QVector<int> Inside(int left, int top, int right, int bottom) const;

    QVector<PDFCHAR> m_chars;
    QVector<QVector<int>> m_rows; // character indices by top / kRowHeight, in list order
    QVector<int> m_hits;
    int m_index = 0;
};
