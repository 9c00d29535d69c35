#pragma once

#include <QByteArray>
#include <QString>

// The database, its backups and every temporary copy of it are readable by their owner alone.

// Creates a new, empty file at path that only its owner may read or write. Fails when something
// (a file or a link) is already there, so a planted link is never followed.
bool createPrivateFile(const QString &path);
// The same with its content written; false when something was there or the write failed.
bool writeNewPrivateFile(const QString &path, const QByteArray &content);

// Narrows an existing file to its owner (the files of installs made before the copies were
// private). A missing file is left alone.
void narrowToOwner(const QString &path);
// The same for a folder (a link is left alone).
void narrowFolderToOwner(const QString &path);

// Renames from over to, keeping the moved file's mode (a rename keeps the inode and its bits).
bool replaceFile(const QString &from, const QString &to);
