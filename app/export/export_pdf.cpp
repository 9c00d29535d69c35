/*
 * Renders the diary range as an A4 PDF at 300 dots per inch, through QPdfWriter and a QPainter.
 * exportDiaryPdf opens a PrivateSaveFile, points the writer at its device and prints a title. It
 * then lets forEachDay feed each day to DiaryPager, starting a new page when the month changes,
 * and commits the file only after the painter has ended. DiaryPager keeps a running y position
 * inside the printable area and breaks pages itself. It writes the page number at each page's foot
 * and names the continuing day at the top of a continued page. exportRange chooses among the
 * exports by format.
 */
#include "export/export_pdf.h"

#include "diary/diary_items.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>

namespace Export {

namespace {

// Dots per inch of the writer. The paint rectangle in pixels at this resolution is the page the
// pager measures.
constexpr int kResolution = 300;
const QColor kHeadingColour(0x39, 0x58, 0x1f);
const QColor kMarginColour(0x70, 0x70, 0x70);

// Lays the diary out in pages itself, a stored line at a time, so that it knows at every page
// break which day goes on (for the running header), keeps a heading with the first line below
// it, and never holds more than one paragraph's layout.
class DiaryPager
{
public:
    DiaryPager(QPdfWriter &writer, QPainter &painter)
        : writer_(writer), painter_(painter), title_(font(16, true)), day_(font(13, true)), item_(font(10.5, true)),
          body_(font(10, false)), margin_(font(8, false))
    {
        const QRectF page = writer.pageLayout().paintRectPixels(kResolution);
        // band is the height kept free above and below the text: 2.2 lines of the margin font,
        // holding the continuation line at the top and the page number at the bottom. The number
        // starts 0.7 of a band above the bottom edge.
        const qreal band = QFontMetricsF(margin_, &writer).height() * 2.2;
        area_ = QRectF(0, band, page.width(), page.height() - 2 * band);
        footerTop_ = page.height() - band * 0.7;
        y_ = area_.top();
    }

    int pages() const { return page_; }

    void title(const QString &text)
    {
        paragraph(text, title_, kHeadingColour);
        // One blank body line follows the title.
        y_ += lineHeight(body_);
    }

    // Starts a month on a page of its own (the first page excepted).
    void newMonth()
    {
        if (pageUsed_)
            newPage(false);
    }

    void day(const QDate &day, const ExportRules::DayItems &items)
    {
        // The heading is stored before any break, so that newPage can name this day on a continued
        // page.
        dayHeading_ = ExportRules::dayHeading(day);
        // The day's heading stays with its first item word and the first line below it.
        const qreal keep = lineHeight(day_) + headingSpace() * 2 + lineHeight(item_) + lineHeight(body_);
        // If the heading block does not fit, the day starts on a new page with no continuation
        // line, since it has not begun yet. Otherwise half a body line separates it from the day
        // before, and an unused page gets no gap at its top.
        if (pageUsed_ && y_ + headingSpace() + keep > area_.bottom())
            newPage(false);
        else if (pageUsed_)
            y_ += headingSpace();
        // While the heading itself is drawn, breaks add no continuation line; after it, every
        // break inside the day names the day.
        continuing_ = false;
        paragraph(dayHeading_, day_, kHeadingColour);
        continuing_ = true;
        for (const auto &[item, text] : items) {
            // Each item word needs room for one body line below it; otherwise the item starts on a
            // new page marked as continued.
            if (y_ + headingSpace() + lineHeight(item_) + lineHeight(body_) > area_.bottom())
                newPage(true);
            else
                y_ += headingSpace();
            paragraph(DiaryItems::itemWord(item), item_, kHeadingColour);
            // One paragraph a stored line: the CR LF between them is one break, not two.
            for (const QString &line : ExportRules::shownItemText(item, text).split(QStringLiteral("\r\n")))
                paragraph(line, body_, Qt::black);
        }
    }

    void finish() { footer(); }

private:
    QFont font(qreal points, bool bold) const
    {
        QFont f(pdfFontFamily());
        f.setPointSizeF(points);
        f.setBold(bold);
        // A font bound to the writer measures in the writer's 300 dpi pixels, the same units as
        // area_ and y_.
        return QFont(f, &writer_);
    }
    qreal lineHeight(const QFont &f) const { return QFontMetricsF(f, &writer_).lineSpacing(); }
    qreal headingSpace() const { return lineHeight(body_) * 0.5; }

    void paragraph(const QString &text, const QFont &f, const QColor &colour)
    {
        // A lone CR or LF inside a stored line is a break of its own in any viewer of the diary.
        QString shown = text;
        shown.replace(QLatin1Char('\r'), QChar::LineSeparator).replace(QLatin1Char('\n'), QChar::LineSeparator);
        // The paragraph is first laid out in full at the area's width, each line stacked at the
        // running height. It is then drawn line by line, so a page can break between any two
        // lines.
        QTextLayout layout(shown, f, &writer_);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.setCacheEnabled(true);
        layout.beginLayout();
        qreal height = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(area_.width());
            line.setPosition(QPointF(0, height));
            height += line.height();
        }
        layout.endLayout();
        painter_.setPen(colour);
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine line = layout.lineAt(i);
            // A line that does not fit starts a new page, except on a page still empty; there a
            // line taller than the area is drawn anyway.
            if (y_ + line.height() > area_.bottom() && pageUsed_)
                newPage(continuing_);
            // Subtracting line.y() moves the layout so that this line lands at y_, whatever its
            // offset inside the paragraph.
            line.draw(&painter_, QPointF(area_.left(), y_ - line.y()));
            y_ += line.height();
            pageUsed_ = true;
        }
    }

    void footer()
    {
        painter_.setFont(margin_);
        painter_.setPen(kMarginColour);
        painter_.drawText(QRectF(area_.left(), footerTop_, area_.width(), lineHeight(margin_)), Qt::AlignHCenter,
                          QStringLiteral("第%1页").arg(page_));
    }

    // Ends the page with its number; a day that goes on is named at the top of the next one.
    void newPage(bool continued)
    {
        // The footer is drawn before the break, so the number lands on the page being closed.
        // page_ starts at 1 and rises only here.
        footer();
        writer_.newPage();
        ++page_;
        y_ = area_.top();
        pageUsed_ = false;
        if (continued) {
            painter_.setFont(margin_);
            painter_.setPen(kMarginColour);
            painter_.drawText(QRectF(area_.left(), 0, area_.width(), lineHeight(margin_)), Qt::AlignLeft,
                              dayHeading_ + QStringLiteral("（续）"));
        }
    }

    QPdfWriter &writer_;
    QPainter &painter_;
    QFont title_;
    QFont day_;
    QFont item_;
    QFont body_;
    QFont margin_;
    QRectF area_;
    qreal footerTop_ = 0;
    qreal y_ = 0;
    int page_ = 1;
    bool pageUsed_ = false;
    bool continuing_ = false;
    QString dayHeading_;
};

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
    // The writer draws into the temporary file's device, so the target changes only at commit.
    QPdfWriter writer(out.device());
    writer.setResolution(kResolution);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(18, 14, 18, 14), QPageLayout::Millimeter);
    const QString title =
        QStringLiteral("晨间日记 ") + ExportRules::dayText(from) + QStringLiteral(" — ") + ExportRules::dayText(to);
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("Vintrel系统"));
    QPainter painter;
    // If the painter cannot start, the return drops the uncommitted file.
    if (!painter.begin(&writer))
        return StoreFailure::plain(QStringLiteral("写文件") + file + QStringLiteral("失败"));
    DiaryPager pager(writer, painter);
    pager.title(title);
    // The month key is year*100+month, for example 202403 for March 2024. -1 means no day has come
    // yet, so the first month never forces a page break.
    int monthKey = -1;
    const StoreStatus status = forEachDay(
        connection, from, to,
        [&](const QDate &day, const ExportRules::DayItems &items) {
            const int key = day.year() * 100 + day.month();
            if (key != monthKey && monthKey != -1)
                pager.newMonth();
            monthKey = key;
            pager.day(day, items);
            return true;
        },
        progress);
    // A read failure or a cancel returns before commit, which leaves no file.
    if (!status)
        return status;
    pager.finish();
    if (!painter.end() || !out.commit())
        return StoreFailure::plain(QStringLiteral("写文件") + file + QStringLiteral("失败：") + out.errorText());
    return storeDone();
}

StoreStatus exportRange(Connection &connection, Format format, const QDate &from, const QDate &to, const QDate &today,
                        const QString &file, const Progress &progress)
{
    // Markdown and HTML share exportDiary. Only the CSV export takes today, so that later days get
    // no rows and today stays empty until ticked.
    switch (format) {
    case Format::Markdown:
    case Format::Html:
        return exportDiary(connection, format, from, to, file, progress);
    case Format::Pdf:
        return exportDiaryPdf(connection, from, to, file, progress);
    case Format::Csv:
        return exportHabits(connection, from, to, today, file, progress);
    }
    Q_UNREACHABLE();
}

} // namespace Export
