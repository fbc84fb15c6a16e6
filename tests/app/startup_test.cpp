// End to end: the real tallywise program starts on the offscreen platform with empty config and
// data folders, writes its settings, shows its window and ends cleanly when the window closes, or
// when a signal asks it to end.
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

namespace {

const QString kProgram = QStringLiteral(TW_BIN_DIR "/tallywise");

struct RunResult {
    int exitCode = -1;
    bool finished = false;
    QString out;
    QString err;
};

RunResult RunProgram(const QStringList &args, const QProcessEnvironment &env, int timeoutMs = 60000)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(kProgram, args);
    RunResult r;
    if (!p.waitForStarted(10000))
        return r;
    r.finished = p.waitForFinished(timeoutMs);
    if (!r.finished) {
        p.kill();
        p.waitForFinished(5000);
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Starts the program with `args` and waits until `ready` holds while it runs, reading its error
// output into `err`; a program that does not get there is stopped.
bool StartUntil(QProcess &p, const QProcessEnvironment &env, const QStringList &args, QString &err,
                const std::function<bool()> &ready, int timeoutMs = 30000)
{
    p.setProcessEnvironment(env);
    p.start(kProgram, args);
    if (!p.waitForStarted(10000))
        return false;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        err += QString::fromUtf8(p.readAllStandardError());
        if (ready())
            return true;
        if (p.state() != QProcess::Running)
            return false;
        p.waitForReadyRead(50); // also what moves the output into reach
    }
    p.kill();
    p.waitForFinished(5000);
    return false;
}

// Sends `signal` and waits for the program to end; one that keeps running is killed (false).
bool SignalAndWait(QProcess &p, int signal, QString &err)
{
    if (::kill(static_cast<pid_t>(p.processId()), signal) != 0)
        return false;
    const bool ended = p.waitForFinished(10000);
    if (!ended) {
        p.kill();
        p.waitForFinished(5000);
    }
    err += QString::fromUtf8(p.readAllStandardError());
    return ended;
}

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(config.isValid());
        ASSERT_TRUE(data.isValid());
        ASSERT_TRUE(state.isValid());
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
        // An open counting left by another run of the program (its recovery file) would be offered
        // first and keep the window from closing by itself.
        env.insert(QStringLiteral("XDG_STATE_HOME"), state.path());
        env.insert(QStringLiteral("TALLYWISE_AUTOCLOSE_MS"), QStringLiteral("500"));
        env.remove(QStringLiteral("TALLYWISE_TRACE"));
        env.remove(QStringLiteral("TALLYWISE_HARVEST"));
    }
    QTemporaryDir config;
    QTemporaryDir data;
    QTemporaryDir state;
    QProcessEnvironment env;

    // Where the program keeps an open counting, in this test's state folder.
    QString RecoveryFile() const { return state.filePath(QStringLiteral("Tallywise/OpenCounting.recovery")); }
};

} // namespace

TEST_F(StartupTest, FirstRunWritesEveryValueAndEndsCleanly)
{
    const RunResult r = RunProgram({}, env);
    ASSERT_TRUE(r.finished) << "the program did not end after its window closed";
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("Link leak"))) << r.err.toStdString();

    QFile conf(config.filePath(QStringLiteral("Tallywise/V1.conf")));
    ASSERT_TRUE(conf.open(QIODevice::ReadOnly)) << "settings file missing";
    const QString text = QString::fromUtf8(conf.readAll());
    for (const char *name : {"Datasets", "Company", "LogoFile", "Database", "Language", "Password", "InitialDrawer",
                             "MustEmployee", "MustDrawer", "Device"})
        EXPECT_TRUE(text.contains(QRegularExpression(QStringLiteral("(^|\\n)%1=").arg(QString::fromLatin1(name)))))
            << name << " missing in\n"
            << text.toStdString();
}

TEST_F(StartupTest, SecondRunKeepsStoredValues)
{
    ASSERT_EQ(RunProgram({}, env).exitCode, 0);
    QFile conf(config.filePath(QStringLiteral("Tallywise/V1.conf")));
    ASSERT_TRUE(conf.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(conf.readAll());
    conf.close();
    text.replace(QRegularExpression(QStringLiteral("(^|\\n)Company=[^\\n]*")),
                 QStringLiteral("\\1Company=string:Bakery Smit"));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly | QIODevice::Truncate));
    conf.write(text.toUtf8());
    conf.close();

    ASSERT_EQ(RunProgram({}, env).exitCode, 0);
    ASSERT_TRUE(conf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(conf.readAll()).contains(QStringLiteral("Company=string:Bakery Smit")));
}

TEST_F(StartupTest, HelpAndVersionNeedNoDisplay)
{
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    const RunResult help = RunProgram({QStringLiteral("--help")}, env);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith(QStringLiteral("Usage: tallywise"))) << help.out.toStdString();
    EXPECT_TRUE(help.out.contains(QStringLiteral("--version")));
    const RunResult version = RunProgram({QStringLiteral("--version")}, env);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, QStringLiteral("tallywise " TALLYWISE_VERSION "\n"));
    EXPECT_FALSE(QFile::exists(config.filePath(QStringLiteral("Tallywise/V1.conf"))))
        << "--help must not start the program";
}

TEST_F(StartupTest, UnknownOptionIsAUsageError)
{
    const RunResult r = RunProgram({QStringLiteral("--no-such-option")}, env);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("unknown option '--no-such-option'"))) << r.err.toStdString();
}

// The embedded database engine takes SIGTERM and SIGINT over when it opens the database and only
// shuts its connections down: the program has to end anyway. The demo's counting is opened (the
// employees read from the database first), then the signal comes.
TEST_F(StartupTest, EndingSignalsEndTheProgramAndKeepTheOpenCounting)
{
    struct Case {
        int signal;
        const char *name;
    };
    const Case cases[] = {{SIGTERM, "TERM"}, {SIGINT, "INT"}, {SIGHUP, "HUP"}};
    const QString recovery = RecoveryFile();
    env.remove(QStringLiteral("TALLYWISE_AUTOCLOSE_MS"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(recovery);
        QProcess p;
        QString err;
        ASSERT_TRUE(StartUntil(p, env, {QStringLiteral("--demo")}, err, [&] { return QFile::exists(recovery); }))
            << "the demo's counting was not opened\n"
            << err.toStdString();
        ASSERT_TRUE(SignalAndWait(p, c.signal, err)) << "the program kept running after SIG" << c.name;
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 128 + c.signal);
        EXPECT_TRUE(err.contains(QStringLiteral("tallywise: ended by SIG%1").arg(QLatin1String(c.name))))
            << err.toStdString();
        EXPECT_TRUE(QFile::exists(recovery)) << "the open counting must be offered again at the next start";
    }
}

// A signal while the program asks whether to reopen a counting left open must not count as "no",
// which would remove the counting.
TEST_F(StartupTest, EndingSignalDuringTheReopenQuestionKeepsTheCounting)
{
    const QString recovery = RecoveryFile();
    env.remove(QStringLiteral("TALLYWISE_AUTOCLOSE_MS"));
    {
        QProcess demo;
        QString err;
        const bool opened =
            StartUntil(demo, env, {QStringLiteral("--demo")}, err, [&] { return QFile::exists(recovery); });
        demo.kill(); // a counting left open, as after a crash
        demo.waitForFinished(5000);
        ASSERT_TRUE(opened) << "the demo's counting was not opened\n" << err.toStdString();
    }
    const QByteArray left = ReadAll(recovery);
    ASSERT_FALSE(left.isEmpty());

    env.insert(QStringLiteral("TALLYWISE_TRACE"), QStringLiteral("1"));
    QProcess p;
    QString err;
    ASSERT_TRUE(StartUntil(p, env, QStringList(), err, [&] {
        return err.contains(QStringLiteral("start-up: counting screen"));
    })) << err.toStdString();
    QThread::msleep(500); // the question is on the screen by now
    ASSERT_TRUE(SignalAndWait(p, SIGTERM, err)) << "the program kept running after SIGTERM";
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 128 + SIGTERM);
    EXPECT_EQ(ReadAll(recovery), left) << "the counting left open was changed or removed";
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
