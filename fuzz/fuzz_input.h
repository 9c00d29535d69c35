#pragma once

// Shared by every fuzz target: how raw fuzzer bytes become the texts a parser takes, and how a
// broken property is reported (an abort, so libFuzzer and the corpus replay both stop on it).

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Fields are separated by the byte 0x1F (unit separator). A leading byte 0xFE makes every field
// raw UTF-16 code units (little-endian), so lone surrogates and any code point reach the parser;
// otherwise fields are UTF-8 (invalid sequences become U+FFFD, as a page decoder would give).
class FuzzInput
{
public:
    FuzzInput(const uint8_t *data, size_t size)
    {
        // Qt warns about file names with a NUL in them on every call; millions of runs need
        // quiet. Failed assertions (fatal) still print, and Qt aborts after them.
        static const bool quiet =
            (qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
                 if (type == QtCriticalMsg || type == QtFatalMsg)
                     std::fprintf(stderr, "%s\n", qPrintable(text));
             }),
             true);
        Q_UNUSED(quiet);
        QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
        if (bytes.startsWith('\xFE')) {
            utf16_ = true;
            bytes.remove(0, 1);
        }
        raw_ = bytes;
        fields_ = bytes.split('\x1F');
    }

    const QByteArray &raw() const { return raw_; }
    qsizetype count() const { return fields_.size(); }
    QByteArray bytes(qsizetype index) const { return index < fields_.size() ? fields_.at(index) : QByteArray(); }
    QString text(qsizetype index) const
    {
        const QByteArray field = bytes(index);
        if (!utf16_)
            return QString::fromUtf8(field);
        return QString(reinterpret_cast<const QChar *>(field.constData()), field.size() / 2);
    }
    // A small number taken from a field's first bytes (0 when empty), bounded to [low, high].
    int number(qsizetype index, int low, int high) const
    {
        const QByteArray field = bytes(index);
        unsigned value = 0;
        for (qsizetype i = 0; i < field.size() && i < 4; ++i)
            value = value * 256u + static_cast<unsigned char>(field.at(i));
        const auto span = static_cast<unsigned>(high - low) + 1u;
        return low + static_cast<int>(value % span);
    }

private:
    QByteArray raw_;
    QList<QByteArray> fields_;
    bool utf16_ = false;
};

#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "fuzz property broken: %s (%s:%d)\n", #condition, __FILE__, __LINE__);                \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)
