#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// How a search text is read and what a match looks like. Matching is a plain substring search
// (Chinese needs no word segmentation) that ignores the case of the letters A to Z only, exactly
// as SQLite's LIKE does, so that what the query finds and what the snippet marks never differ.
namespace SearchRules {

// The words of a search text: split at any white space (the full-width space included), empty
// parts dropped. No words means no search.
QStringList queryWords(const QString &text);

// The escape character of the LIKE patterns.
QChar likeEscape();
// A LIKE pattern that finds word anywhere in a text: %, _ and the escape character itself are
// escaped, so they match only themselves.
QString likePattern(const QString &word);

// Where word first occurs in text at or after from, ignoring the case of A-Z; -1 when nowhere.
qsizetype findWord(const QString &text, const QString &word, qsizetype from = 0);
// Whether every word occurs in text.
bool containsAll(const QString &text, const QStringList &words);
// Whether any word occurs in text.
bool containsAny(const QString &text, const QStringList &words);

struct Range {
    qsizetype start = 0;
    qsizetype length = 0;
    bool operator==(const Range &other) const = default;
};

// A short piece of a text around its first match, on one line, with every match of every word
// in it marked. Line breaks show as "⏎"; a cut at either end shows as "…".
struct Snippet {
    QString text;
    QVector<Range> matches; // in snippet positions, in order, never overlapping
};
Snippet makeSnippet(const QString &text, const QStringList &words, int width = 80);

// The snippet as rich text, the matches in bold on a yellow ground; everything else escaped.
QString snippetHtml(const Snippet &snippet);

} // namespace SearchRules
