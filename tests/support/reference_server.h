// What the served-board suites share: a runtime folder of their own, the boards
// folder in it, and the reference board server run as a user would run it.
#ifndef TALVOREN_REFERENCE_SERVER_H
#define TALVOREN_REFERENCE_SERVER_H

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

#include <csignal>

// Points XDG_RUNTIME_DIR at a fresh temporary folder for as long as it lives, so
// a test never meets the user's boards or another test's.
class RuntimeFolder
{
public:
    RuntimeFolder()
        : previous_(qgetenv("XDG_RUNTIME_DIR"))
        , hadPrevious_(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
    {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir_.path()));
    }
    ~RuntimeFolder()
    {
        if (hadPrevious_)
            qputenv("XDG_RUNTIME_DIR", previous_);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }
    RuntimeFolder(const RuntimeFolder &) = delete;
    RuntimeFolder &operator=(const RuntimeFolder &) = delete;

    bool isValid() const { return dir_.isValid(); }
    QString path() const { return dir_.path(); }
    QString boards() const { return dir_.path() + QLatin1String("/talvoren-boards"); }

private:
    QTemporaryDir dir_;
    QByteArray previous_;
    bool hadPrevious_;
};

// examples/board_server.py serving its loopback design under one name.
class ReferenceServer
{
public:
    explicit ReferenceServer(const QString &name)
        : ReferenceServer(QStringLiteral(TALVOREN_PYTHON), {QStringLiteral(TALVOREN_BOARD_SERVER), name})
    {
    }
    // Another board server that says "Serving board" once it listens, as the
    // examples do. MergedChannels puts what it says on stderr into output() too.
    ReferenceServer(const QString &program, const QStringList &arguments,
                    QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel)
    {
        process_.setProgram(program);
        process_.setArguments(arguments);
        process_.setProcessChannelMode(channels);
        process_.start();
    }
    ~ReferenceServer() { stop(); }
    ReferenceServer(const ReferenceServer &) = delete;
    ReferenceServer &operator=(const ReferenceServer &) = delete;

    // True once the server says it is listening.
    bool waitServing()
    {
        while (!output_.contains("Serving board")) {
            if (process_.state() == QProcess::NotRunning || !process_.waitForReadyRead(30000))
                return false;
            output_ += process_.readAllStandardOutput();
        }
        return true;
    }
    // Everything it printed so far; after stop(), its last words too.
    QByteArray output()
    {
        output_ += process_.readAllStandardOutput();
        return output_;
    }
    // As Ctrl+C or a logout stops it: it removes its socket.
    void stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(30000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    qint64 processId() const { return process_.processId(); }
    // As a crash stops it: its socket stays behind.
    void kill()
    {
        process_.kill();
        process_.waitForFinished();
    }
    // As Ctrl+C in its shell stops it; its exit code, or -1 if it did not end.
    int interrupt()
    {
        if (process_.state() == QProcess::NotRunning)
            return -1;
        ::kill(pid_t(process_.processId()), SIGINT);
        if (!process_.waitForFinished(30000))
            return -1;
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }

private:
    QProcess process_;
    QByteArray output_;
};

inline std::unique_ptr<ReferenceServer> startBoardServer(const QString &program, const QStringList &arguments,
                                                         QProcess::ProcessChannelMode channels
                                                         = QProcess::ForwardedErrorChannel)
{
    auto server = std::make_unique<ReferenceServer>(program, arguments, channels);
    if (!server->waitServing())
        server.reset();
    return server;
}

inline std::unique_ptr<ReferenceServer> startReferenceServer(const QString &name)
{
    return startBoardServer(QStringLiteral(TALVOREN_PYTHON), {QStringLiteral(TALVOREN_BOARD_SERVER), name});
}

#endif
