#pragma once

#include <QString>
#include <optional>

class Database;
class Notifier;

// Password protection of the main window: the switch (system parameter 04) and the user password
// (parameter 05, kept as a salted hash).
class PasswordGate
{
public:
    PasswordGate(Database &database, Notifier &notifier) : database_(database), notifier_(notifier) {}

    // True unless the flag reads "0". A flag that cannot be read, is missing or holds anything
    // else counts as on: the gate fails closed.
    bool protectionOn();
    // Whether the entry is the user's password. When the stored password cannot be read, is
    // missing, null, empty or a damaged hash, nothing matches (a damaged one says so). An old
    // plain password or older hash that matches is replaced by a new hash.
    bool check(const QString &entered);
    // The click on the protection switch.
    bool setProtection(bool on);

    enum class Change { Saved, WrongOldPassword, Failed };
    // Saves the new password when the old one is right; shows the outcome's message.
    Change changePassword(const QString &oldPassword, const QString &newPassword);

private:
    std::optional<QString> storedPassword();
    bool store(const QString &password, bool reportFailure);

    Database &database_;
    Notifier &notifier_;
};
