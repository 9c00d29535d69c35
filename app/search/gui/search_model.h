#pragma once

#include "search/search_store.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

// The results of one search, grown batch by batch while the search runs.
class SearchResultModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        // The snippet as rich text, its matches marked.
        SnippetHtmlRole = Qt::UserRole + 1,
        // The date or the plan, and the item word: the result's first line.
        PlaceRole,
        KindRole,
        DayRole,
        PlanIdRole,
        LevelRole,
    };

    using QAbstractListModel::QAbstractListModel;

    void clear();
    void append(const QVector<SearchHit> &hits);
    const SearchHit &hit(int row) const { return hits_.at(row); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QVector<SearchHit> hits_;
};

// Draws a result on two lines: where it was found, then the snippet with its matches marked.
class SearchResultDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
