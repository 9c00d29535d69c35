#include "http.h"

#include <QFile>

#include <curl/curl.h>
#include <mutex>

namespace {

void initialiseCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlHandle {
    CURL *curl = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    CurlHandle()
    {
        initialiseCurl();
        curl = curl_easy_init();
    }
    ~CurlHandle()
    {
        if (curl)
            curl_easy_cleanup(curl);
    }
    CurlHandle(const CurlHandle &) = delete;
    CurlHandle &operator=(const CurlHandle &) = delete;

    QString errorText(CURLcode code) const
    {
        if (errorBuffer[0] != '\0')
            return QString::fromLocal8Bit(errorBuffer);
        return QString::fromLatin1(curl_easy_strerror(code));
    }
};

void applyCommonOptions(CurlHandle &handle, const QByteArray &url, const HttpOptions &options,
                        const char *protocols)
{
    CURL *curl = handle.curl;
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, handle.errorBuffer);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.totalTimeoutMs));
    if (options.stallTimeoutMs > 0) {
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>((options.stallTimeoutMs + 999) / 1000));
    }
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Vintrel");
}

size_t appendToBuffer(char *data, size_t size, size_t count, void *target)
{
    static_cast<QByteArray *>(target)->append(data, static_cast<qsizetype>(size * count));
    return size * count;
}

size_t writeToFile(char *data, size_t size, size_t count, void *target)
{
    const qint64 written = static_cast<QFile *>(target)->write(data, static_cast<qint64>(size * count));
    return written < 0 ? 0 : static_cast<size_t>(written);
}

struct ProgressContext {
    const DownloadProgress *progress;
    const std::atomic<bool> *cancel;
    qint64 lastDone = -1;
    qint64 lastTotal = -1;
};

int reportProgress(void *context, curl_off_t total, curl_off_t done, curl_off_t, curl_off_t)
{
    auto *state = static_cast<ProgressContext *>(context);
    if (state->cancel && state->cancel->load())
        return 1;  // non-zero aborts the transfer
    if (*state->progress && (done != state->lastDone || total != state->lastTotal)) {
        state->lastDone = done;
        state->lastTotal = total;
        (*state->progress)(static_cast<qint64>(done), static_cast<qint64>(total));
    }
    return 0;
}

} // namespace

HttpResponse httpGet(const QString &url, const HttpOptions &options)
{
    HttpResponse response;
    CurlHandle handle;
    if (!handle.curl) {
        response.error = QStringLiteral("libcurl could not be initialised");
        return response;
    }
    applyCommonOptions(handle, url.toUtf8(), options, "http,https");
    curl_easy_setopt(handle.curl, CURLOPT_WRITEFUNCTION, appendToBuffer);
    curl_easy_setopt(handle.curl, CURLOPT_WRITEDATA, &response.body);
    const CURLcode code = curl_easy_perform(handle.curl);
    curl_easy_getinfo(handle.curl, CURLINFO_RESPONSE_CODE, &response.status);
    if (code != CURLE_OK) {
        response.error = handle.errorText(code);
        return response;
    }
    response.ok = true;
    return response;
}

HttpResponse httpSend(const QByteArray &method, const QString &url, const HttpHeaders &headers,
                      const QByteArray &body, const HttpOptions &options)
{
    HttpResponse response;
    CurlHandle handle;
    if (!handle.curl) {
        response.error = QStringLiteral("libcurl could not be initialised");
        return response;
    }
    CURL *curl = handle.curl;
    applyCommonOptions(handle, url.toUtf8(), options, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    const QByteArray verb = method.isEmpty() ? QByteArray("GET") : method;
    if (verb == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (verb == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
        if (verb != "POST")
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, verb.constData());
    }
    curl_slist *list = nullptr;
    for (const auto &[name, value] : headers) {
        // "Name;" is libcurl's way of sending a header with an empty value.
        const QByteArray line = value.isEmpty() ? QByteArray(name + ';') : QByteArray(name + ": " + value);
        list = curl_slist_append(list, line.constData());
    }
    list = curl_slist_append(list, "Expect:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendToBuffer);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.body);
    const CURLcode code = curl_easy_perform(curl);
    curl_slist_free_all(list);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    if (code != CURLE_OK) {
        response.error = handle.errorText(code);
        response.body.clear();
        return response;
    }
    response.ok = true;
    return response;
}

DownloadResult downloadToFile(const QString &url, const QString &localFile, const HttpOptions &options,
                              const DownloadProgress &progress, const std::atomic<bool> *cancel)
{
    DownloadResult result;
    QFile file(localFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        result.error = file.errorString();
        return result;
    }
    CurlHandle handle;
    if (!handle.curl) {
        result.error = QStringLiteral("libcurl could not be initialised");
        return result;
    }
    applyCommonOptions(handle, url.toUtf8(), options, "http,https,ftp,ftps");
    ProgressContext context{&progress, cancel};
    CURL *curl = handle.curl;
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeToFile);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &file);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, reportProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &context);
    // libcurl logs in as "anonymous" by itself when the address names no user.
    const CURLcode code = curl_easy_perform(curl);
    file.close();
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    result.total = length > 0 ? static_cast<qint64>(length) : 0;
    if (code != CURLE_OK) {
        result.error = code == CURLE_ABORTED_BY_CALLBACK ? QStringLiteral("cancelled") : handle.errorText(code);
        return result;
    }
    if (file.error() != QFileDevice::NoError) {
        result.error = file.errorString();
        return result;
    }
    result.ok = true;
    return result;
}
