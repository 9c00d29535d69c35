#pragma once

#include "store/store_result.h"

#include <QString>
#include <optional>

class Database;

// Password protection of the main window: the switch (system parameter 04) and the user password
// (parameter 05, kept as a salted hash). Failures come back in the shape of their messages; the
// window that asked shows them.
class PasswordGate
{
public:
    explicit PasswordGate(Database &database) : database_(database) {}

    // True unless the flag reads "0". A flag that cannot be read comes back as its failure, and
    // whoever asked counts it as on; a missing flag or any other text is on: the gate fails
    // closed.
    StoreResult<bool> protectionOn();
    // Whether the entry is the user's password; nothing matches a password that cannot be read
    // or is damaged (missing, null, empty, a cut hash), which comes back as the failure that says
    // so. An old plain password or older hash that matches is replaced by a new hash.
    StoreResult<bool> check(const QString &entered);
    // The click on the protection switch.
    StoreStatus setProtection(bool on);

    enum class Change { Saved, WrongOldPassword, Failed };
    struct ChangeOutcome {
        Change change = Change::Failed;
        // What went wrong on the way, to be shown before the outcome's own message.
        std::optional<StoreFailure> failure;
    };
    // Saves the new password when the old one is right.
    ChangeOutcome changePassword(const QString &oldPassword, const QString &newPassword);

private:
    StoreResult<QString> storedPassword();
    // Stores the hash of password; an empty hash (no random salt to be had) stores nothing.
    StoreStatus store(const QString &password);

    Database &database_;
};
