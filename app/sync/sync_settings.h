#pragma once

#include <QString>

class Settings;

// The section "sync" of vintrel.ini: the WebDAV folder, its login and the passphrase the data
// is sealed with. The passphrase never leaves this computer.
struct SyncSettings {
    QString url;
    QString user;
    QString password;
    QString passphrase;

    bool isSet() const { return !url.trimmed().isEmpty(); }

    static SyncSettings from(const Settings &settings);
    // Writes the four keys into folder/vintrel.ini, keeping its other keys; the file is made
    // readable by its owner only before a secret goes into it. False when it could not be written.
    static bool save(const QString &folder, const SyncSettings &settings);
};
