// The daily log: file name, line format, appending, failures and threads.
#include "platform/Clock.h"
#include "platform/TextCodec.h"
#include "settings/LogFileUnit.h"
#include "settings/LogKeepUnit.h"
#include "tests/settings/Unprivileged.h"

#include "FileContents.h"
#include "QStringPrinter.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <set>
#include <sys/stat.h>

namespace {

class LogFile : public testing::Test {
protected:
    void SetUp() override { Clock::SetNow(EncodeDateTime(2024, 3, 5, 14, 7, 9, 999)); }
    void TearDown() override { Clock::Reset(); }

    QByteArray Bytes() const { return FileBytes(Log); }

    TestFolder Folder;
    const QString Log = DailyLogFileName(Folder.Path(), EncodeDateTime(2024, 3, 5));
};

} // namespace

TEST_F(LogFile, FileIsNamedAfterTheDay)
{
    EXPECT_EQ(Log, QDir(Folder.Path()).filePath(QStringLiteral("20240305.LOG")));
    EXPECT_EQ(DailyLogFileName(QStringLiteral("/srv/keystel"), EncodeDateTime(2025, 12, 31, 23, 59, 59, 999)),
              QStringLiteral("/srv/keystel/20251231.LOG"));
}

TEST_F(LogFile, LinesCarryTheTimeOfTheWriteInGbkWithCrLf)
{
    TLogFile log(Log);
    EXPECT_EQ(log.FileName(), Log);
    EXPECT_FALSE(QFile::exists(Log)); // nothing is created before the first line

    log.WriteLine(QStringLiteral("abc"));
    log.WriteLine(QString());
    log.WriteLine(QStringLiteral("发卡成功"));
    log.WriteLine(QStringLiteral("one\r\ntwo\nthree"));
    Clock::SetNow(EncodeDateTime(2024, 3, 6, 0, 0, 1)); // past midnight: same file, new date
    log.WriteLine(QStringLiteral("late"));

    EXPECT_EQ(Bytes(), QByteArray("2024-03-05 14:07:09 abc\r\n"
                                  "2024-03-05 14:07:09 \r\n"
                                  "2024-03-05 14:07:09 ")
                           + ToAnsi(QStringLiteral("发卡成功"))
                           + QByteArray("\r\n"
                                        "2024-03-05 14:07:09 one\r\ntwo\nthree\r\n"
                                        "2024-03-06 00:00:01 late\r\n"));
    EXPECT_EQ(QDir(Folder.Path()).entryList(QDir::Files), QStringList{QStringLiteral("20240305.LOG")});
}

TEST_F(LogFile, NewFileIsNotReadableByOthers)
{
    // Guests' names and identity data go into the log. The mode asked for
    // holds even under the most open umask.
    const mode_t oldMask = ::umask(0);
    TLogFile(Log).WriteLine(QStringLiteral("张三"));
    ::umask(oldMask);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(Log).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(LogFile, LaterRunsAppend)
{
    TLogFile(Log).WriteLine(QStringLiteral("first run"));
    TLogFile second(Log);
    second.WriteLine(QStringLiteral("second run"));
    EXPECT_EQ(Bytes(), QByteArray("2024-03-05 14:07:09 first run\r\n2024-03-05 14:07:09 second run\r\n"));
}

TEST_F(LogFile, UnwritableFileOrFolderDropsTheLineQuietly)
{
    TLogFile(Log).WriteLine(QStringLiteral("kept"));
    const QByteArray before = Bytes();
    ASSERT_EQ(::chmod(QFile::encodeName(Log).constData(), 0444), 0);
    if (UnprivilegedCanWrite(Log)) GTEST_SKIP() << "file permissions do not bind in this environment";

    const QString inReadOnlyFolder = Folder.File(QStringLiteral("closed/20240305.LOG"));
    ASSERT_TRUE(QDir(Folder.Path()).mkdir(QStringLiteral("closed")));
    ASSERT_EQ(::chmod(QFile::encodeName(Folder.File(QStringLiteral("closed"))).constData(), 0555), 0);

    EXPECT_NO_THROW(RunUnprivileged([&] {
        TLogFile log(Log);
        log.WriteLine(QStringLiteral("lost"));
        log.WriteLine(QStringLiteral("lost again"));
        TLogFile(inReadOnlyFolder).WriteLine(QStringLiteral("lost too"));
    }));
    EXPECT_EQ(Bytes(), before);
    EXPECT_FALSE(QFile::exists(inReadOnlyFolder));

    // Once writable again, the next line lands.
    ASSERT_EQ(::chmod(QFile::encodeName(Log).constData(), 0644), 0);
    TLogFile(Log).WriteLine(QStringLiteral("back"));
    EXPECT_EQ(Bytes(), before + "2024-03-05 14:07:09 back\r\n");
}

TEST_F(LogFile, ConcurrentWritersKeepEveryLineWhole)
{
    Clock::Reset(); // the real clock, as the threads of the server see it
    constexpr int Threads = 4;
    constexpr int LinesPerThread = 400;
    TLogFile log(Log);
    std::vector<std::thread> writers;
    for (int t = 0; t < Threads; ++t) {
        writers.emplace_back([&log, t] {
            // Long lines with Chinese text make torn or interleaved lines show.
            const QString body = QString(200, QChar(u'A' + t)) + QStringLiteral("门锁");
            for (int i = 0; i < LinesPerThread; ++i) {
                log.WriteLine(QStringLiteral("T%1 #%2 %3").arg(t).arg(i).arg(body));
            }
        });
    }
    for (std::thread& w : writers) w.join();

    const QString text = FromAnsi(Bytes());
    ASSERT_TRUE(text.endsWith(QStringLiteral("\r\n")));
    QStringList lines = text.split(QStringLiteral("\r\n"));
    lines.removeLast();
    ASSERT_EQ(lines.size(), Threads * LinesPerThread);

    const QRegularExpression shape(QStringLiteral(
        "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d T(\\d) #(\\d+) ([A-Z])\\3{199}门锁$"));
    std::set<std::pair<int, int>> seen;
    std::vector<int> lastOfThread(Threads, -1);
    for (const QString& line : lines) {
        const QRegularExpressionMatch m = shape.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.left(60).toStdString();
        const int t = m.captured(1).toInt();
        const int i = m.captured(2).toInt();
        ASSERT_EQ(m.captured(3), QString(QChar(u'A' + t)));
        EXPECT_TRUE(seen.insert({t, i}).second) << "twice: T" << t << " #" << i;
        EXPECT_GT(i, lastOfThread[t]) << "a thread's lines out of order";
        lastOfThread[t] = i;
    }
    EXPECT_EQ(seen.size(), std::size_t(Threads * LinesPerThread));
}

// The server's log stays open between lines, yet a line never goes where
// nobody looks: a file moved away (archived, deleted) is made afresh under
// its name, and from the first day change the process sees, each day has its
// own file.
TEST_F(LogFile, DailyLogFollowsAMovedFileAndTheDayChange)
{
    TLogFile log(Folder.Path(), EncodeDateTime(2024, 3, 5));
    log.WriteLine(QStringLiteral("a"));
    const QString archived = Folder.File(QStringLiteral("archived.LOG"));
    ASSERT_TRUE(QFile::rename(Log, archived));
    log.WriteLine(QStringLiteral("b"));
    EXPECT_EQ(FileBytes(archived), QByteArray("2024-03-05 14:07:09 a\r\n"));
    EXPECT_EQ(Bytes(), QByteArray("2024-03-05 14:07:09 b\r\n"));

    ASSERT_TRUE(QFile::remove(Log));
    log.WriteLine(QStringLiteral("c"));
    EXPECT_EQ(Bytes(), QByteArray("2024-03-05 14:07:09 c\r\n"));

    Clock::SetNow(EncodeDateTime(2024, 3, 6, 0, 0, 1));
    log.WriteLine(QStringLiteral("d"));
    const QString nextDay = DailyLogFileName(Folder.Path(), EncodeDateTime(2024, 3, 6));
    EXPECT_EQ(log.FileName(), nextDay);
    EXPECT_EQ(FileBytes(nextDay), QByteArray("2024-03-06 00:00:01 d\r\n"));
    EXPECT_EQ(Bytes(), QByteArray("2024-03-05 14:07:09 c\r\n"));
}

// A process whose start day is not the clock's day (a test's fixed start
// day) keeps its start day's file until the day changes while it runs.
TEST_F(LogFile, DailyLogStartsInTheStartDaysFile)
{
    TLogFile log(Folder.Path(), EncodeDateTime(2024, 3, 1));
    log.WriteLine(QStringLiteral("a"));
    log.WriteLine(QStringLiteral("b"));
    EXPECT_EQ(log.FileName(), DailyLogFileName(Folder.Path(), EncodeDateTime(2024, 3, 1)));
    EXPECT_EQ(FileBytes(log.FileName()), QByteArray("2024-03-05 14:07:09 a\r\n2024-03-05 14:07:09 b\r\n"));
}

namespace {

// Day files of a folder kept by LogKeepDays: at start, and when the running
// log's day changes. Other files are never touched.
TEST_F(LogFile, DayFilesOlderThanTheDaysKeptAreRemovedAtStartAndAtTheDayChange)
{
    const auto dayFile = [this](int day) { return DailyLogFileName(Folder.Path(), EncodeDateTime(2024, 3, day)); };
    const QStringList others{Folder.File(QStringLiteral("notes.LOG")), Folder.File(QStringLiteral("2024030.LOG")),
                             Folder.File(QStringLiteral("20240301.log"))};
    for (const QString& file : QStringList{dayFile(1), dayFile(3), dayFile(4)} + others) SetFileBytes(file, "x\r\n");

    TLogFile log(Folder.Path(), EncodeDateTime(2024, 3, 5));
    // Kept: the 4th and the 5th.
    const QStringList notes = RemoveOldDayLogs(Folder.Path(), EncodeDateTime(2024, 3, 5, 9, 0, 0, 0), 2);
    EXPECT_EQ(notes, (QStringList{QStringLiteral("已删除超过保留天数(2天)的日志文件:20240301.LOG"),
                                  QStringLiteral("已删除超过保留天数(2天)的日志文件:20240303.LOG")}));
    for (const QString& note : notes) log.WriteLine(note); // as the start does
    EXPECT_FALSE(QFile::exists(dayFile(1)));
    EXPECT_FALSE(QFile::exists(dayFile(3)));
    EXPECT_TRUE(QFile::exists(dayFile(4)));

    log.SetKeepDays(2);
    Clock::SetNow(EncodeDateTime(2024, 3, 6, 0, 0, 1));
    log.WriteLine(QStringLiteral("next day"));
    EXPECT_FALSE(QFile::exists(dayFile(4)));
    EXPECT_TRUE(QFile::exists(dayFile(5)));
    EXPECT_EQ(LogMessages(dayFile(6)), (QStringList{QStringLiteral("next day"),
                                                    QStringLiteral("已删除超过保留天数(2天)的日志文件:20240304.LOG")}));
    for (const QString& file : others) EXPECT_TRUE(QFile::exists(file)) << file.toStdString();

    // 0 keeps every day.
    EXPECT_TRUE(RemoveOldDayLogs(Folder.Path(), EncodeDateTime(2025, 1, 1), 0).isEmpty());
    EXPECT_TRUE(QFile::exists(dayFile(5)));
}

} // namespace
