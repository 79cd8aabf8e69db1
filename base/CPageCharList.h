#pragma once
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
};

// The characters of the PDF page on display, in reading order, walked inside a clip rectangle.
// The characters are indexed by rows, so a clip query on a page of many characters looks only
// at the rows the clip crosses.
class CPageCharList
{
public:
    virtual ~CPageCharList() = default;
    void Load(QVector<PDFCHAR> chars);
    void Clear();
    void SetClip(int left, int top, int right, int bottom);
    // The rectangle of the next character that lies wholly inside the clip rectangle, in list
    // order.
    int NextInClip(QRect& out);
    int GetCount() const { return static_cast<int>(m_chars.size()); }
    const QVector<PDFCHAR>& Chars() const { return m_chars; }
    // The text of the characters wholly inside the rectangle, in list order: a line break where
    // a character starts a new line, a space where the page puts one between words.
    QString TextIn(int left, int top, int right, int bottom) const;

    static constexpr int kRowHeight = 32;

private:
    // Indices of the characters inside the rectangle, in list order.
    QVector<int> Inside(int left, int top, int right, int bottom) const;

    QVector<PDFCHAR> m_chars;
    QVector<QVector<int>> m_rows; // character indices by top / kRowHeight, in list order
    QVector<int> m_hits;
    int m_index = 0;
};
