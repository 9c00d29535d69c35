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
    // Certificate authorities to trust for an https server with a certificate of its own (a PEM
    // file); empty: the system's.
    QString caFile;

    bool isSet() const { return !url.trimmed().isEmpty(); }

    // Reads the section from folder/vintrel.ini as the user wrote it: each value is the text after
    // "=" (a passphrase "red,green,blue" stays one text, not a list); a value in double quotes, as
    // this program writes one that needs it, loses its quotes and backslash escapes.
    static SyncSettings load(const QString &folder);
    static SyncSettings from(const Settings &settings);
    // Writes the four keys into folder/vintrel.ini, keeping its other keys; the file is made
    // readable by its owner only before a secret goes into it. False when it could not be written.
    static bool save(const QString &folder, const SyncSettings &settings);
};
