// A WebDAV listing from a server that is not trusted, and the names and clock texts in it.
#include "fuzz/fuzz_input.h"
#include "sync/hlc.h"
#include "sync/sync_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray reply(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const QStringList names = SyncRules::webDavMemberNames(reply, QStringLiteral("/dav/vintrel/"));
    for (const QString &name : names) {
        // A member name never reaches outside the folder or back into it.
        FUZZ_CHECK(!name.isEmpty());
        FUZZ_CHECK(!name.contains(QLatin1Char('/')));
        FUZZ_CHECK(names.count(name) == 1);
        qint64 sequence = 0;
        if (SyncRules::segmentSequence(name, sequence)) {
            FUZZ_CHECK(sequence >= 1);
            FUZZ_CHECK(QString::number(sequence) + QStringLiteral(".seg") == name);
        }
        if (SyncRules::isDeviceName(name))
            FUZZ_CHECK(name.size() == 16 && name == name.toLower());
    }
    Hlc clock;
    const QString text = QString::fromUtf8(reply.left(64));
    if (Hlc::parse(text, clock)) {
        FUZZ_CHECK(clock.text() == text);
        FUZZ_CHECK(clock < clock.tick(0));
    }
    return 0;
}
