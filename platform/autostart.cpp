/*
 * Registers, removes and checks the log-on start entry of a program: a value under the machine's
 * Run key on Windows, a .desktop file in an autostart folder elsewhere. The entry's folder and
 * name are fixed at construction; enable builds the text from the program path with runValueText
 * or desktopEntryText and writes it. On Windows, enable and disable read the key back to confirm
 * the result.
 */
#include "platform/autostart.h"

#include "common/programfolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

namespace {

#ifdef Q_OS_WIN
const QString kRunKey = QStringLiteral("HKEY_LOCAL_MACHINE\\software\\microsoft\\windows\\CurrentVersion\\Run");
#endif

// Exec values quote the program path; inside quotes ", `, $ and \ are escaped with a backslash,
// and the file format then doubles every backslash once more.
QString quotedExecArgument(const QString &path)
{
    QString escaped;
    for (const QChar c : path) {
        // Example: the path /a$b becomes /a\$b here, and the doubling below turns it into /a\\$b
        // inside the quotes.
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    // This must come after the Exec escaping, so that the backslashes just added are doubled for
    // the file format as well.
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    // A % starts a field code in Exec values, so a literal one is written as %%.
    escaped.replace(QLatin1Char('%'), QLatin1String("%%"));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

bool hasControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        // Line and paragraph separators count too, besides category Cc.
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return true;
    }
    return false;
}

} // namespace

AutoStartEntry::AutoStartEntry(QString location, QString name) : location_(std::move(location)), name_(std::move(name))
{
    // An empty location means the user's own autostart folder under the config location.
    if (location_.isEmpty()) {
        location_ =
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
    }
}

AutoStartEntry AutoStartEntry::forRunningProgram()
{
    return AutoStartEntry(QString(), isInstalled() ? installedEntryName() : entryName());
}

QString AutoStartEntry::desktopEntryPath() const
{
    return QDir(location_).filePath(name_ + QStringLiteral(".desktop"));
}

QString AutoStartEntry::runValueText(const QString &programPath)
{
    return QLatin1Char('"') + QDir::toNativeSeparators(programPath) + QLatin1Char('"');
}

QByteArray AutoStartEntry::desktopEntryText(const QString &programPath)
{
    if (hasControlCharacter(programPath))
        return {};
    QString dir = QDir::toNativeSeparators(QFileInfo(programPath).absolutePath());
    // The Path value gets only the backslash doubling, with no quotes and no Exec escaping.
    dir.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Vintrel系统\n"
                                        "Exec=%1\n"
                                        "Path=%2\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(quotedExecArgument(programPath), dir);
    return text.toUtf8();
}

bool AutoStartEntry::enable(const QString &programPath)
{
#ifdef Q_OS_WIN
    QSettings run(kRunKey, QSettings::NativeFormat);
    run.setValue(name_, runValueText(programPath));
    run.sync();
    // Success needs both a clean status and the value read back equal to the text written.
    return run.status() == QSettings::NoError && run.value(name_).toString() == runValueText(programPath);
#else
    const QByteArray text = desktopEntryText(programPath);
    // An empty text means the path held a control character, so nothing is written.
    if (text.isEmpty() || !QDir().mkpath(location_))
        return false;
    // QSaveFile writes to a temporary file and replaces the entry only on commit, so a failed
    // write leaves the old file in place.
    QSaveFile file(desktopEntryPath());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text);
    return file.commit();
#endif
}

bool AutoStartEntry::disable()
{
#ifdef Q_OS_WIN
    QSettings run(kRunKey, QSettings::NativeFormat);
    run.remove(name_);
    run.sync();
    return run.status() == QSettings::NoError && !run.contains(name_);
#else
    QFile file(desktopEntryPath());
    // A missing file already counts as disabled.
    return !file.exists() || file.remove();
#endif
}

bool AutoStartEntry::isEnabled() const
{
#ifdef Q_OS_WIN
    return QSettings(kRunKey, QSettings::NativeFormat).contains(name_);
#else
    return QFile::exists(desktopEntryPath());
#endif
}
