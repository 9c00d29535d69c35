#pragma once

#include <QByteArray>
#include <QString>

// MD5 of a file's content as 32 upper-case hexadecimal digits. A missing or unreadable file
// reads as empty content.
QString fileMd5Hex(const QString &path);
QString md5Hex(const QByteArray &bytes);

// Reads a whole file; a missing or unreadable file reads as empty.
QByteArray readFileBytes(const QString &path);

// Copies the bytes of `from` over the content of `to` (made beforehand, with the rights it is to
// have), a megabyte at a time. True once every byte is out: a full disk may show only at the flush.
bool copyFileBytes(const QString &from, const QString &to);

// Whether a file name taken from outside (a downloaded list) names a place inside folder:
// relative, no drive letter or root, no ".." segment, and no existing link on the way that leads
// out of the folder. An empty name is not inside.
bool staysInsideFolder(const QString &folder, const QString &relativeName);
