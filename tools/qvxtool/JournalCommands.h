#pragma once
class QString;

// qvxtool commit PACKAGE: writes the journaled changes into the package (the only command but
// pack that writes one). 0 done, 1 failed.
int RunCommit(const QString& path);
// qvxtool journal list: the journaled changes not yet written, one JSON line per journal.
int RunJournalList();
