// The notice viewer's "#start" / "#end" extraction on any page bytes.
#include "fuzz/fuzz_input.h"
#include "noticeview/notice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray page(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QByteArray notice = extractNotice(page);
    const qsizetype start = page.indexOf("#start");
    if (!notice.isEmpty()) {
        // The notice is exactly what stands between the first start marker and the next end marker.
        FUZZ_CHECK(start >= 0);
        FUZZ_CHECK(page.mid(start + 6, notice.size()) == notice);
        FUZZ_CHECK(page.indexOf("#end", start + 6) == start + 6 + notice.size());
    }
    FUZZ_CHECK(!isNewNotice(notice, notice));
    FUZZ_CHECK(isNewNotice(notice, page) == (!notice.isEmpty() && notice != page));
    return 0;
}
