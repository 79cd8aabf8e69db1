#pragma once
#include <QString>

// The user's state folder for the reader (log file, write-ahead journals), created on demand:
// $XDG_STATE_HOME/qvx-reader, by default ~/.local/state/qvx-reader. In Qt's test mode it moves
// under the test data location so tests never touch the real one. The folder is kept 0700.
QString QvxStateFolder();
