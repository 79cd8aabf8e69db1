#pragma once
#include <QStringView>

// Reads a decimal number the way the C library's atoi does: leading blanks, an optional sign,
// then digits up to the first other character; no digits give 0. Saturates instead of
// overflowing.
int ReadDecimal(QStringView text);
