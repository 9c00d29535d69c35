// vintrel_sign: the publisher's tool for the update list's signature.
//   vintrel_sign keygen SECRET_FILE       writes a new secret key (mode 0600), prints the public key
//   vintrel_sign sign SECRET_FILE LIST_FILE  writes LIST_FILE.sig
#include "updater/list_signature.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

#include <cstdio>

namespace {

int usage()
{
    std::fputs("usage: vintrel_sign keygen SECRET_FILE\n"
               "       vintrel_sign sign SECRET_FILE LIST_FILE\n",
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

int sign(const QString &secretFile, const QString &listFile)
{
    QFile secret(secretFile);
    if (!secret.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("%1: %2").arg(secretFile, secret.errorString()));
    const QByteArray secretText = secret.readAll();
    QFile list(listFile);
    if (!list.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("%1: %2").arg(listFile, list.errorString()));
    const QByteArray signature = signListPage(list.readAll(), secretText);
    if (signature.isEmpty())
        return fail(QStringLiteral("%1 holds no secret key").arg(secretFile));
    QSaveFile out(listFile + QStringLiteral(".sig"));
    if (!out.open(QIODevice::WriteOnly) || out.write(signature) != signature.size() || !out.commit())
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
        return sign(arguments.at(1), arguments.at(2));
    return usage();
}
