// A board on another machine, played on this one: OpenSSH's sshd on a free
// loopback port with a host key and a user key made for it, and `ssh -N -L`
// forwarding a local socket to a socket on the "far" side, as the README's recipe.
#ifndef TALVOREN_SSH_TUNNEL_H
#define TALVOREN_SSH_TUNNEL_H

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

// Construction does all the work: start() runs from the member initializer of error_, which is
// declared after dir_, sshd_ and ssh_, so the folder and both processes already exist when start()
// uses them. A caller checks error() before relying on the tunnel.
class SshTunnel
{
public:
    // Forwards `localSocket` (created by ssh) to `farSocket`.
    SshTunnel(const QString &localSocket, const QString &farSocket)
        : error_(start(localSocket, farSocket))
    {
    }
    // The body runs before any member is destroyed, so both processes have ended before dir_
    // removes the keys, config and known_hosts they read.
    ~SshTunnel()
    {
        for (QProcess *process : {&ssh_, &sshd_}) {
            process->kill();
            process->waitForFinished();
        }
    }
    // One tunnel owns its processes and temporary folder, so copying is ruled out.
    SshTunnel(const SshTunnel &) = delete;
    SshTunnel &operator=(const SshTunnel &) = delete;

    // Empty once the tunnel is up; otherwise why not.
    QString error() const { return error_; }
    // The tunnel drops, as when the network or the ssh client goes.
    void drop()
    {
        // Only the client goes; sshd keeps listening, so the far side stays as it was.
        ssh_.kill();
        ssh_.waitForFinished();
    }

private:
    // Empty on success, otherwise why not.
    QString start(const QString &localSocket, const QString &farSocket)
    {
        // Every key, config and known_hosts file lives in this folder, so nothing can go on
        // without it.
        if (!dir_.isValid())
            return (QStringLiteral("no temporary folder"));
        // With paths given, findExecutable searches only those, not PATH, so sshd is looked up in
        // the two sbin folders alone.
        const QString sshd = QStandardPaths::findExecutable(QStringLiteral("sshd"), {"/usr/sbin", "/usr/local/sbin"});
        const QString ssh = QStandardPaths::findExecutable(QStringLiteral("ssh"));
        const QString keygen = QStandardPaths::findExecutable(QStringLiteral("ssh-keygen"));
        if (sshd.isEmpty() || ssh.isEmpty() || keygen.isEmpty())
            return (QStringLiteral("OpenSSH (openssh-server, openssh-client) is not installed"));
        // Two ed25519 pairs with an empty passphrase (-N ""), each written to the named file plus
        // its .pub twin.
        for (const char *key : {"host_key", "user_key"}) {
            if (QProcess::execute(keygen, {"-q", "-t", "ed25519", "-N", "", "-f", file(key)}) != 0)
                return (QStringLiteral("ssh-keygen failed"));
        }
        // The user key's public half becomes the only authorized key.
        if (!QFile::copy(file("user_key.pub"), file("authorized_keys")))
            return (QStringLiteral("no authorized_keys"));
        // Run as root, sshd wants the folder that Debian's service would make at boot.
        if (::geteuid() == 0 && !QFile::exists(QStringLiteral("/run/sshd")))
            ::mkdir("/run/sshd", 0755);

        // Binding port 0 lets the kernel pick a free loopback port; -1 comes back when any step
        // fails.
        const int port = freeLoopbackPort();
        if (port <= 0)
            return (QStringLiteral("no free loopback port"));
        // Loopback only, keys only, and nothing but forwarding of Unix sockets.
        QFile config(file("sshd_config"));
        if (!config.open(QIODevice::WriteOnly))
            return (QStringLiteral("cannot write sshd_config"));
        // StrictModes no makes sshd accept the key files wherever the temporary folder puts them,
        // and "AllowStreamLocalForwarding local" permits only client-side (-L) forwarding of Unix
        // sockets.
        config.write(QStringLiteral("Port %1\nListenAddress 127.0.0.1\nHostKey %2\nAuthorizedKeysFile %3\n"
                                    "PidFile none\nUsePAM no\nStrictModes no\nPermitRootLogin prohibit-password\n"
                                    "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                                    "PubkeyAuthentication yes\nX11Forwarding no\n"
                                    "AllowStreamLocalForwarding local\nPermitTTY no\nUseDNS no\n")
                         .arg(port)
                         .arg(file("host_key"), file("authorized_keys"))
                         .toLocal8Bit());
        config.close();

        sshd_.setProgram(sshd);
        // -D keeps sshd in the foreground as the QProcess's own child; -e sends its log to stderr,
        // which the merged channel makes readable here.
        sshd_.setArguments({"-D", "-e", "-f", file("sshd_config")});
        sshd_.setProcessChannelMode(QProcess::MergedChannels);
        sshd_.start();
        QByteArray said;
        const QDeadlineTimer sshdDeadline(15000);
        // Polls in 100 ms steps for up to 15 s; if sshd exits or time runs out, all it printed
        // becomes the error.
        while (!said.contains("Server listening")) {
            if (sshd_.state() == QProcess::NotRunning || sshdDeadline.hasExpired())
                return (QStringLiteral("sshd did not start: ") + QString::fromLocal8Bit(said + sshd_.readAll()).trimmed());
            sshd_.waitForReadyRead(100);
            said += sshd_.readAll();
        }

        QFile known(file("known_hosts"));
        QFile hostKey(file("host_key.pub"));
        if (!known.open(QIODevice::WriteOnly) || !hostKey.open(QIODevice::ReadOnly))
            return (QStringLiteral("cannot write known_hosts"));
        known.write("[127.0.0.1]:" + QByteArray::number(port) + ' ' + hostKey.readAll());
        known.close();

        // The client logs in under the name of the effective user, the same one that started sshd.
        const passwd *me = ::getpwuid(::geteuid());
        if (!me)
            return (QStringLiteral("this user has no name"));
        ssh_.setProgram(ssh);
        // -F /dev/null ignores any user config and BatchMode forbids prompts; ExitOnForwardFailure
        // makes a failed -L end ssh, which the loop below sees as NotRunning;
        // StreamLocalBindUnlink removes an old socket file before binding.
        ssh_.setArguments({"-N", "-F", "/dev/null", "-p", QString::number(port), "-i", file("user_key"),
                           "-o", "IdentitiesOnly=yes", "-o", "BatchMode=yes",
                           "-o", "UserKnownHostsFile=" + file("known_hosts"), "-o", "StrictHostKeyChecking=yes",
                           "-o", "ExitOnForwardFailure=yes", "-o", "StreamLocalBindUnlink=yes",
                           "-L", localSocket + ':' + farSocket,
                           QString::fromLocal8Bit(me->pw_name) + "@127.0.0.1"});
        ssh_.setProcessChannelMode(QProcess::MergedChannels);
        ssh_.start();
        const QDeadlineTimer sshDeadline(15000);
        // The forward counts as up once ssh has created the local socket; polls every 20 ms for up
        // to 15 s, then reports both processes' output.
        while (!QFile::exists(localSocket)) {
            if (ssh_.state() == QProcess::NotRunning || sshDeadline.hasExpired())
                return (QStringLiteral("ssh did not forward: ") + QString::fromLocal8Bit(ssh_.readAll()).trimmed()
                            + " / sshd: " + QString::fromLocal8Bit(sshd_.readAll()).trimmed());
            QThread::msleep(20);
        }
        return QString();
    }
    // Path of a file inside the temporary folder.
    QString file(const char *name) const { return dir_.filePath(QString::fromLatin1(name)); }
    static int freeLoopbackPort()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // getsockname reads back the port the kernel chose for port 0; the socket is closed either
        // way, so only the number is kept.
        const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
            && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) == 0;
        if (fd >= 0)
            ::close(fd);
        // The port comes back in host byte order, for example 40123, or -1 when socket, bind or
        // getsockname failed.
        return bound ? ntohs(address.sin_port) : -1;
    }

    QTemporaryDir dir_;
    QProcess sshd_;
    QProcess ssh_;
    QString error_;
};

#endif
