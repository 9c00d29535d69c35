#pragma once

#include "common/http.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>

// The WebDAV requests a sync round needs, over the folder the user named. Paths are relative to
// that folder. An address without a scheme is taken as https; its path is percent-encoded (a
// space, Chinese letters); certificates are always verified. Every call blocks (a round runs on
// a worker) and has time-outs. Every failure comes with one line in Chinese that says what to do.
class WebDavClient
{
public:
    struct Reply {
        bool ok = false; // the server answered with success
        long status = 0; // HTTP status, 0 without an answer
        QByteArray body;
        QString error; // one line for the user when not ok
    };

    // Test hook: called before a request is sent ("before") and after its answer came
    // ("after"); returning false makes the call fail as if the connection had dropped there.
    using FaultHook = std::function<bool(const char *stage, const QByteArray &method, const QString &path)>;

    // The largest file taken from the server, whatever a caller asks for: a segment is read into
    // memory whole, so this bounds what a server can make the program hold (about twice this
    // while a segment is opened).
    static constexpr qint64 kMaxFileBytes = 64LL * 1024 * 1024;

    WebDavClient(const QString &url, const QString &user, const QString &password, HttpOptions options = {});

    const QString &baseUrl() const { return base_; }
    void setFaultHook(FaultHook hook) { hook_ = std::move(hook); }

    // The names of the folder's members (files and folders, without the folder itself).
    // A missing folder gives status 404; a listing of more than SyncRules::kMaxListingMembers
    // members fails with a message that says so.
    Reply list(const QString &folder, QStringList &names);
    // The same with the size of every file (folders are left out).
    Reply listSizes(const QString &folder, QHash<QString, qint64> &sizes);
    Reply makeFolder(const QString &folder);
    // createOnly sends "If-None-Match: *": a server that keeps to it answers 412 instead of
    // replacing a file that is there (rclone does not; Apache does).
    Reply put(const QString &path, const QByteArray &bytes, bool createOnly = false);
    Reply get(const QString &path, qint64 maxBytes);
    // Renames a file; without overwrite the server answers 412 when the target exists, which both
    // rclone and Apache keep to: the one way to make a file only if it is not there yet on either.
    Reply move(const QString &from, const QString &to, bool overwrite);
    Reply remove(const QString &path);

    // The names a listing reply holds, decoded; pure, for the tests.
    static QStringList memberNames(const QByteArray &multistatus, const QString &folderUrlPath);
    // The files a listing reply holds with their getcontentlength, decoded; pure.
    static QHash<QString, qint64> memberSizes(const QByteArray &multistatus, const QString &folderUrlPath);
    // The one line for a failed transfer (no answer) of libcurl result `curlCode`.
    static QString transferFailureText(int curlCode, const QString &detail);
    // The one line for an HTTP status that is no success.
    static QString statusText(long status);

private:
    Reply send(const QByteArray &method, const QString &path, HttpHeaders headers, const QByteArray &body,
               qint64 maxBytes);
    // A PROPFIND of depth 1 asking for `properties` (the d:prop elements); `folderUrlPath` gets the
    // URL path the members' addresses start with.
    Reply propfind(const QString &folder, const QByteArray &properties, QString &folderUrlPath);

    QString base_;
    QByteArray authorization_;
    HttpOptions options_;
    FaultHook hook_;
};
