#include "export/export_pdf.h"

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>

namespace Export {

namespace {

constexpr int kResolution = 300;

const QString kStyle = QStringLiteral("h1 { font-size: 16pt; } h2 { font-size: 13pt; color: #39581f; }"
                                      " h3 { font-size: 10.5pt; color: #39581f; margin-bottom: 2px; }"
                                      " .item { white-space: pre-wrap; font-size: 10pt; }");

} // namespace

QString pdfFontFamily()
{
    return QStringLiteral("WenQuanYi Micro Hei");
}

StoreStatus exportDiaryPdf(Connection &connection, const QDate &from, const QDate &to, const QString &file,
                           const Progress &progress)
{
    PrivateSaveFile out(file);
    if (!out.open())
        return StoreFailure::plain(QStringLiteral("写文件") + file + QStringLiteral("失败：") + out.errorText());
    QPdfWriter writer(out.device());
    writer.setResolution(kResolution);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(18, 18, 18, 18), QPageLayout::Millimeter);
    writer.setTitle(QStringLiteral("晨间日记 ") + ExportRules::dayText(from) + QStringLiteral(" — ") +
                    ExportRules::dayText(to));
    writer.setCreator(QStringLiteral("Vintrel系统"));
    QPainter painter;
    if (!painter.begin(&writer))
        return StoreFailure::plain(QStringLiteral("写文件") + file + QStringLiteral("失败"));
    const QRectF page = writer.pageLayout().paintRectPixels(kResolution);
    const QSizeF body(page.width(), page.height());
    QFont font(pdfFontFamily());
    font.setPointSizeF(10);
    bool firstPage = true;
    QString monthHtml;
    int monthKey = -1;

    // Lays one month out in pages of the body's size and draws them.
    const auto drawMonth = [&] {
        if (monthHtml.isEmpty())
            return;
        QTextDocument document;
        document.documentLayout()->setPaintDevice(&writer);
        document.setDefaultFont(font);
        document.setDefaultStyleSheet(kStyle);
        document.setPageSize(body);
        document.setHtml(monthHtml);
        monthHtml.clear();
        for (int index = 0; index < document.pageCount(); ++index) {
            if (!firstPage)
                writer.newPage();
            firstPage = false;
            painter.save();
            painter.translate(0, -index * body.height());
            QAbstractTextDocumentLayout::PaintContext context;
            context.clip = QRectF(0, index * body.height(), body.width(), body.height());
            painter.setClipRect(context.clip);
            document.documentLayout()->draw(&painter, context);
            painter.restore();
        }
    };

    monthHtml = QStringLiteral("<h1>晨间日记 ") + ExportRules::dayText(from) + QStringLiteral(" — ") +
                ExportRules::dayText(to) + QStringLiteral("</h1>");
    const StoreStatus status = forEachDay(
        connection, from, to,
        [&](const QDate &day, const ExportRules::DayItems &items) {
            const int key = day.year() * 100 + day.month();
            if (key != monthKey && monthKey != -1)
                drawMonth();
            monthKey = key;
            monthHtml += ExportRules::htmlDay(day, items);
            return true;
        },
        progress);
    if (!status)
        return status;
    drawMonth();
    if (firstPage) {
        // A range without a diary day still gives a document with its title page.
        monthHtml = QStringLiteral("<h1>晨间日记</h1>");
        drawMonth();
    }
    if (!painter.end() || !out.commit())
        return StoreFailure::plain(QStringLiteral("写文件") + file + QStringLiteral("失败：") + out.errorText());
    return storeDone();
}

StoreStatus exportRange(Connection &connection, Format format, const QDate &from, const QDate &to, const QString &file,
                        const Progress &progress)
{
    switch (format) {
    case Format::Markdown:
    case Format::Html:
        return exportDiary(connection, format, from, to, file, progress);
    case Format::Pdf:
        return exportDiaryPdf(connection, from, to, file, progress);
    case Format::Csv:
        return exportHabits(connection, from, to, file, progress);
    }
    Q_UNREACHABLE();
}

} // namespace Export
