#pragma once

#include <QFile>
#include <QString>

// Files the program writes where the user pointed it (exports, backups, pictures, "save as").
//
// The folder may be shared with other users (a world-writable sticky folder such as /tmp), and
// the name may be a symbolic link somebody planted there, aimed at one of the user's own files.
// So a target is written as a new private file made in the target's own folder and renamed over
// the name itself: a link at the name is replaced, never followed, and nothing is ever written
// to a file the link leads to. A link in a world-writable sticky folder that neither the user
// nor the folder's owner made is refused outright, as the kernel's protected-symlinks rule
// refuses to follow it.
namespace SafeSave {

// Why target must not be written, or empty when it may.
QString refusal(const QString &target);

// A new empty file beside target (same folder, so the rename stays on one file system), readable
// and writable by its owner alone, made without following any link. Empty when none could be made.
QString createTemporaryBeside(const QString &target);

// Renames the complete temporary over target itself (never over a link's target).
bool replace(const QString &temporary, const QString &target);

} // namespace SafeSave

// A file written for the user in full, then renamed over the target. Destroyed without
// commit(), it leaves nothing.
class SafeSaveFile
{
public:
    explicit SafeSaveFile(const QString &target);
    ~SafeSaveFile();
    SafeSaveFile(const SafeSaveFile &) = delete;
    SafeSaveFile &operator=(const SafeSaveFile &) = delete;

    // Checks the target and makes the private temporary beside it.
    bool open();
    QIODevice *device() { return &file_; }
    // Writes the rest to disk and renames the file over the target.
    bool commit();
    // Removes what was written.
    void cancel();
    // Why the last step failed.
    QString errorString() const { return error_.isEmpty() ? file_.errorString() : error_; }

private:
    QString target_;
    QString temporary_;
    QFile file_;
    QString error_;
};
