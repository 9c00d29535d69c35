#pragma once

#include "store/database.h"
#include "support/fake_clock.h"
#include "support/program_folder.h"
#include "support/recording_notifier.h"

#include <QVariantList>
#include <gtest/gtest.h>
#include <memory>

// A temporary program folder with a fresh shipped database whose two shared connections are open.
class DatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override { openDatabase(); }
    void openDatabase();

    // The first column of the first row, as text ("" without a row); fails the test on an error.
    QString scalar(const QString &sql, const QVariantList &values = {});
    int count(const QString &sql, const QVariantList &values = {}) { return scalar(sql, values).toInt(); }
    void exec(const QString &sql, const QVariantList &values = {});

    ProgramFolder folder;
    RecordingNotifier notifier;
    FakeClock clock;
    std::unique_ptr<Database> db;
};

// Writes a database from schema text: encrypted with key, or a plain SQLite file when key is empty.
bool writeDatabase(const QString &path, const QString &schemaSql, const QString &key);
