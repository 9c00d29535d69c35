// Search texts and export fields: the query split, the LIKE patterns, the snippets and the CSV
// fields and Markdown texts of any text. Fields: query text, text searched, snippet width.
#include "export/export_rules.h"
#include "fuzz/fuzz_input.h"
#include "search/search_rules.h"

namespace {

// The word a LIKE pattern stands for, read back by SQLite's rules for the escape character.
QString unescape(const QString &pattern)
{
    QString word;
    for (qsizetype i = 1; i + 1 < pattern.size(); ++i) {
        if (pattern.at(i) == SearchRules::likeEscape())
            ++i;
        word += pattern.at(i);
    }
    return word;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const FuzzInput input(data, size);
    const QString query = input.text(0);
    const QString text = input.text(1);
    const int width = input.number(2, 1, 200);

    const QStringList words = SearchRules::queryWords(query);
    QString joined;
    for (const QString &word : words) {
        FUZZ_CHECK(!word.isEmpty());
        for (const QChar c : word)
            FUZZ_CHECK(!c.isSpace());
        joined += word;
        FUZZ_CHECK(unescape(SearchRules::likePattern(word)) == word);
    }
    QString withoutSpaces;
    for (const QChar c : query)
        if (!c.isSpace())
            withoutSpaces += c;
    FUZZ_CHECK(joined == withoutSpaces);

    // Every mark lies inside the snippet, in order, and holds a word; the snippet is one line.
    const SearchRules::Snippet snippet = SearchRules::makeSnippet(text, words, width);
    qsizetype end = 0;
    for (const SearchRules::Range &range : snippet.matches) {
        FUZZ_CHECK(range.start >= end && range.length > 0 && range.start + range.length <= snippet.text.size());
        end = range.start + range.length;
        const QString marked = snippet.text.mid(range.start, range.length);
        bool holdsWord = false;
        for (const QString &word : words)
            holdsWord = holdsWord || SearchRules::findWord(marked, word) >= 0;
        FUZZ_CHECK(holdsWord);
    }
    FUZZ_CHECK(!snippet.text.contains(QLatin1Char('\r')) && !snippet.text.contains(QLatin1Char('\n')));
    if (SearchRules::containsAll(text, words))
        FUZZ_CHECK(!snippet.matches.isEmpty());

    // A CSV row reads back as its fields, whatever they hold; a field that could start a formula
    // reads back with the "'" that keeps it text.
    const QStringList fields{query, text};
    QStringList readable;
    for (const QString &field : fields) {
        const bool formula = !field.isEmpty() && QStringLiteral("=+-@\t\r").contains(field.at(0));
        readable << (formula ? QLatin1Char('\'') + field : field);
    }
    FUZZ_CHECK(ExportRules::parseCsv(ExportRules::csvRow(fields)) == QVector<QStringList>{readable});
    FUZZ_CHECK(ExportRules::parseCsv(QString(QChar(0xFEFF)) + ExportRules::csvRow(fields)) ==
               QVector<QStringList>{readable});

    // A diary text reads back from its Markdown exactly, and nothing in it becomes a tag, a heading
    // or a line of its own that is not a stored line.
    const QString markdown = ExportRules::markdownText(text);
    FUZZ_CHECK(ExportRules::plainFromMarkdown(markdown) == text);
    FUZZ_CHECK(!markdown.contains(QLatin1Char('<')) && !markdown.contains(QLatin1Char('\r')));
    FUZZ_CHECK(markdown.count(QLatin1Char('\n')) == text.count(QStringLiteral("\r\n")));
    return 0;
}
