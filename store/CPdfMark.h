#pragma once

// One underline mark on a PDF-kind page: the marked rectangle in view pixels at the scale the
// mark was made at, with that scale stored so marks made at other scales can be compared.
struct CPdfMark
{
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int pen = 0;   // line width as drawn at the mark's scale
    int color = 0; // 0x00BBGGRR
    int size = 0;  // the view's scale factor times 1000000, truncated
    // 1 when the rectangle covered a character the last time the page view drew it. Not stored:
    // marks read from a document start at 0, and only covering marks are written.
    int coversText = 0;

    bool operator==(const CPdfMark&) const = default;
};
