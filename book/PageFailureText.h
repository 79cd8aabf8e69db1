#pragma once
#include <QString>

// The sentence a reader sees for a page that exists but cannot be decoded, from the page
// loader's code (-1 unknown format, -2 too large, -3 damaged, -4 a PDF page); the code stays in
// it for support.
QString PageFailureText(int code);
