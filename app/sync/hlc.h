#pragma once

#include <QString>
#include <QtGlobal>

// A hybrid logical clock: wall-clock milliseconds with a counter for events within the same
// millisecond or behind a peer's clock. Its text (13 digits of milliseconds, 6 of counter)
// sorts as the clock does, so versions compare as text.
struct Hlc {
    qint64 millis = 0;
    int counter = 0;

    QString text() const;
    // Invalid text gives nothing.
    static bool parse(const QString &text, Hlc &clock);
    static bool isValidText(const QString &text);

    // The next stamp of a local event at wall time `now`.
    Hlc tick(qint64 now) const;
    // The clock after seeing a peer's stamp, so that local events that follow sort after it.
    Hlc seen(const Hlc &remote) const;

    friend bool operator<(const Hlc &a, const Hlc &b)
    {
        return a.millis != b.millis ? a.millis < b.millis : a.counter < b.counter;
    }
    friend bool operator==(const Hlc &a, const Hlc &b) { return a.millis == b.millis && a.counter == b.counter; }
};

// Which of two versions wins: the later stamp, and on equal stamps the larger device id, so
// every device picks the same one.
bool versionWins(const QString &hlc, const QString &device, const QString &otherHlc, const QString &otherDevice);
