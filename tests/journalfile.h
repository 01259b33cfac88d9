#pragma once
// What tst_journal and tst_carryover share: a database a patient belongs to,
// a file written into a folder the way version 1.1.0 left its files (or a
// damaged journal), and a number read from a journal file as any tool would.
#include "state/journal.h"
#include "state/sqlite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>
#include <string>

inline const db::Identity dbA{"127.0.0.1:/db/a.fdb", "2026-01-01 10:00:00", "/db/a.fdb"};

inline void writeFile(const QString &path, const std::string &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text.data(), qint64(text.size()));
}

inline int count(const QString &file, const char *sql)
{
    sqlite::Database d(file.toStdString(), sqlite::Database::Mode::ReadOnly);
    sqlite::Statement s(d, sql);
    s.step();
    return int(s.integer(0));
}
