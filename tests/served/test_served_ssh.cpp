// A board on another machine through OpenSSH's forwarding of Unix sockets, end
// to end: the reference board server in a "far" boards folder, `ssh -N -L` to
// an sshd on loopback, and the real library listing and using the local end.

#include "board_listing.h"
#include "reference_server.h"
#include "ssh_tunnel.h"

#include <qorutil.h>

#include <QByteArrayList>
#include <QtTest>

#include <array>
#include <memory>

#include <sys/stat.h>

namespace {

const QByteArrayList kBuiltIn = {"Loopback 1", "Loopback 2", "Stream 1 (streaming)"};
const QString kBoard = QStringLiteral("Lab Board");

QorHandle openBoard(int32_t &err)
{
    std::array<char, QOR_NAME_SIZE> name{};
    const QByteArray bytes = kBoard.toLatin1();
    std::copy(bytes.begin(), bytes.end(), name.begin());
    QorHandle handle = nullptr;
    err = -1;
    return QorOpenData(&handle, name.data(), &err, nullptr) ? handle : nullptr;
}

// What the terminal does for a byte it cannot yet know to be lost: open, read
// the status, close. QOR_OK, or the code of the step that failed.
int32_t statusRound(int &status)
{
    int32_t err = -1;
    const QorHandle handle = openBoard(err);
    if (!handle)
        return err;
    uint8_t value = 0;
    if (!QorGetReg(handle, QOR_REG_STATUS, &value, &err, nullptr)) {
        QorCloseData(handle, nullptr);
        return err;
    }
    status = value;
    return QorCloseData(handle, &err) ? QOR_OK : err;
}

} // namespace

class TestServedSsh : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { QorTerm(); }
    void boardThroughAnSshTunnel();
};

void TestServedSsh::boardThroughAnSshTunnel()
{
    // The far machine's runtime folder, then ours: the second one is in force.
    RuntimeFolder far;
    QVERIFY(far.isValid());
    auto server = startReferenceServer(kBoard);
    QVERIFY(server);
    const QByteArray farRuntime = qgetenv("XDG_RUNTIME_DIR");
    RuntimeFolder near;
    QVERIFY(near.isValid());
    const QByteArray nearRuntime = qgetenv("XDG_RUNTIME_DIR");
    QCOMPARE(::mkdir(QFile::encodeName(near.boards()).constData(), 0700), 0);

    const QString local = near.boards() + '/' + kBoard + ".board";
    SshTunnel tunnel(local, far.boards() + '/' + kBoard + ".board");
    if (!tunnel.error().isEmpty())
        QSKIP(qPrintable("no sshd on loopback here, so no tunnel to test: " + tunnel.error()));

    QVERIFY(QorInit(nullptr));
    QCOMPARE(listing(), kBuiltIn + QByteArrayList{kBoard.toLatin1()});
    int32_t err = -1;
    QorHandle handle = openBoard(err);
    QVERIFY2(handle, qPrintable(QStringLiteral("error %1").arg(err)));
    uint8_t value = 0;
    QVERIFY(QorGetReg(handle, QOR_REG_STATUS, &value, &err, nullptr));
    QCOMPARE(value, uint8_t(QOR_STATUS_UPLOAD_EMPTY));
    const QByteArray bytes("\x00\x41\x7f\x80\xff", 5);
    for (const char byte : bytes)
        QVERIFY(QorPutReg(handle, QOR_REG_DATA, uint8_t(byte), &err, nullptr));
    QByteArray back;
    while (back.size() < 64 && QorGetReg(handle, QOR_REG_DATA, &value, &err, nullptr))
        back.append(char(value));
    QCOMPARE(back, bytes);
    QCOMPARE(err, QOR_ERR_FIFO_EMPTY);
    QVERIFY(QorCloseData(handle, &err));

    // The far board stops: ssh still takes the connection, but no board greets.
    server->stop();
    int status = -1;
    QTRY_COMPARE(statusRound(status), QOR_ERR_LINK_BROKEN);
    QCOMPARE(listing(), kBuiltIn + QByteArrayList{kBoard.toLatin1()});

    // Back on the far side: the same tunnel reaches it.
    qputenv("XDG_RUNTIME_DIR", farRuntime);
    server = startReferenceServer(kBoard);
    qputenv("XDG_RUNTIME_DIR", nearRuntime);
    QVERIFY(server);
    QCOMPARE(statusRound(status), QOR_OK);
    QCOMPARE(status, QOR_STATUS_UPLOAD_EMPTY);

    // The tunnel drops: the board fails to open and stays listed while ssh's
    // socket is left behind.
    tunnel.drop();
    const int32_t dropped = statusRound(status);
    QVERIFY2(dropped == QOR_ERR_NO_DEVICE || dropped == QOR_ERR_LINK_BROKEN, qPrintable(QString::number(dropped)));
    QCOMPARE(listing().contains(kBoard.toLatin1()), QFile::exists(local));
}

QTEST_GUILESS_MAIN(TestServedSsh)
#include "test_served_ssh.moc"
