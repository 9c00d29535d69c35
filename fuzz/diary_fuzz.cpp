// The diary's text rules on any item text: blank-line removal of the today plan, the carry-over
// line filter, the stored/edit-box line breaks and the empty-item test.
// Fields: text, item number.
#include "common/text_util.h"
#include "diary/diary_rules.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const FuzzInput input(data, size);
    const QString text = input.text(0);

    const QString cleaned = DiaryRules::removeBlankLines(text);
    FUZZ_CHECK(cleaned.size() <= text.size());
    FUZZ_CHECK(cleaned.count(QLatin1Char('\n')) <= text.count(QLatin1Char('\n')));

    const QString carried = DiaryRules::carryOverText(text);
    FUZZ_CHECK(carried.isEmpty() || carried.endsWith(QStringLiteral("\r\n")));
    FUZZ_CHECK(!carried.contains(QStringLiteral("ok"), Qt::CaseInsensitive));
    // Carrying over what was carried changes nothing: no open task is lost on the next day.
    FUZZ_CHECK(DiaryRules::carryOverText(carried) == carried);
    for (const QString &line : carried.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        FUZZ_CHECK(text.contains(line));

    // Edit box and database agree on every text, whatever its line breaks: each break the box
    // can hold (CR LF, a lone CR or LF, the line and paragraph separators) is one stored CR LF.
    QString boxForm = text;
    boxForm.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (const QChar breakChar :
         {QChar(QLatin1Char('\r')), QChar(QChar::LineSeparator), QChar(QChar::ParagraphSeparator)})
        boxForm.replace(breakChar, QLatin1Char('\n'));
    const QString storedForm = DiaryRules::toStoredText(text);
    FUZZ_CHECK(DiaryRules::toBoxText(storedForm) == boxForm);
    FUZZ_CHECK(storedForm.count(QLatin1Char('\n')) == storedForm.count(QStringLiteral("\r\n")));
    FUZZ_CHECK(storedForm.count(QLatin1Char('\r')) == storedForm.count(QStringLiteral("\r\n")));
    // What the edit box holds (no carriage returns) survives any number of saves and loads.
    if (!text.contains(QLatin1Char('\r'))) {
        const QString stored = DiaryRules::toStoredText(text);
        FUZZ_CHECK(DiaryRules::toStoredText(DiaryRules::toBoxText(stored)) == stored);
    }

    const QString trimmed = trimSpaces(text);
    FUZZ_CHECK(!trimmed.startsWith(QLatin1Char(' ')) && !trimmed.endsWith(QLatin1Char(' ')));
    const int item = input.number(1, -1, 26);
    if (!text.isEmpty() && !trimmed.isEmpty())
        FUZZ_CHECK(!DiaryRules::isItemEmpty(item, text));
    DiaryRules::tipMarkupToHtml(text);
    return 0;
}
