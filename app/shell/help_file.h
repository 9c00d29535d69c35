#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// The help file is a web archive (MHTML): one HTML page and its pictures in a MIME message.
namespace HelpFile {

struct Part {
    QByteArray mimeType; // lower case, without parameters ("text/html", "image/png")
    QByteArray charset;  // lower case; empty when not given
    QString location;    // Content-Location, as written
    QString contentId;   // Content-ID without its angle brackets
    QByteArray body;     // with its transfer encoding undone
};

struct Archive {
    QVector<Part> parts;
    // The first HTML part (the page), or -1.
    int pageIndex = -1;
    // The page as text, decoded from its charset (UTF-8 when none is given).
    QString pageHtml() const;
};

// Reads a web archive; a single HTML document without MIME parts reads as one page. Unknown
// transfer encodings are taken as they are.
Archive parse(const QByteArray &data);

QByteArray decodeQuotedPrintable(const QByteArray &text);

} // namespace HelpFile
