/*
 * Encodes the hybrid clock as fixed-width digit text and parses it back. It also advances the
 * clock for local events and merges in peer stamps.
 */
#include "sync/hlc.h"

#include <algorithm>

namespace {
constexpr int kMillisDigits = 13;
constexpr int kCounterDigits = 6;
constexpr int kCounterLimit = 999999;
} // namespace

QString Hlc::text() const
{
    // {5, 12} gives "0000000000005000012". The zero padding keeps text order equal to clock order.
    return QStringLiteral("%1%2")
        .arg(millis, kMillisDigits, 10, QLatin1Char('0'))
        .arg(counter, kCounterDigits, 10, QLatin1Char('0'));
}

bool Hlc::isValidText(const QString &text)
{
    if (text.size() != kMillisDigits + kCounterDigits)
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

bool Hlc::parse(const QString &text, Hlc &clock)
{
    if (!isValidText(text))
        return false;
    clock.millis = text.left(kMillisDigits).toLongLong();
    clock.counter = text.mid(kMillisDigits).toInt();
    return true;
}

Hlc Hlc::tick(qint64 now) const
{
    // With the wall clock behind, {1000, 7}.tick(900) gives {1000, 8}, and {1000,
    // 999999}.tick(900) gives {1001, 0}.
    if (now > millis)
        return {now, 0};
    // Past the counter's room the clock runs ahead of the wall by a millisecond.
    if (counter >= kCounterLimit)
        return {millis + 1, 0};
    return {millis, counter + 1};
}

Hlc Hlc::seen(const Hlc &remote) const
{
    return *this < remote ? remote : *this;
}

bool versionWins(const QString &hlc, const QString &device, const QString &otherHlc, const QString &otherDevice)
{
    // Plain text comparison matches clock order because valid stamps are all 19 digits.
    if (hlc != otherHlc)
        return hlc > otherHlc;
    return device > otherDevice;
}
