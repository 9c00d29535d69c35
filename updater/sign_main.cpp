// vintrel_sign: the publisher's tool for the update list's signature.
//   vintrel_sign keygen SECRET_FILE       writes a new secret key (mode 0600), prints the public key
//   vintrel_sign sign [--expires-days N] SECRET_FILE LIST_FILE
//                                         writes LIST_FILE.sig, stamped with the time of signing (UTC)
//                                         and, with --expires-days, the time N days later after
//                                         which installs refuse the list
#include "common/safe_save.h"
#include "updater/list_signature.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>

#include <cstdio>

namespace {

int usage()
{
    std::fputs("usage: vintrel_sign keygen SECRET_FILE\n"
               "       vintrel_sign sign [--expires-days N] SECRET_FILE LIST_FILE\n",
               stderr);
    return 2;
}

int fail(const QString &text)
{
    std::fprintf(stderr, "vintrel_sign: %s\n", text.toLocal8Bit().constData());
    return 1;
}

int keygen(const QString &secretFile)
{
    if (QFile::exists(secretFile))
        return fail(QStringLiteral("%1 exists already; a key is never overwritten").arg(secretFile));
    const SigningKeys keys = makeSigningKeys();
    if (!keys.error.isEmpty())
        return fail(keys.error);
    QFile file(secretFile);
    // Created private: the secret never exists on disk readable by others, not even for a moment.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return fail(QStringLiteral("%1: %2").arg(secretFile, file.errorString()));
    if (file.write(keys.secretKeyText) != keys.secretKeyText.size() || !file.flush())
        return fail(QStringLiteral("%1: %2").arg(secretFile, file.errorString()));
    std::printf("%s\n", keys.publicKeyBase64.toLatin1().constData());
    return 0;
}

int sign(const QString &secretFile, const QString &listFile, int expiresDays)
{
    QFile secret(secretFile);
    if (!secret.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("%1: %2").arg(secretFile, secret.errorString()));
    const QByteArray secretText = secret.readAll();
    QFile list(listFile);
    if (!list.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("%1: %2").arg(listFile, list.errorString()));
    ListStamp stamp;
    // Whole seconds: the stamp line holds no more.
    stamp.signedAt = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
    if (expiresDays > 0)
        stamp.expiresAt = stamp.signedAt.addDays(expiresDays);
    const QByteArray signature = signListPage(list.readAll(), secretText, stamp);
    if (signature.isEmpty())
        return fail(QStringLiteral("%1 holds no secret key").arg(secretFile));
    SafeSaveFile out(listFile + QStringLiteral(".sig"));
    if (!out.open() || out.device()->write(signature) != signature.size() || !out.commit())
        return fail(QStringLiteral("%1.sig: %2").arg(listFile, out.errorString()));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.size() == 2 && arguments.at(0) == QLatin1String("keygen"))
        return keygen(arguments.at(1));
    if (arguments.size() == 3 && arguments.at(0) == QLatin1String("sign"))
        return sign(arguments.at(1), arguments.at(2), 0);
    if (arguments.size() == 5 && arguments.at(0) == QLatin1String("sign") &&
        arguments.at(1) == QLatin1String("--expires-days")) {
        bool isNumber = false;
        const int days = arguments.at(2).toInt(&isNumber);
        if (!isNumber || days < 1 || days > 36500)
            return usage();
        return sign(arguments.at(3), arguments.at(4), days);
    }
    return usage();
}
