/*
 * Holds search hits in a flat list model and renders each one as a single line of rich text.
 * SearchResultModel exposes every hit through its custom roles: the place and item word joined for
 * PlaceRole, the snippet already turned into HTML by SearchRules::snippetHtml, and the hit's kind,
 * day, plan id and level. SearchResultDelegate asks the style to draw the row's background and
 * selection, then lays out resultHtml in a QTextDocument and draws it inside the cell. sizeHint
 * measures the same document with the same margin, so the measured size matches what paint draws.
 */
#include "search/gui/search_model.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QPainter>
#include <QTextDocument>

void SearchResultModel::clear()
{
    beginResetModel();
    hits_.clear();
    endResetModel();
}

void SearchResultModel::append(const QVector<SearchHit> &hits)
{
    // Returning early avoids calling beginInsertRows with a last row before the first, which is
    // invalid for an empty batch.
    if (hits.isEmpty())
        return;
    const int first = static_cast<int>(hits_.size());
    // With 3 hits already held and 2 new ones, rows 3 to 4 are announced.
    beginInsertRows({}, first, first + static_cast<int>(hits.size()) - 1);
    hits_ += hits;
    endInsertRows();
}

int SearchResultModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: only the invisible root has rows.
    return parent.isValid() ? 0 : static_cast<int>(hits_.size());
}

QVariant SearchResultModel::data(const QModelIndex &index, int role) const
{
    // Indexes that are invalid, come from another model or have a parent yield an empty variant.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const SearchHit &hit = hits_.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        // The display role is a plain-text form of the row, with the place, item word and snippet
        // text joined by single spaces.
        return QString(hit.place + QLatin1Char(' ') + hit.itemWord + QLatin1Char(' ') + hit.snippet.text);
    case Qt::ToolTipRole:
        return QString(hit.place + QLatin1Char(' ') + hit.itemWord);
    case SnippetHtmlRole:
        return SearchRules::snippetHtml(hit.snippet);
    case PlaceRole:
        return QString(hit.place + QStringLiteral("  ") + hit.itemWord);
    case KindRole:
        // The kind is handed out as an int so that it fits in a QVariant.
        return static_cast<int>(hit.kind);
    case DayRole:
        return hit.day;
    case PlanIdRole:
        return hit.planId;
    case LevelRole:
        return hit.level;
    default:
        return {};
    }
}

namespace {

// The place in the program's green, or in the selection's own text colour on a selected row (the
// green is hard to read on the selection's blue).
QString resultHtml(const QModelIndex &index, const QColor &placeColour = QColor(0x39, 0x58, 0x1f))
{
    // Only the place is escaped; the snippet part is inserted as-is because the role already
    // returns HTML.
    return QStringLiteral("<span style=\"color:%1\">").arg(placeColour.name()) +
           index.data(SearchResultModel::PlaceRole).toString().toHtmlEscaped() + QStringLiteral("</span><br>") +
           index.data(SearchResultModel::SnippetHtmlRole).toString();
}

} // namespace

void SearchResultDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // With the text cleared, the style draws only the row's background, selection and focus, and
    // the document draws the text over them.
    opt.text.clear();
    const QWidget *widget = opt.widget;
    // Without a widget, the application style is used instead.
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    QTextDocument document;
    document.setDefaultFont(opt.font);
    document.setDocumentMargin(2);
    // One line each, cut at the right edge: the rows are all of one height.
    const bool selected = opt.state.testFlag(QStyle::State_Selected);
    // The colour group follows whether the view's window is active, so the selected row's text
    // colour matches the highlight the style drew.
    const QPalette::ColorGroup group = opt.state.testFlag(QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
    if (selected)
        document.setHtml(resultHtml(index, opt.palette.color(group, QPalette::HighlightedText)));
    else
        document.setHtml(resultHtml(index));
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = opt.palette;
    // This is the colour for snippet text that carries no colour of its own.
    context.palette.setColor(QPalette::Text,
                             opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    painter->save();
    painter->translate(opt.rect.topLeft());
    // The clip is the cell in document coordinates: a cell at (0, 40) sized 200×20 gives (0, 0,
    // 200, 20).
    const QRectF clip = opt.rect.translated(-opt.rect.topLeft());
    painter->setClipRect(clip);
    context.clip = clip;
    document.documentLayout()->draw(painter, context);
    // Restoring the painter undoes the translation and the clip before the next cell is drawn.
    painter->restore();
}

QSize SearchResultDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QTextDocument document;
    document.setDefaultFont(option.font);
    document.setDocumentMargin(2);
    document.setHtml(resultHtml(index));
    // The width is the document's ideal width; 2 pixels are added to the height.
    return QSize(static_cast<int>(document.idealWidth()), static_cast<int>(document.size().height()) + 2);
}
