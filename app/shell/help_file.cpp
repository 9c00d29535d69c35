/*
 * Reads a web archive held as a MIME message into its parts. The data is split into lines, the top
 * header block decides whether it is multipart with a boundary at all, and each part between
 * boundary lines gets its own headers read, its body joined back together and its transfer
 * encoding undone. Data without a multipart type or a boundary becomes one HTML part holding the
 * raw bytes. Archive::pageHtml then turns the first HTML part into text through its charset.
 */
#include "shell/help_file.h"

#include <QList>
#include <QPair>
#include <QStringDecoder>

namespace HelpFile {

namespace {

struct Headers {
    QList<QPair<QByteArray, QByteArray>> fields; // names in lower case
    // Returns the first field of that name, or empty; the name must be passed in lower case, since
    // fields are stored lowered.
    QByteArray value(const QByteArray &name) const
    {
        for (const auto &[key, value] : fields) {
            if (key == name)
                return value;
        }
        return {};
    }
};

// Splits at line ends (CR LF or LF), keeping no line end.
QList<QByteArray> lines(const QByteArray &data)
{
    // Splitting on LF and then chopping a CR gives the same lines for CR LF and LF files; a final
    // line end yields one last empty line.
    QList<QByteArray> result = data.split('\n');
    for (QByteArray &line : result) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    return result;
}

// The header block up to the first empty line; continuation lines (starting with a blank)
// belong to the field above. Returns the index of the first body line.
qsizetype readHeaders(const QList<QByteArray> &all, qsizetype from, Headers &headers)
{
    qsizetype i = from;
    for (; i < all.size(); ++i) {
        const QByteArray &line = all.at(i);
        // The first empty line ends the block and the body starts after it; without one, the index
        // returned is all.size() and the body is empty.
        if (line.isEmpty())
            return i + 1;
        // Folded lines are joined with one space: "Content-Type: multipart/related;" followed by a
        // tab and boundary="x" gives one value holding both.
        if ((line.startsWith(' ') || line.startsWith('\t')) && !headers.fields.isEmpty()) {
            headers.fields.last().second += ' ' + line.trimmed();
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        // A line without a colon, or starting with one, is skipped rather than ending the block.
        if (colon <= 0)
            continue;
        headers.fields.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    }
    return i;
}

// A parameter of a structured field: boundary="..." or charset=utf-8.
QByteArray parameter(const QByteArray &field, const QByteArray &name)
{
    // Piece 0 is the type itself, so parameters are looked for from piece 1 on; the key is
    // lowered, the value keeps its case.
    const QList<QByteArray> pieces = field.split(';');
    for (qsizetype i = 1; i < pieces.size(); ++i) {
        const QByteArray piece = pieces.at(i).trimmed();
        const qsizetype equals = piece.indexOf('=');
        if (equals <= 0 || piece.left(equals).trimmed().toLower() != name)
            continue;
        QByteArray value = piece.mid(equals + 1).trimmed();
        // Quotes are only taken off a value of at least two characters, so a lone quote stays as
        // it is.
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return {};
}

QByteArray mimeTypeOf(const QByteArray &contentType)
{
    // "Text/HTML; charset=x" gives "text/html"; an empty field gives an empty type.
    return contentType.split(';').value(0).trimmed().toLower();
}

Part makePart(const Headers &headers, const QByteArray &rawBody)
{
    Part part;
    const QByteArray contentType = headers.value("content-type");
    part.mimeType = mimeTypeOf(contentType);
    part.charset = parameter(contentType, "charset").toLower();
    part.location = QString::fromUtf8(headers.value("content-location"));
    // "<img1@host>" becomes "img1@host"; an id without both brackets stays as written.
    QByteArray id = headers.value("content-id").trimmed();
    if (id.startsWith('<') && id.endsWith('>'))
        id = id.mid(1, id.size() - 2);
    part.contentId = QString::fromUtf8(id);
    const QByteArray encoding = headers.value("content-transfer-encoding").trimmed().toLower();
    // The encoding name is compared in lower case; no header or an unknown name leaves the body as
    // read.
    if (encoding == "base64")
        part.body = QByteArray::fromBase64(rawBody);
    else if (encoding == "quoted-printable")
        part.body = decodeQuotedPrintable(rawBody);
    else
        part.body = rawBody;
    return part;
}

} // namespace

// "=E4" gives the byte 0xE4; "=" before LF or CR LF is a soft line break and both are dropped; any
// other "=" is kept and the characters after it are read normally.
QByteArray decodeQuotedPrintable(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c != '=') {
            out += c;
            continue;
        }
        // A soft line break joins the lines it ends.
        if (i + 1 < text.size() && text.at(i + 1) == '\n') {
            i += 1;
            continue;
        }
        if (i + 2 < text.size() && text.at(i + 1) == '\r' && text.at(i + 2) == '\n') {
            i += 2;
            continue;
        }
        bool ok = false;
        // Two characters must follow: a trailing "=4" or a non-hex pair such as "=ZZ" keeps the
        // "=".
        const int byte = i + 2 < text.size() ? text.mid(i + 1, 2).toInt(&ok, 16) : 0;
        if (ok) {
            out += static_cast<char>(byte);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

Archive parse(const QByteArray &data)
{
    Archive archive;
    const QList<QByteArray> all = lines(data);
    Headers top;
    const qsizetype bodyStart = readHeaders(all, 0, top);
    const QByteArray contentType = top.value("content-type");
    const QByteArray boundary = parameter(contentType, "boundary");
    // The page part here has no charset, so pageHtml decodes it as UTF-8.
    if (!mimeTypeOf(contentType).startsWith("multipart/") || boundary.isEmpty()) {
        // Not an archive: the whole file is the page.
        Part page;
        page.mimeType = "text/html";
        page.body = data;
        archive.parts.append(page);
        archive.pageIndex = 0;
        return archive;
    }

    // Boundary lines are compared after trimming, so trailing blanks do not hide them.
    const QByteArray delimiter = "--" + boundary;
    const QByteArray closing = delimiter + "--";
    qsizetype i = bodyStart;
    // The preamble is skipped; with no delimiter at all, parts stay empty and pageIndex stays -1.
    while (i < all.size() && all.at(i).trimmed() != delimiter)
        ++i;
    // Only an opening delimiter starts another part: the closing one or the end of the data ends
    // the loop.
    while (i < all.size() && all.at(i).trimmed() == delimiter) {
        Headers headers;
        const qsizetype partStart = readHeaders(all, i + 1, headers);
        qsizetype end = partStart;
        while (end < all.size() && all.at(end).trimmed() != delimiter && all.at(end).trimmed() != closing)
            ++end;
        QByteArray body;
        // Lines are joined with CR LF, none after the last, so the line end before a delimiter
        // belongs to the delimiter.
        for (qsizetype line = partStart; line < end; ++line) {
            body += all.at(line);
            if (line + 1 < end)
                body += "\r\n";
        }
        archive.parts.append(makePart(headers, body));
        i = end;
    }
    for (qsizetype p = 0; p < archive.parts.size(); ++p) {
        if (archive.parts.at(p).mimeType == "text/html") {
            archive.pageIndex = static_cast<int>(p);
            break;
        }
    }
    return archive;
}

QString Archive::pageHtml() const
{
    if (pageIndex < 0)
        return {};
    const Part &page = parts.at(pageIndex);
    QByteArray charset = page.charset;
    if (charset.isEmpty() || charset == "utf8")
        charset = "utf-8";
    // GBK and GB2312 pages read through their superset.
    if (charset == "gbk" || charset == "gb2312" || charset == "cp936")
        charset = "GB18030";
    QStringDecoder decoder(charset.constData());
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringDecoder::Utf8);
    return decoder.decode(page.body);
}

} // namespace HelpFile
