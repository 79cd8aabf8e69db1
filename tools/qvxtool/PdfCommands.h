#pragma once
#include <QString>
#include <QStringList>

// The text-layer commands of qvxtool over PDF-kind packages (.kvx): render at a scale, the text
// of a page or a rectangle, the characters, and search. Exit codes as qvxtool's.
int RunPdfRender(const QString& package, const QStringList& args);
int RunPdfText(const QString& package, const QStringList& args);
int RunPdfChars(const QString& package, const QStringList& args);
int RunPdfSearch(const QString& package, const QStringList& words);
