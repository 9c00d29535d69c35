#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QFile;

// A small synchronous client over libcurl. Every call blocks, so callers on the GUI thread run
// it on a worker; every call has a connect and a total time-out so nothing waits forever.
struct HttpOptions {
    int connectTimeoutMs = 10000;
    int totalTimeoutMs = 30000; // 0: no limit on the whole transfer (long downloads)
    // A transfer slower than one byte a second for this long is given up; 0: not checked.
    int stallTimeoutMs = 0;
    // The most body bytes taken before the transfer is given up as too large; a peer must not
    // fill the memory or the disk. -1: the call's own limit (kPageLimitBytes for a reply read into
    // memory, kDownloadLimitBytes for a download to a file).
    qint64 maxBodyBytes = -1;
    // Certificate authorities to trust instead of the system's (a PEM file; a private server).
    QString caFile;
    // Once set, a transfer under way stops within about 10 ms and fails with "cancelled": a
    // program that is ending does not wait for its peers.
    std::shared_ptr<std::atomic<bool>> cancel;
};

constexpr qint64 kPageLimitBytes = 1024 * 1024;
constexpr qint64 kDownloadLimitBytes = 256LL * 1024 * 1024;

struct HttpResponse {
    bool ok = false; // the transfer completed (whatever the status)
    long status = 0; // HTTP status, or the FTP reply code
    QByteArray body;
    QString error;    // why the transfer failed, empty when ok
    int curlCode = 0; // libcurl's result of the transfer (CURLE_OK when ok), for callers that explain failures
};

// GET of a whole page over http or https. Redirects are followed, but never from https to
// plain http: a page asked for over a secure connection is not handed to a clear one.
HttpResponse httpGet(const QString &url, const HttpOptions &options = {});

// A request with its own method, headers (in order, replacing libcurl's own of the same name)
// and body bytes sent exactly as given. No "Expect: 100-continue" pause before a large body.
// Redirects are not followed: an API reply is read where it was asked for.
using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;
HttpResponse httpSend(const QByteArray &method, const QString &url, const HttpHeaders &headers, const QByteArray &body,
                      const HttpOptions &options = {});

// Progress of a running download: bytes done and the total length (0 while not known yet).
using DownloadProgress = std::function<void(qint64 done, qint64 total)>;

struct DownloadResult {
    bool ok = false;
    qint64 total = 0;
    QString error;
};

// Downloads an http, https or ftp address into localFile (created or truncated). FTP logs in as
// the anonymous user unless the address names one. A status of 400 or above is a failure.
// Setting cancel makes the transfer stop within about 10 ms. The file is left as it
// is on failure; the caller decides what to remove.
DownloadResult downloadToFile(const QString &url, const QString &localFile, const HttpOptions &options,
                              const DownloadProgress &progress = {}, const std::atomic<bool> *cancel = nullptr);

// The same into a file the caller has opened for writing (for callers that must choose how the
// file is created); the file stays open.
DownloadResult downloadToFile(const QString &url, QFile &openFile, const HttpOptions &options,
                              const DownloadProgress &progress = {}, const std::atomic<bool> *cancel = nullptr);
