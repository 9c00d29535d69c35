// Marker extraction and the notice page's share ID and post tails, on any Unicode.
// Fields: page, user share ID, download address, start marker, end marker, start position.
#include "fuzz/fuzz_input.h"
#include "microblog/composition.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const FuzzInput input(data, size);
    const QString page = input.text(0);

    const MarkerMatch match = extractBetween(page, input.text(3), input.text(4), input.number(5, -3, 300));
    FUZZ_CHECK(match.length == match.text.size());
    if (!match.text.isEmpty()) {
        FUZZ_CHECK(match.position >= 1);
        FUZZ_CHECK(page.mid(match.position - 1, match.length) == match.text);
    }

    const NoticePageData notice = parseNoticePage(page, input.text(1), input.text(2));
    if (page.isEmpty()) {
        FUZZ_CHECK(notice.tails.size() == 1);
        FUZZ_CHECK(notice.defaultShareId == kBuiltInShareId);
    } else {
        // The page's tails are split at every "|".
        for (const QString &tail : notice.tails)
            FUZZ_CHECK(!tail.contains(QLatin1Char('|')));
    }
    return 0;
}
