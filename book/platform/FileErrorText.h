#pragma once
#include <QString>

// The reason behind a failed file operation, as the reader is told it: disk full, no
// permission, a read-only file system and so on, in Chinese (the C library's texts follow the
// locale, and libzip's are English).
QString FileErrorText(int error);
