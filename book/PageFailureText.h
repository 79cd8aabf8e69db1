#pragma once
#include <QString>

// The sentence a reader sees for a page that exists but cannot be drawn, from the page loader's
// code (-1 unknown format, -2 too large, -3 damaged image, -4 damaged PDF page, -5 a PDF page
// locked by a password) and the page's number in its section.
QString PageFailureText(int code, int page);
