/*
 * Sends HTTP requests and downloads over libcurl, whose functions are looked up from the shared
 * library on the first request through curlApi(). Each call builds a CurlHandle and sets the
 * options every transfer shares in applyCommonOptions. It then adds its own options and streams
 * the reply through takeBody into a BodySink, which enforces a byte limit in memory or in a QFile.
 * CurlHandle::perform runs the transfer in 10 ms steps through a multi handle whenever a cancel
 * flag can stop it. failureText turns the outcome into "cancelled", a too-large message or
 * libcurl's own error text.
 */
#include "common/http.h"

#include <QFile>
#include <QLibrary>

#include <curl/curl.h>

namespace {

// libcurl and the two dozen libraries it pulls in (TLS, Kerberos, LDAP, SSH and more) are
// loaded on the first request instead of at every start: mapping and relocating them cost a
// good part of the main program's start, and most starts send nothing.
struct CurlApi {
    CURL *(*easyInit)() = nullptr;
    void (*easyCleanup)(CURL *) = nullptr;
    CURLcode (*easySetopt)(CURL *, CURLoption, ...) = nullptr;
    CURLcode (*easyPerform)(CURL *) = nullptr;
    CURLcode (*easyGetinfo)(CURL *, CURLINFO, ...) = nullptr;
    const char *(*easyStrerror)(CURLcode) = nullptr;
    curl_slist *(*slistAppend)(curl_slist *, const char *) = nullptr;
    void (*slistFreeAll)(curl_slist *) = nullptr;
    CURLM *(*multiInit)() = nullptr;
    CURLMcode (*multiAddHandle)(CURLM *, CURL *) = nullptr;
    CURLMcode (*multiRemoveHandle)(CURLM *, CURL *) = nullptr;
    CURLMcode (*multiPerform)(CURLM *, int *) = nullptr;
    CURLMcode (*multiPoll)(CURLM *, curl_waitfd[], unsigned int, int, int *) = nullptr;
    CURLMsg *(*multiInfoRead)(CURLM *, int *) = nullptr;
    CURLMcode (*multiCleanup)(CURLM *) = nullptr;
    // Empty when every function was found; otherwise it is the reason given as each request's
    // error, and all the pointers stay null.
    QString loadError;
};

template <typename Function> bool resolve(QLibrary &library, const char *name, Function &function)
{
    function = reinterpret_cast<Function>(library.resolve(name));
    return function != nullptr;
}

CurlApi loadCurl()
{
    CurlApi api;
    QLibrary library(QStringLiteral("curl"), 4);
    if (!library.load()) {
        // Windows builds name the library without a version.
        for (const QString &name : {QStringLiteral("libcurl"), QStringLiteral("libcurl-x64")}) {
            library.setFileName(name);
            if (library.load())
                break;
        }
    }
    CURLcode (*globalInit)(long) = nullptr;
    if (!library.isLoaded() || !resolve(library, "curl_global_init", globalInit) ||
        !resolve(library, "curl_easy_init", api.easyInit) || !resolve(library, "curl_easy_cleanup", api.easyCleanup) ||
        !resolve(library, "curl_easy_setopt", api.easySetopt) ||
        !resolve(library, "curl_easy_perform", api.easyPerform) ||
        !resolve(library, "curl_easy_getinfo", api.easyGetinfo) ||
        !resolve(library, "curl_easy_strerror", api.easyStrerror) ||
        !resolve(library, "curl_slist_append", api.slistAppend) ||
        !resolve(library, "curl_slist_free_all", api.slistFreeAll) ||
        !resolve(library, "curl_multi_init", api.multiInit) ||
        !resolve(library, "curl_multi_add_handle", api.multiAddHandle) ||
        !resolve(library, "curl_multi_remove_handle", api.multiRemoveHandle) ||
        !resolve(library, "curl_multi_perform", api.multiPerform) ||
        !resolve(library, "curl_multi_poll", api.multiPoll) ||
        !resolve(library, "curl_multi_info_read", api.multiInfoRead) ||
        !resolve(library, "curl_multi_cleanup", api.multiCleanup)) {
        // A fresh CurlApi is returned so that no function found before the missing one stays set;
        // the QLibrary going out of scope does not unload what it loaded.
        CurlApi missing;
        missing.loadError = QStringLiteral("libcurl could not be loaded: ") + library.errorString();
        return missing;
    }
    // Runs once, within the static initialisation of curlApi(), which the language performs once
    // even when threads reach it together.
    globalInit(CURL_GLOBAL_DEFAULT);
    return api;
}

// Loaded once, by the first request of any thread; the library stays loaded to the end.
const CurlApi &curlApi()
{
    static const CurlApi api = loadCurl();
    return api;
}

constexpr int kCancelCheckMs = 10;

struct CurlHandle {
    CURL *curl = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    QString failure;
    CurlHandle()
    {
        // A failed load or easy init leaves curl null and the reason in failure; transfer and
        // downloadToFile check curl before setting any option.
        if (!curlApi().loadError.isEmpty())
            failure = curlApi().loadError;
        else if (!(curl = curlApi().easyInit()))
            failure = QStringLiteral("libcurl could not be initialised");
    }
    ~CurlHandle()
    {
        if (curl)
            curlApi().easyCleanup(curl);
    }
    CurlHandle(const CurlHandle &) = delete;
    CurlHandle &operator=(const CurlHandle &) = delete;

    template <typename Value> void set(CURLoption option, Value value) { curlApi().easySetopt(curl, option, value); }
    template <typename Value> void info(CURLINFO what, Value *value) { curlApi().easyGetinfo(curl, what, value); }
    // A transfer that can be cancelled runs in steps of at most kCancelCheckMs, so that a set
    // flag ends it at once, not at libcurl's next progress report (up to a second away while a
    // peer stays silent).
    CURLcode perform(const std::atomic<bool> *cancel = nullptr, const std::atomic<bool> *ending = nullptr)
    {
        const CurlApi &api = curlApi();
        if (!cancel && !ending)
            return api.easyPerform(curl);
        CURLM *multi = api.multiInit();
        if (!multi)
            return CURLE_OUT_OF_MEMORY;
        api.multiAddHandle(multi, curl);
        auto stopped = [&] { return (cancel && cancel->load()) || (ending && ending->load()); };
        CURLcode result = CURLE_OK;
        for (;;) {
            // Checked before every step, so a flag already set at the start sends nothing; this
            // code is the one failureText reports as cancelled.
            if (stopped()) {
                result = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
            int running = 0;
            if (api.multiPerform(multi, &running) != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                break;
            }
            // No transfer left running means this handle finished; its result comes from the
            // CURLMSG_DONE message in the queue.
            if (running == 0) {
                int left = 0;
                while (CURLMsg *message = api.multiInfoRead(multi, &left)) {
                    if (message->msg == CURLMSG_DONE)
                        result = message->data.result;
                }
                break;
            }
            // Waits for socket activity for at most kCancelCheckMs, so a flag is seen within about
            // 10 ms even on a silent connection.
            api.multiPoll(multi, nullptr, 0, kCancelCheckMs, nullptr);
        }
        // The easy handle is taken out before the multi handle is cleaned up, so the destructor's
        // easyCleanup still gets a handle of its own.
        api.multiRemoveHandle(multi, curl);
        api.multiCleanup(multi);
        return result;
    }

    QString errorText(CURLcode code) const
    {
        // CURLOPT_ERRORBUFFER makes libcurl write its detailed message here; otherwise the generic
        // text for the code is used.
        if (errorBuffer[0] != '\0')
            return QString::fromLocal8Bit(errorBuffer);
        return QString::fromLatin1(curlApi().easyStrerror(code));
    }
};

void applyCommonOptions(CurlHandle &handle, const QByteArray &url, const HttpOptions &options, const char *protocols)
{
    handle.set(CURLOPT_URL, url.constData());
    handle.set(CURLOPT_ERRORBUFFER, handle.errorBuffer);
    handle.set(CURLOPT_NOSIGNAL, 1L);
    handle.set(CURLOPT_PROTOCOLS_STR, protocols);
    // A secure address stays secure through its redirects.
    const bool secure = url.trimmed().toLower().startsWith("https:");
    handle.set(CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    handle.set(CURLOPT_FOLLOWLOCATION, 1L);
    handle.set(CURLOPT_MAXREDIRS, 5L);
    handle.set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeoutMs));
    handle.set(CURLOPT_TIMEOUT_MS, static_cast<long>(options.totalTimeoutMs));
    if (options.stallTimeoutMs > 0) {
        handle.set(CURLOPT_LOW_SPEED_LIMIT, 1L);
        // libcurl counts the stall in whole seconds, rounded up: 2500 ms gives (2500 + 999) / 1000
        // = 3.
        handle.set(CURLOPT_LOW_SPEED_TIME, static_cast<long>((options.stallTimeoutMs + 999) / 1000));
    }
    handle.set(CURLOPT_USERAGENT, "Vintrel");
    // HTTP/1.1 only: this libcurl's HTTP/2 sometimes ended an upload to a WebDAV server over TLS
    // with "Stream error in the HTTP/2 framing layer", and every server the programs talk to
    // speaks HTTP/1.1.
    handle.set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    if (!options.caFile.isEmpty())
        handle.set(CURLOPT_CAINFO, QFile::encodeName(options.caFile).constData());
    // A set options.cancel is watched by perform() between its steps.
}

// Where the body goes and how much of it is taken; a body past the limit ends the transfer.
struct BodySink {
    QByteArray *buffer = nullptr;
    QFile *file = nullptr;
    qint64 limit = 0;
    qint64 taken = 0;
    // Set by takeBody when a chunk would pass the limit, so failureText can tell an oversized
    // reply from another write failure.
    bool tooLarge = false;
};

qint64 bodyLimit(const HttpOptions &options, qint64 callDefault)
{
    return options.maxBodyBytes > 0 ? options.maxBodyBytes : callDefault;
}

// The announced length is checked before the body comes; the sink checks what really arrives.
void applyBodyLimit(CurlHandle &handle, BodySink &sink)
{
    handle.set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.limit));
}

QString tooLargeText(qint64 limit)
{
    return QStringLiteral("the reply is larger than %1 bytes").arg(limit);
}

// The order matters: a cancel from perform or reportProgress is named first, then an oversized
// body, whether libcurl refused the announced length or takeBody stopped the stream.
QString failureText(const CurlHandle &handle, CURLcode code, const BodySink &sink)
{
    if (code == CURLE_ABORTED_BY_CALLBACK)
        return QStringLiteral("cancelled");
    if (sink.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
        return tooLargeText(sink.limit);
    return handle.errorText(code);
}

size_t takeBody(char *data, size_t size, size_t count, void *target)
{
    auto *sink = static_cast<BodySink *>(target);
    const qint64 bytes = static_cast<qint64>(size * count);
    // For example, with the 1 MiB page limit (1048576), 1048000 bytes taken and a 16384-byte
    // chunk, 1064384 passes the limit and the chunk is refused whole.
    if (sink->taken + bytes > sink->limit) {
        sink->tooLarge = true;
        return 0; // anything but the full count ends the transfer
    }
    sink->taken += bytes;
    if (sink->buffer) {
        sink->buffer->append(data, static_cast<qsizetype>(bytes));
        return size * count;
    }
    // A short or failed file write also returns less than the count, which ends the transfer with
    // libcurl's write error.
    const qint64 written = sink->file->write(data, bytes);
    return written < 0 ? 0 : static_cast<size_t>(written);
}

struct ProgressContext {
    const DownloadProgress *progress;
    const std::atomic<bool> *cancel;
    const std::atomic<bool> *ending;
    qint64 lastDone = -1;
    qint64 lastTotal = -1;
};

// The cancel point of a download besides perform's own checks; libcurl passes the download total
// and done first and the upload figures last, which are ignored.
int reportProgress(void *context, curl_off_t total, curl_off_t done, curl_off_t, curl_off_t)
{
    auto *state = static_cast<ProgressContext *>(context);
    if ((state->cancel && state->cancel->load()) || (state->ending && state->ending->load()))
        return 1; // non-zero aborts the transfer
    // Only changed figures are passed on, and only when a callback was given; the -1 start makes
    // even a first 0 of 0 count as changed.
    if (*state->progress && (done != state->lastDone || total != state->lastTotal)) {
        state->lastDone = done;
        state->lastTotal = total;
        (*state->progress)(static_cast<qint64>(done), static_cast<qint64>(total));
    }
    return 0;
}

} // namespace

namespace {

// One request and its reply body, within the body limit; setUp adds what the request has of
// its own to the handle.
template <typename SetUp> HttpResponse transfer(const QString &url, const HttpOptions &options, SetUp setUp)
{
    HttpResponse response;
    CurlHandle handle;
    if (!handle.curl) {
        response.error = handle.failure;
        return response;
    }
    applyCommonOptions(handle, url.toUtf8(), options, "http,https");
    // Runs after the common options, so a request can override them, as httpSend does with
    // redirects.
    setUp(handle);
    BodySink sink{&response.body, nullptr, bodyLimit(options, kPageLimitBytes)};
    applyBodyLimit(handle, sink);
    handle.set(CURLOPT_WRITEFUNCTION, takeBody);
    handle.set(CURLOPT_WRITEDATA, &sink);
    // Only options.cancel is watched here; without it the transfer blocks until it is done or
    // timed out.
    const CURLcode code = handle.perform(options.cancel.get());
    // Read even on failure, so a reply that arrived before an error still leaves its status; no
    // reply leaves 0.
    handle.info(CURLINFO_RESPONSE_CODE, &response.status);
    response.curlCode = static_cast<int>(code);
    if (code != CURLE_OK) {
        response.error = failureText(handle, code, sink);
        response.body.clear();
        return response;
    }
    response.ok = true;
    return response;
}

} // namespace

HttpResponse httpGet(const QString &url, const HttpOptions &options)
{
    return transfer(url, options, [](CurlHandle &) {});
}

HttpResponse httpSend(const QByteArray &method, const QString &url, const HttpHeaders &headers, const QByteArray &body,
                      const HttpOptions &options)
{
    // Declared outside the setup lambda because libcurl reads the header list during perform; it
    // is freed only after transfer returns.
    curl_slist *list = nullptr;
    const HttpResponse response = transfer(url, options, [&](CurlHandle &handle) {
        handle.set(CURLOPT_FOLLOWLOCATION, 0L);
        const QByteArray verb = method.isEmpty() ? QByteArray("GET") : method;
        if (verb == "GET") {
            handle.set(CURLOPT_HTTPGET, 1L);
        } else if (verb == "HEAD") {
            handle.set(CURLOPT_NOBODY, 1L);
        } else {
            handle.set(CURLOPT_POST, 1L);
            // The explicit size makes libcurl send body.size() bytes as given instead of measuring
            // a C string, so zero bytes inside the body are sent too.
            handle.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            handle.set(CURLOPT_POSTFIELDS, body.constData());
            // Any other verb, such as PUT, keeps the POST body setup and only renames the method
            // on the request line.
            if (verb != "POST")
                handle.set(CURLOPT_CUSTOMREQUEST, verb.constData());
        }
        for (const auto &[name, value] : headers) {
            // "Name;" is libcurl's way of sending a header with an empty value.
            const QByteArray line = value.isEmpty() ? QByteArray(name + ';') : QByteArray(name + ": " + value);
            list = curlApi().slistAppend(list, line.constData());
        }
        // An empty Expect header makes libcurl drop the one it would otherwise add.
        list = curlApi().slistAppend(list, "Expect:");
        handle.set(CURLOPT_HTTPHEADER, list);
    });
    if (list)
        curlApi().slistFreeAll(list);
    return response;
}

DownloadResult downloadToFile(const QString &url, const QString &localFile, const HttpOptions &options,
                              const DownloadProgress &progress, const std::atomic<bool> *cancel)
{
    QFile file(localFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        DownloadResult result;
        result.error = file.errorString();
        return result;
    }
    const DownloadResult result = downloadToFile(url, file, options, progress, cancel);
    file.close();
    return result;
}

DownloadResult downloadToFile(const QString &url, QFile &file, const HttpOptions &options,
                              const DownloadProgress &progress, const std::atomic<bool> *cancel)
{
    DownloadResult result;
    CurlHandle handle;
    if (!handle.curl) {
        result.error = handle.failure;
        return result;
    }
    applyCommonOptions(handle, url.toUtf8(), options, "http,https,ftp,ftps");
    // The caller's flag and options.cancel are both checked in reportProgress and again in
    // perform; whichever is set first stops the download.
    ProgressContext context{&progress, cancel, options.cancel.get()};
    BodySink sink{nullptr, &file, bodyLimit(options, kDownloadLimitBytes)};
    applyBodyLimit(handle, sink);
    // libcurl ends the transfer on a status of 400 or above, so an error page is never written
    // into the file.
    handle.set(CURLOPT_FAILONERROR, 1L);
    handle.set(CURLOPT_WRITEFUNCTION, takeBody);
    handle.set(CURLOPT_WRITEDATA, &sink);
    handle.set(CURLOPT_NOPROGRESS, 0L);
    handle.set(CURLOPT_XFERINFOFUNCTION, reportProgress);
    handle.set(CURLOPT_XFERINFODATA, &context);
    // libcurl logs in as "anonymous" by itself when the address names no user.
    const CURLcode code = handle.perform(cancel, options.cancel.get());
    // Flushed before file.error() is checked, so a failure writing Qt's buffer is seen here.
    file.flush();
    curl_off_t length = -1;
    handle.info(CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // libcurl gives -1 when the length is unknown; that and 0 are both reported as a total of 0.
    result.total = length > 0 ? static_cast<qint64>(length) : 0;
    if (code != CURLE_OK) {
        result.error = failureText(handle, code, sink);
        return result;
    }
    // A transfer that libcurl counted as complete can still have left a file error behind.
    if (file.error() != QFileDevice::NoError) {
        result.error = file.errorString();
        return result;
    }
    result.ok = true;
    return result;
}
