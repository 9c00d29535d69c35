#pragma once

#include <QDate>
#include <QString>

// A heavy but realistic user's database for the benchmarks: ten years of morning diaries, some
// five thousand plans over all eight levels in one deep tree, one to three habits a month with
// their execution records, a reminder row per plan and every system parameter. The contents
// follow from the seed and the last day alone (the file's salt and IVs are random, as in every
// encrypted file).
struct BigDatabaseOptions {
    quint32 seed = 20140101;
    // The last diary day; the diaries run back ten years from it.
    QDate lastDay = QDate::currentDate().addDays(-1);
    int years = 10;
    // Plans of the goal levels, habits not counted.
    int plans = 5000;
};

struct BigDatabaseSummary {
    int diaryDays = 0;
    int diaryRows = 0;
    int plans = 0;
    int habits = 0;
    int reminders = 0;
    int maxPlanId = 0;
};

// Writes the database at path (replacing what is there) in the shipped schema from schemaSql,
// encrypted with the key's passphrase, then runs the start-up upgrade on it so that tb_sys holds
// every parameter. False with error set on failure.
bool makeBigDatabase(const QString &path, const QString &passphrase, const QString &schemaSql,
                     const BigDatabaseOptions &options, BigDatabaseSummary *summary, QString *error);
