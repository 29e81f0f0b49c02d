/*
 * Follows photo paths from outside the application into a workspace. They arrive through
 * OpenedFiles, through a drop on a page's root view, or from a second process through
 * InstanceChannel. OpenedFiles and MacWorkspaceRegistry hold static state, so which window gets a
 * file depends on what was opened or made active before the call. The channel tests run the sender
 * in a spawned helper process while the listener stays in this one. The naming tests change
 * process-wide environment variables, so they wait for pool work first and write the old values
 * back afterwards.
 */
#include "App/InstanceChannel.h"
#include "App/MacWorkspaceRegistry.h"
#include "App/OpenedFiles.h"
#include "Views/MainWindow/MacRootView.h"
#include "ShellFixture.h"

#include <QDir>
#include <QFile>
#include <QDropEvent>
#include <QLocalSocket>
#include <QMimeData>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QtEndian>

#include <sys/stat.h>

using namespace quill;
using namespace quill::test;

namespace {

// Creates an empty file, so a test that sees it accepted knows the content was not needed. EXPECT
// is used because ASSERT can only stand in a function that returns void.
QString touch(const TempDir& dir, const QString& name) {
    QFile file(dir.file(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    return file.fileName();
}

// Forwards the paths after "--" to the channel named first: exit 0 when taken.
const Helper forwarder("instance-forward", [](const QStringList& args) {
    // The first argument is the channel name and the rest are paths. value(0) gives an empty
    // string when there are no arguments, where at(0) would assert.
    return InstanceChannel::forward(args.mid(1), args.value(0)) ? 0 : 1;
});

// The process id keeps two test processes running at once from listening on the same name.
QString channelName() { return QStringLiteral("quillmarrow-test-%1").arg(QCoreApplication::applicationPid()); }

// Writes raw bytes to the channel and waits until the server dropped or answered them.
void sendRaw(const QString& name, const QByteArray& bytes) {
    QLocalSocket socket;
    socket.connectToServer(name);
    // A failing ASSERT leaves only this function; the calling test goes on with its next line.
    ASSERT_TRUE(waitUntil([&] { return socket.state() == QLocalSocket::ConnectedState; }));
    socket.write(bytes);
    socket.flush();
    // A close or an answer both show that the server has dealt with the message. Returning earlier
    // would destroy the socket, and a later count of zero signals could merely mean the bytes had
    // not been looked at yet.
    EXPECT_TRUE(waitUntil([&] { return socket.state() == QLocalSocket::UnconnectedState || socket.bytesAvailable() > 0; }));
}

// Puts a four-byte big-endian length before the body. The length is a separate argument so that a
// test can announce one that the body does not have; framed("[1]", 3) gives 00 00 00 03 and then
// the three characters.
QByteArray framed(const QByteArray& body, quint32 length) {
    char header[4];
    qToBigEndian<quint32>(length, header);
    // The header holds zero bytes and has no terminator, so its size must be given explicitly.
    return QByteArray(header, 4) + body;
}

}  // namespace

// Clears the static state of OpenedFiles on both sides of each test, because a file left pending
// would open in the first main window of the next one.
class OpenedFilesTest : public ShellTest {
protected:
    void SetUp() override { OpenedFiles::resetForTesting(); }
    void TearDown() override {
        OpenedFiles::resetForTesting();
        ShellTest::TearDown();
    }
    // As a member it outlives TearDown, so the folder is still there while the shell is taken
    // down.
    TempDir dir;
};

// The filter keeps the order of its input, goes by extension in either letter case, and then by
// the kind of file behind the name.
TEST_F(OpenedFilesTest, OnlyRegularPhotoFilesAreTakenInOrder) {
    const QString pdf = touch(dir, QStringLiteral("x.pdf"));
    const QString jpeg = touch(dir, QStringLiteral("IMG.JPG"));
    const QString png = touch(dir, QStringLiteral("b.png"));
    const QString raw = touch(dir, QStringLiteral("c.NEF"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.jpg")));
    // A pipe with a photo's name passes a check of the extension alone, yet reading it would block
    // until somebody writes to it.
    const QString fifo = dir.file(QStringLiteral("a.jpg"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString link = dir.file(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(jpeg, link));

    EXPECT_EQ(OpenedFiles::acceptedImageFiles({pdf, jpeg, png}), (QStringList{jpeg, png}));
    // Of six entries two survive. The folder, the pipe, the empty string and the missing name fall
    // out, while "link", which has no extension itself, is replaced by its target IMG.JPG.
    EXPECT_EQ(OpenedFiles::acceptedImageFiles({dir.file(QStringLiteral("folder.jpg")), fifo, QString(),
                                               dir.file(QStringLiteral("missing.jpg")), link, raw}),
              (QStringList{jpeg, raw}));
}

TEST_F(OpenedFilesTest, AFileGivenBeforeAnyWindowOpensInTheFirstOneAfterItsStartUp) {
    const QString first = touch(dir, QStringLiteral("first.jpg"));
    const QString latest = touch(dir, QStringLiteral("latest.jpg"));
    OpenedFiles::open({dir.file(QStringLiteral("x.pdf")), first});
    OpenedFiles::open({latest});
    // Only one file waits at a time: the second call replaces first.jpg, and x.pdf never counted.
    EXPECT_EQ(OpenedFiles::pendingFile(), latest);

    MacAppScene* page = openMain();
    EXPECT_TRUE(page->workspace()->didBootstrapLibrary());
    EXPECT_EQ(page->workspace()->selectedImageURL(), latest);
    EXPECT_EQ(page->workspace()->selectedFolderURL(), dir.path());
    // Start-up takes the pending file and clears it, otherwise every later page would open the
    // same photo again.
    EXPECT_FALSE(OpenedFiles::pendingFile());
    // A later start-up (a new tab) finds nothing waiting.
    MacAppScene* tab = manager->openNewMainWindowTab();
    EXPECT_FALSE(tab->workspace()->selectedImageURL());
}

TEST_F(OpenedFilesTest, AFileOpensInTheWindowActiveLastAndBringsItForward) {
    const QString photo = touch(dir, QStringLiteral("IMG.JPG"));
    MacAppScene* a = openMain();
    // With the preferences key, the next main window gets its own frame instead of becoming a tab
    // beside the first page.
    waitActive(manager->openWindow(QStringLiteral("quillmarrow-preferences")));
    MacAppScene* b = openMain();  // a frame of its own
    ASSERT_NE(a->frame(), b->frame());
    // Set directly in the registry, without activating the window. The second frame was opened
    // last, so the photo landing in the first proves that the choice follows the registry and not
    // the newest window.
    MacWorkspaceRegistry::setActiveWorkspace(a->workspace());
    // The text file is filtered out first, so the photo opens although it is second in the list.
    OpenedFiles::open({dir.file(QStringLiteral("notes.txt")), photo});
    EXPECT_EQ(a->workspace()->selectedImageURL(), photo);
    EXPECT_FALSE(b->workspace()->selectedImageURL());
    waitActive(a->window());
    EXPECT_EQ(SceneManager::keyMainWindow(), a);
}

TEST_F(OpenedFilesTest, FilesDroppedOnAWindowReachItsWorkspaceAndOtherDropsAreRefused) {
    const QString album = dir.file(QStringLiteral("Album"));
    ASSERT_TRUE(QDir().mkpath(album));
    const QString photo = touch(dir, QStringLiteral("IMG.JPG"));
    MacAppScene* page = openMain();
    MacWorkspaceModel* workspace = page->workspace();
    // Straight to the page's root view, which takes the window's drops: the
    // application delivers a drop only to the target of a real drag.
    QObject* target = page->rootView();

    // Neither the text nor the web address names a local file, so both the drag entering and the
    // drop itself have to be turned down.
    QMimeData remote;
    remote.setText(QStringLiteral("a picture"));
    remote.setUrls({QUrl(QStringLiteral("https://example.com/a.jpg"))});
    QDragEnterEvent entering(QPoint(4, 4), Qt::CopyAction, &remote, Qt::LeftButton, Qt::NoModifier);
    target->event(&entering);
    EXPECT_FALSE(entering.isAccepted());
    QDropEvent refused(QPointF(4, 4), Qt::CopyAction, &remote, Qt::LeftButton, Qt::NoModifier);
    target->event(&refused);
    EXPECT_FALSE(refused.isAccepted());

    QMimeData files;
    // One usable entry is enough for the drop to be accepted. The folder becomes a library root,
    // the photo is selected, and the web address between them is passed over.
    files.setUrls({QUrl::fromLocalFile(album), QUrl(QStringLiteral("https://example.com/b.jpg")),
                   QUrl::fromLocalFile(photo)});
    QDropEvent dropped(QPointF(4, 4), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    target->event(&dropped);
    EXPECT_TRUE(dropped.isAccepted());
    EXPECT_TRUE(workspace->libraryRoots().empty());  // handed over on a later turn
    // The roots are read as soon as the photo is selected, so the folder has to be in the library
    // by then.
    ASSERT_TRUE(waitUntil([&] { return workspace->selectedImageURL() == photo; }));
    ASSERT_EQ(workspace->libraryRoots().size(), 1u);
    EXPECT_EQ(workspace->libraryRoots()[0].displayName, QStringLiteral("Album"));
    EXPECT_EQ(workspace->transientFolderURL(), dir.path());  // the photo's folder lies outside the library
}

TEST_F(OpenedFilesTest, ASecondLaunchHandsItsPathsOverAndMalformedMessagesAreDropped) {
    const QString name = channelName();
    InstanceChannel channel(name);
    ASSERT_TRUE(channel.listen());
    // The spy has to exist before the first message, since it records only signals sent after its
    // construction.
    QSignalSpy received(&channel, &InstanceChannel::filesReceived);

    // The first three messages have a correct length and fail on content: no JSON, an object
    // instead of an array, and an array holding a number instead of a string.
    sendRaw(name, framed("not json", 8));
    sendRaw(name, framed("{\"a\":1}", 7));
    sendRaw(name, framed("[1]", 3));
    // Announces one byte more than the limit and sends no body, so the server has to give up on
    // the header alone; waiting for the rest would never end.
    sendRaw(name, framed(QByteArray(), InstanceChannel::kMaxMessageBytes + 1));
    processEvents();
    EXPECT_EQ(received.count(), 0);

    const QString photo = touch(dir, QStringLiteral("IMG.JPG"));
    SpawnedHelper second(QStringLiteral("instance-forward"), {name, photo, QStringLiteral("b.png")});
    ASSERT_TRUE(waitUntil([&] { return second.finished(); }));
    EXPECT_EQ(second.exitCode(), 0);  // taken: the second launch exits
    // The helper reports 0 only once its message was taken, so the signal is expected to be there
    // without a further wait.
    ASSERT_EQ(received.count(), 1);
    const QStringList paths = received.first().first().toStringList();
    ASSERT_EQ(paths.size(), 2);
    EXPECT_EQ(paths.first(), photo);
    // "b.png" was passed as a relative path. It has to arrive absolute, because the listening
    // process may run in another working directory, where the same name means another file.
    EXPECT_TRUE(QDir::isAbsolutePath(paths.last()));

    // Nobody listening: the launch goes on by itself.
    SpawnedHelper alone(QStringLiteral("instance-forward"), {name + QStringLiteral("-none"), photo});
    ASSERT_TRUE(waitUntil([&] { return alone.finished(); }));
    EXPECT_EQ(alone.exitCode(), 1);
}

TEST_F(OpenedFilesTest, TheChannelLivesInAFolderOfTheUsersOwnAndTalksOnlyToTheSameUser) {
    const QString open = dir.file(QStringLiteral("open"));
    const QString own = dir.file(QStringLiteral("own"));
    ASSERT_EQ(::mkdir(QFile::encodeName(open).constData(), 0755), 0);
    // mkdir's mode is reduced by the umask: under 077 the 0755 above would become 0700 and the
    // folder would count as private. chmod ignores the umask.
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0755), 0);
    ASSERT_EQ(::mkdir(QFile::encodeName(own).constData(), 0700), 0);
    ASSERT_TRUE(QFile::link(own, dir.file(QStringLiteral("link"))));
    struct Case {
        QString path;
        uid_t uid;
        bool private_;
    };
    // The user id is a parameter so that our own id plus one can play another user; a folder
    // really owned by someone else could not be made here without privileges.
    const Case cases[] = {
        {own, ::getuid(), true},
        {open, ::getuid(), false},                        // others may create names in it
        {dir.file(QStringLiteral("link")), ::getuid(), false},  // a link to a private folder
        {own, ::getuid() + 1, false},                     // another user's folder
        {dir.file(QStringLiteral("missing")), ::getuid(), false},
        {QString(), ::getuid(), false},
    };
    for (const Case& c : cases) EXPECT_EQ(InstanceChannel::isPrivateFolder(c.path, c.uid), c.private_) << c.path.toStdString();

    // The run-time folder when it is private; else a private folder of our own in the
    // temporary folder, and none when that name is taken by a folder open to others.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray tmp = qgetenv("TMPDIR");
    // Changing the environment while another thread reads it is a data race, so the variables are
    // written only after this wait.
    untilNoPoolWorkReadsTheEnvironment();
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(own));
    const std::optional<QString> inRuntime = InstanceChannel::serverName();
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(open));
    qputenv("TMPDIR", QFile::encodeName(dir.path()));
    const std::optional<QString> inTemporary = InstanceChannel::serverName();
    // The call before has just created this folder, named after the user id. Opening it to
    // everybody makes the next call meet its own name in a state it must not use.
    const QString made = dir.file(QStringLiteral("quillmarrow-%1").arg(::getuid()));
    ASSERT_EQ(::chmod(QFile::encodeName(made).constData(), 0777), 0);
    const std::optional<QString> refused = InstanceChannel::serverName();
    qputenv("XDG_RUNTIME_DIR", runtime);
    if (tmp.isNull()) qunsetenv("TMPDIR"); else qputenv("TMPDIR", tmp);
    // The checks stand after the variables are written back, because a failing ASSERT returns at
    // once and would leave later tests with these folders.
    ASSERT_TRUE(inRuntime);
    // The slash keeps a neighbour whose name merely begins with "own" from matching.
    EXPECT_TRUE(inRuntime->startsWith(own + QLatin1Char('/')));
    ASSERT_TRUE(inTemporary);
    EXPECT_TRUE(inTemporary->startsWith(made + QLatin1Char('/')));
    EXPECT_FALSE(refused);

    // A listener that expects another user drops us unread; a sender that expects
    // another user sends nothing to us.
    const QString name = own + QStringLiteral("/channel");
    // The third argument is the user id expected of the sender. The helper runs under our own id,
    // so it never matches.
    InstanceChannel strict(name, nullptr, ::getuid() + 1);
    ASSERT_TRUE(strict.listen());
    QSignalSpy dropped(&strict, &InstanceChannel::filesReceived);
    const QString photo = touch(dir, QStringLiteral("IMG.JPG"));
    SpawnedHelper refusedSend(QStringLiteral("instance-forward"), {name, photo});
    ASSERT_TRUE(waitUntil([&] { return refusedSend.finished(); }));
    EXPECT_EQ(refusedSend.exitCode(), 1);
    EXPECT_EQ(dropped.count(), 0);

    const QString trusting = own + QStringLiteral("/trusting");
    InstanceChannel channel(trusting);
    ASSERT_TRUE(channel.listen());
    QSignalSpy received(&channel, &InstanceChannel::filesReceived);
    EXPECT_FALSE(InstanceChannel::forward({photo}, trusting, 1000, ::getuid() + 1));
    processEvents();
    EXPECT_EQ(received.count(), 0);
    // The same channel takes the message once the ids match, so the zero above came from the
    // sender's check and not from a listener that does not work.
    SpawnedHelper taken(QStringLiteral("instance-forward"), {trusting, photo});
    ASSERT_TRUE(waitUntil([&] { return taken.finished(); }));
    EXPECT_EQ(taken.exitCode(), 0);
    EXPECT_EQ(received.count(), 1);
}

namespace {

// Sets environment variables for one test and puts back what was there.
class ScopedVariables {
public:
    // Stores the name pointers, not copies, so the names must outlive the object, as string
    // literals do. An unset variable is kept as nullopt, apart from one that is set but empty.
    ScopedVariables(std::initializer_list<const char*> names) {
        untilNoPoolWorkReadsTheEnvironment();
        for (const char* name : names)
            previous_.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
    }
    ~ScopedVariables() {
        untilNoPoolWorkReadsTheEnvironment();
        for (const auto& [name, value] : previous_) {
            if (value) qputenv(name, *value);
            else qunsetenv(name);
        }
    }
    // An empty value unsets the variable, which lets the case tables write {} for a display that
    // is absent. Nothing is saved here: only names given to a living ScopedVariables are put back.
    static void set(const char* name, const QString& value) {
        if (value.isEmpty()) qunsetenv(name);
        else qputenv(name, value.toUtf8());
    }

private:
    std::vector<std::pair<const char*, std::optional<QByteArray>>> previous_;
};

// mkdir fails on an existing path, so each folder can be asked for only once.
QString privateFolder(const QString& path) {
    EXPECT_EQ(::mkdir(QFile::encodeName(path).constData(), 0700), 0) << path.toStdString();
    return path;
}

}  // namespace

// Every display gets a channel name of its own (":1.0" is not ":10", an X display
// is not the Wayland display of the same name), the same one at every launch, and
// a name that fits a socket path however long the display or the folder.
TEST(InstanceChannelName, EveryDisplayHasANameOfItsOwnThatFitsASocket) {
    ScopedVariables saved{"XDG_RUNTIME_DIR", "DISPLAY", "WAYLAND_DISPLAY", "TMPDIR"};
    TempDir dir;
    const QString runtime = privateFolder(dir.file(QStringLiteral("run")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    struct Case {
        // Where expected is empty, only the length, the characters and the uniqueness of the name
        // are checked.
        QString wayland, x11, expected;  // expected: the name's end when it is spelled out
    };
    // A colon is spelled "_3a", its hexadecimal code, and a missing screen becomes ".0", so ":10"
    // ends in "_3a10.0". The prefixes "x-" and "wl-" keep the two kinds of display apart, and
    // Wayland wins when both are set. The two 200-character names differ only in their last
    // character, which a plain cut would lose.
    const Case cases[] = {
        {{}, {}, QStringLiteral("quillmarrow-none")},
        {{}, QStringLiteral(":1.0"), QStringLiteral("quillmarrow-x-_3a1.0")},
        {{}, QStringLiteral(":10"), QStringLiteral("quillmarrow-x-_3a10.0")},
        {{}, QStringLiteral(":1.1"), {}},
        {{}, QStringLiteral(":1_0"), {}},
        {{}, QStringLiteral("localhost:10.0"), {}},
        {{}, QStringLiteral("wayland-0"), QStringLiteral("quillmarrow-x-wayland-0")},
        {QStringLiteral("wayland-0"), QStringLiteral(":0"), QStringLiteral("quillmarrow-wl-wayland-0")},
        {QStringLiteral("wayland-1"), {}, {}},
        {QStringLiteral("/run/user/1000/wayland-0"), {}, {}},
        {{}, QString(200, u'a'), {}},
        {{}, QString(199, u'a') + u'b', {}},
        {{}, QStringLiteral(":0 é"), {}},
    };
    // No slash is allowed, so a Wayland display given as a whole path cannot add folders to the
    // name.
    static const QRegularExpression safe(QStringLiteral("^quillmarrow-[A-Za-z0-9._-]+$"));
    QSet<QString> names;
    for (const Case& c : cases) {
        SCOPED_TRACE((c.wayland + u'|' + c.x11).toStdString());
        ScopedVariables::set("WAYLAND_DISPLAY", c.wayland);
        ScopedVariables::set("DISPLAY", c.x11);
        const std::optional<QString> name = InstanceChannel::serverName();
        ASSERT_TRUE(name);
        EXPECT_EQ(InstanceChannel::serverName(), name);
        EXPECT_TRUE(name->startsWith(runtime + u'/')) << name->toStdString();
        // A Linux socket address holds 108 bytes including the closing zero. The encoded size is
        // measured because one QString character may take several bytes.
        EXPECT_LE(QFile::encodeName(*name).size(), 107);
        const QString leaf = name->mid(runtime.size() + 1);
        EXPECT_TRUE(safe.match(leaf).hasMatch()) << leaf.toStdString();
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(leaf, c.expected);
        }
        names.insert(*name);
    }
    // The set drops duplicates, so two displays sharing a name would leave fewer than the 13
    // cases.
    EXPECT_EQ(names.size(), qsizetype(std::size(cases)));

    // Spellings of one screen share its channel, so a second launch finds the first:
    // a missing screen number is screen 0, and numbers are numbers.
    const QStringList sameScreens[] = {
        {QStringLiteral(":1"), QStringLiteral(":1.0"), QStringLiteral(":01"), QStringLiteral(":1.00")},
        {QStringLiteral("localhost:10"), QStringLiteral("localhost:10.0")},
        {QStringLiteral("unix/host:2"), QStringLiteral("unix/host:2.0")},
    };
    // WAYLAND_DISPLAY is still unset from the last case above, so DISPLAY alone decides these
    // names.
    for (const QStringList& spellings : sameScreens) {
        SCOPED_TRACE(spellings.join(u' ').toStdString());
        ScopedVariables::set("DISPLAY", spellings.front());
        const std::optional<QString> first = InstanceChannel::serverName();
        ASSERT_TRUE(first);
        for (const QString& spelling : spellings) {
            ScopedVariables::set("DISPLAY", spelling);
            EXPECT_EQ(InstanceChannel::serverName(), first) << spelling.toStdString();
        }
    }

    // A deep run-time folder still gets a name that fits; one too deep for any
    // name leaves the channel to the temporary folder.
    ScopedVariables::set("WAYLAND_DISPLAY", {});
    // Makes the spelled-out name 56 long: 14 for "quillmarrow-x-", 36 for the host and 6 for
    // "_3a1.0".
    const QString host(36, u'h');
    ScopedVariables::set("DISPLAY", host + QStringLiteral(":1.0"));
    QString deep = dir.file(QStringLiteral("d"));
    // Too deep for the spelled-out name (56 characters), not for the digest (38).
    ASSERT_LT(deep.size(), 66);
    // Pads the path to exactly 66; the assertion above keeps the padding length positive. With the
    // slash, the spelled-out name would need 66 + 1 + 56 = 123 bytes, but the digest only 66 + 1 +
    // 38 = 105.
    deep += QString(66 - deep.size(), u'x');
    privateFolder(deep);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(deep));
    const std::optional<QString> hashed = InstanceChannel::serverName();
    ASSERT_TRUE(hashed);
    EXPECT_TRUE(hashed->startsWith(deep + QStringLiteral("/quillmarrow-h-")));
    EXPECT_LE(QFile::encodeName(*hashed).size(), 107);
    ScopedVariables::set("DISPLAY", host + QStringLiteral(":10"));
    // Shortening must not merge displays: screen 0 of display 1 and display 10 still differ as
    // digests.
    EXPECT_NE(InstanceChannel::serverName(), hashed);
    ScopedVariables::set("DISPLAY", QStringLiteral(":1"));
    QString deeper = dir.file(QStringLiteral("e"));
    // At 100 characters plus the slash, 6 of the 107 bytes remain, too few even for the
    // "quillmarrow-" prefix.
    deeper += QString(100 - deeper.size(), u'x');
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(privateFolder(deeper)));
    qputenv("TMPDIR", QFile::encodeName(dir.path()));
    const std::optional<QString> inTemporary = InstanceChannel::serverName();
    ASSERT_TRUE(inTemporary);
    EXPECT_TRUE(inTemporary->startsWith(dir.file(QStringLiteral("quillmarrow-%1/").arg(::getuid()))));
}
