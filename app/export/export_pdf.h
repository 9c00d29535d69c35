#pragma once

#include "export/export.h"

// The diary days of a range as PDF, for print or for a machine without the program: A4 pages
// numbered at their foot, each month from a new page, the days (with their weekday) and item
// words as headings that never stand alone at a page's foot, a page that goes on with a day
// named at its top, one line per stored line, the text in WenQuanYi Micro Hei embedded in the
// file (so that the Chinese shows where the font is not installed). Laid out a line at a time,
// so that ten years never sit in memory at once. Needs a GUI application object (an offscreen
// one will do).
namespace Export {

StoreStatus exportDiaryPdf(Connection &connection, const QDate &from, const QDate &to, const QString &file,
                           const Progress &progress = {});

// The export of a date range in `format`: the diary days as Markdown, HTML or PDF, the habit
// executions up to today as CSV.
StoreStatus exportRange(Connection &connection, Format format, const QDate &from, const QDate &to, const QDate &today,
                        const QString &file, const Progress &progress = {});

// The family the PDF is set in.
QString pdfFontFamily();

} // namespace Export
