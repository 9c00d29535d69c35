#pragma once

#include <QString>

// The entry that makes the system start the main program at log-on: on Windows the value
// "Vintrel系统morvex" under the machine's Run key, elsewhere the XDG autostart file
// "Vintrel系统morvex.desktop". An installed copy (see common/programfolder.h) registers its
// launcher (/usr/bin/vintrel) as "vintrel.desktop".
class AutoStartEntry
{
public:
    // location: the folder of XDG autostart files; empty for the user's own
    // (~/.config/autostart). Not used on Windows. name: the entry's name (entryName() or
    // installedEntryName()).
    explicit AutoStartEntry(QString location = QString(), QString name = entryName());
    // The entry of the running program: installedEntryName() for an installed copy.
    static AutoStartEntry forRunningProgram();

    static QString entryName() { return QStringLiteral("Vintrel系统morvex"); }
    static QString installedEntryName() { return QStringLiteral("vintrel"); }

    // Registers programPath (full path of the main program). False when it could not be written.
    bool enable(const QString &programPath);
    // Removes the entry. False when it could not be removed; an entry that is not there counts
    // as removed.
    bool disable();
    bool isEnabled() const;

    // The text of the autostart file for programPath (pure, for tests). Empty for a path that
    // holds a control character (a line break would end the Exec line and start another key):
    // such a program is not registered.
    static QByteArray desktopEntryText(const QString &programPath);
    // The Run value for programPath on Windows: the full path in double quotes, so that a folder
    // with spaces is not read as a program and its arguments.
    static QString runValueText(const QString &programPath);
    QString desktopEntryPath() const;

private:
    QString location_;
    QString name_;
};
