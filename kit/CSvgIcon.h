#pragma once
#include <QIcon>
#include <QString>

// The program's own icons (square SVG files), cheap to make while the window is built.
//
// Qt's SVG icons parse their file when the icon is made and again when it is first drawn, on the
// GUI thread: some forty of them cost the first frame several milliseconds. These read nothing
// when made; a worker draws each at the sizes the window shows first (16 and 22 pixels, at the
// screen's pixel ratio) while the rest of the window is built, and the GUI thread draws only a
// size nobody drew yet. The pixels are those of Qt's SVG icon: the file rendered into the whole
// square, and a mode other than Normal (disabled, selected) made by the style from it.
//
// firstEdge: the size (logical pixels) the icon first appears at, drawn ahead at once; the other
// sizes drawn ahead wait for DrawSvgIconsAhead, so that the window's first frame does not wait for
// drawings it does not show (a menu's icons). 0: every size at once. Each file is read once.
//
// Make and draw on the GUI thread (the drawing ahead is the engine's own business).
QIcon SvgIcon(const QString& path, int firstEdge = 0);

// Starts the drawings held back by SvgIcon, and from now on draws every size at once: called once
// the window's first frame is on the screen. GUI thread.
void DrawSvgIconsAhead();

// Waits until every size drawn ahead is done (for tests).
void WaitForSvgIcons();
