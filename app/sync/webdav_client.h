#pragma once

#include "common/http.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

// The four WebDAV requests a sync round needs, over the folder the user named. Paths are
// relative to that folder. An address without a scheme is taken as https; certificates are
// always verified. Every call blocks (a round runs on a worker) and has time-outs.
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
    Reply makeFolder(const QString &folder);
    Reply put(const QString &path, const QByteArray &bytes);
    Reply get(const QString &path, qint64 maxBytes);

    // The names a listing reply holds, decoded; pure, for the tests.
    static QStringList memberNames(const QByteArray &multistatus, const QString &folderUrlPath);

private:
    Reply send(const QByteArray &method, const QString &path, HttpHeaders headers, const QByteArray &body,
               qint64 maxBytes);

    QString base_;
    QByteArray authorization_;
    HttpOptions options_;
    FaultHook hook_;
};
