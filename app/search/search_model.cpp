/*
 * Keeps the hits of the current search in one flat vector. clear empties it with a model reset,
 * and append extends it with row insertions as batches arrive. data exposes each hit through the
 * display and tooltip roles and the custom roles. The delegate reads only PlaceRole and
 * SnippetHtmlRole, turns them into a coloured place line over the marked snippet, and uses that
 * same HTML both to paint and to size a row.
 */
#include "search/search_model.h"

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
    // An empty batch announces nothing, since beginInsertRows with last below first would be an
    // invalid range.
    if (hits.isEmpty())
        return;
    const int first = static_cast<int>(hits_.size());
    // For example, with 3 rows and a batch of 2, rows 3 to 4 are announced.
    beginInsertRows({}, first, first + static_cast<int>(hits.size()) - 1);
    hits_ += hits;
    endInsertRows();
}

int SearchResultModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: an index with a valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(hits_.size());
}

QVariant SearchResultModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const SearchHit &hit = hits_.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return QString(hit.place + QLatin1Char(' ') + hit.itemWord + QLatin1Char(' ') + hit.snippet.text);
    case Qt::ToolTipRole:
        return QString(hit.place + QLatin1Char(' ') + hit.itemWord);
    case SnippetHtmlRole:
        return SearchRules::snippetHtml(hit.snippet);
    case PlaceRole:
        return QString(hit.place + QStringLiteral("  ") + hit.itemWord);
    case KindRole:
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

QString resultHtml(const QModelIndex &index)
{
    return QStringLiteral("<span style=\"color:#39581f\">") +
           index.data(SearchResultModel::PlaceRole).toString().toHtmlEscaped() + QStringLiteral("</span><br>") +
           index.data(SearchResultModel::SnippetHtmlRole).toString();
}

} // namespace

void SearchResultDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // The style draws only the background, the selection and the focus, with the text cleared; the
    // HTML is drawn on top.
    opt.text.clear();
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    QTextDocument document;
    document.setDefaultFont(opt.font);
    document.setDocumentMargin(2);
    // One line each, cut at the right edge: the rows are all of one height.
    document.setHtml(resultHtml(index));
    painter->save();
    // The document is laid out at the origin, so the painter is moved to the row and clipped to
    // it.
    painter->translate(opt.rect.topLeft());
    painter->setClipRect(opt.rect.translated(-opt.rect.topLeft()));
    document.drawContents(painter);
    painter->restore();
}

QSize SearchResultDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QTextDocument document;
    document.setDefaultFont(option.font);
    document.setDocumentMargin(2);
    document.setHtml(resultHtml(index));
    // The width is the unwrapped width of the text; the height is that of the laid-out document
    // plus 2 pixels.
    return QSize(static_cast<int>(document.idealWidth()), static_cast<int>(document.size().height()) + 2);
}
