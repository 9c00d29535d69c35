#pragma once

#include <QString>

// Two folders matter to each program: where the programs are (the running program's own folder,
// with its companions, the browser module and the help file) and where the data is (data/,
// vintrel.ini). A portable copy keeps both in one folder. An installed copy (a package's folder,
// which its user cannot write to) keeps the data in the user's own folder,
// $XDG_DATA_HOME/vintrel (~/.local/share/vintrel).

// The folder of the running program.
QString programsFolder();

// Whether the programs in folder are an installed copy: the folder is not writable by this user,
// or it holds the marker file "packaged" that the package puts there (so that root, whom
// permission bits do not stop, never writes into a package's folder either).
bool isInstalledFolder(const QString &folder);
// The same for the running program (decided once).
bool isInstalled();

// The user's data folder of an installed copy: $XDG_DATA_HOME/vintrel.
QString installedDataFolder();

// The database the first start of an installed copy starts from: the package's empty one
// (share/vintrel/morvex.db beside the lib folder) or, for a read-only copy of a portable folder,
// its data/morvex.db. Empty when neither is there.
QString templateDatabase(const QString &programs);

// Makes dataFolder ready for an installed copy: the folder and data/ readable by their owner
// only, data/morvex.db copied from templatePath unless one is there, an empty vintrel.ini
// unless one is there, both readable by their owner only. False when something could not be
// made (the program then starts as it would without its files and says what is missing).
bool prepareDataFolder(const QString &dataFolder, const QString &templatePath);

// Each program works in its data folder, so a start at log-on or from any other current
// directory still finds data/ and vintrel.ini: the program's own folder when portable, the
// prepared installed data folder otherwise.
void enterProgramFolder();

// The file name of a companion program on this platform ("update" -> "update.exe" on Windows).
QString programFileName(const QString &baseName);

// The command that starts the main program: the package's launcher (bin/vintrel beside the lib
// folder) when there is one, else the main program itself.
QString launcherPath();
