#pragma once

#include <QString>
#include <QStringList>

#include "diary/diary_store.h"

// Marks a file or folder immutable (chattr +i) for the life of the object. Permission bits do not
// stop root, the immutable flag does; where it cannot be set (no chattr, no capability, a file
// system without it) active() is false and the test skips.
class ImmutableGuard
{
public:
    explicit ImmutableGuard(const QString &path);
    ~ImmutableGuard();
    ImmutableGuard(const ImmutableGuard &) = delete;
    ImmutableGuard &operator=(const ImmutableGuard &) = delete;
    bool active() const { return active_; }
    void release();

private:
    QString path_;
    bool active_ = false;
};

// Limits the size of any file this process writes (RLIMIT_FSIZE), as a full disk would, for the
// life of the object; writes past it fail with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    qint64 previous_ = -1;
};

// The files of a folder, names only, sorted.
QStringList filesIn(const QString &folder);

// PRAGMA integrity_check of an encrypted database file ("ok" when sound).
QString integrityCheck(const QString &path, const QString &key);

// Two full days of texts that differ in every item, with large texts, emoji and characters
// outside GBK; the kill test checks each item is one or the other, never a mix.
DiaryStore::DayTexts daySet(int which, int itemBytes);
