#pragma once
#include <QRect>
#include <QVector>

// One character of a rendered PDF page: a code and its rectangle in pixels of the rendered page
// (left, top, right, bottom inclusive of left/top, exclusive of right/bottom).
struct PDFCHAR
{
    int code = 0;
    int left = 0, top = 0, right = 0, bottom = 0;
};

// The characters of the PDF page on display, walked inside a clip rectangle.
class CPageCharList
{
public:
    virtual ~CPageCharList() = default;
    void Load(QVector<PDFCHAR> chars);
    void Clear();
    void SetClip(int left, int top, int right, int bottom);
    // The rectangle of the next character that lies wholly inside the clip rectangle.
    int NextInClip(QRect& out);
    int GetCount() const { return static_cast<int>(m_chars.size()); }
    const QVector<PDFCHAR>& Chars() const { return m_chars; }

private:
    QVector<PDFCHAR> m_chars;
    int m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
    int m_index = 0;
};
