/*
 * Checks over a real but private D-Bus session bus that revealing files asks the file manager
 * first and falls back to opening their folder. The test plays both sides with two connections:
 * one offers a fake file manager that records calls, the other is given to the code under test
 * along with an opener that records URLs. Calls and replies arrive through the event loop, so each
 * result has to be waited for.
 */
#include "Views/MainWindow/RevealInFileManager.h"

#include "Support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace quill;

namespace {

// A session bus of the test's own (dbus-daemon), ended with the test.
class PrivateBus {
public:
    // On any failure the address stays empty, which isRunning() reports and the test turns into a
    // skip. Without forking, the daemon stays the child of process_ and can be ended through it.
    // It prints its address as one line, so a complete line is awaited before reading.
    PrivateBus() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) return;
        process_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                                QStringLiteral("--print-address=1")});
        if (!process_.waitForStarted() || !test::waitUntil([&] { return process_.canReadLine(); })) return;
        address_ = QString::fromUtf8(process_.readLine()).trimmed();
    }
    ~PrivateBus() {
        // Qt keeps named connections in a global table, so they are closed here, before the daemon
        // goes away beneath them.
        for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
        process_.kill();
        process_.waitForFinished();
    }
    bool isRunning() const { return !address_.isEmpty(); }
    QDBusConnection connect(const QString& name) {
        names_ << name;
        return QDBusConnection::connectToBus(address_, name);
    }

private:
    QProcess process_;
    QString address_;
    QStringList names_;
};

// The file manager's side of the freedesktop interface: records every ShowItems call.
class FakeFileManager : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    // Returning false leaves the message unhandled, and Qt answers it with an error. A recorded
    // call gets an empty reply, which tells the caller that it succeeded.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != QLatin1String("org.freedesktop.FileManager1") ||
            message.member() != QLatin1String("ShowItems"))
            return false;
        calls.append(message.arguments());
        connection.send(message.createReply());
        return true;
    }
    QList<QVariantList> calls;
};

}  // namespace

// A file manager on the bus is asked to show the items themselves; with none there,
// the error reply makes the folder open instead.
TEST(RevealInFileManager, AsksTheFileManagerToShowTheItemsAndOpensTheFolderWhenNoneAnswers) {
    PrivateBus bus;
    if (!bus.isRunning()) GTEST_SKIP() << "no dbus-daemon to run a private session bus";
    test::TempDir dir;
    // The space, semicolon and apostrophe in these names must survive the way into a URI and back.
    const QString folder = dir.file(QStringLiteral("a b;c"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString photo = folder + QStringLiteral("/a b;c'.jpg");
    const QString other = folder + QStringLiteral("/other.jpg");
    ASSERT_TRUE(test::writeFile(photo, "x"));

    QDBusConnection manager = bus.connect(QStringLiteral("fileManager"));
    FakeFileManager fake;
    // The object is registered before the service name, so a caller that finds the name also finds
    // the object behind it.
    ASSERT_TRUE(manager.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &fake));
    ASSERT_TRUE(manager.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    QList<QUrl> opened;
    setFileManagerOpenerForTesting([&](const QUrl& url) { opened << url; }, bus.connect(QStringLiteral("client")));
    revealInFileManager({photo, other});
    ASSERT_TRUE(test::waitUntil([&] { return !fake.calls.isEmpty(); }));
    const QVariantList arguments = fake.calls.front();
    ASSERT_EQ(arguments.size(), 2);
    const QStringList uris = arguments[0].toStringList();
    ASSERT_EQ(uris.size(), 2);
    EXPECT_EQ(QUrl(uris[0]).toLocalFile(), photo);
    EXPECT_EQ(QUrl(uris[1]).toLocalFile(), other);
    EXPECT_EQ(arguments[1].toString(), QString());
    // Gives the reply time to arrive, so that a folder wrongly opened after a success would be
    // seen.
    test::processEvents();
    EXPECT_TRUE(opened.isEmpty());

    // With no owner for the name, the bus itself answers the next call with an error. The object
    // stays registered, yet the count of calls must remain at 1.
    ASSERT_TRUE(manager.unregisterService(QStringLiteral("org.freedesktop.FileManager1")));
    revealInFileManager({photo});
    ASSERT_TRUE(test::waitUntil([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened.front().toLocalFile(), folder);
    EXPECT_EQ(fake.calls.size(), 1);
    // The fake and the list captured by the opener are locals, so both registrations must end
    // before they go out of scope.
    manager.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    setFileManagerOpenerForTesting({});
}
