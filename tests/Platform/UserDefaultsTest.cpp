#include "Platform/UserDefaults.h"
#include "Support/TestSupport.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace quill;

TEST(UserDefaults, RoundTripsTypedValuesThroughTheStore) {
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("s.ini"));
    {
        UserDefaults d(path);
        d.set(QStringLiteral("quillmarrow.profiles.v3"), QByteArray("\x00\x01json", 6));
        d.set(QStringLiteral("quillmarrow.aiBakeCacheMaxMB.v1"), 250);
        d.set(QStringLiteral("quillmarrow.flag.v1"), true);
        d.set(QStringLiteral("quillmarrow.ratio.v1"), 0.75);
        d.set(QStringLiteral("quillmarrow.roots.v2"), QStringList{QStringLiteral("/a"), QStringLiteral("/b")});
        d.set(QStringLiteral("quillmarrow.name.v1"), QStringLiteral("Grüße"));
    }
    UserDefaults d(path);  // a fresh reader sees what was stored
    EXPECT_EQ(d.data(QStringLiteral("quillmarrow.profiles.v3")), QByteArray("\x00\x01json", 6));
    EXPECT_EQ(d.integer(QStringLiteral("quillmarrow.aiBakeCacheMaxMB.v1")), 250);
    EXPECT_EQ(d.boolean(QStringLiteral("quillmarrow.flag.v1")), true);
    EXPECT_EQ(d.number(QStringLiteral("quillmarrow.ratio.v1")), 0.75);
    EXPECT_EQ(d.stringList(QStringLiteral("quillmarrow.roots.v2")), (QStringList{QStringLiteral("/a"), QStringLiteral("/b")}));
    EXPECT_EQ(d.string(QStringLiteral("quillmarrow.name.v1")), QStringLiteral("Grüße"));
}

TEST(UserDefaults, WrongTypesAndMissingKeysReadAsAbsent) {
    test::TempDir dir;
    UserDefaults d(dir.file(QStringLiteral("s.ini")));
    d.set(QStringLiteral("text"), QStringLiteral("abc"));
    d.set(QStringLiteral("half"), 2.5);
    d.set(QStringLiteral("bytes"), QByteArray("xyz"));
    EXPECT_FALSE(d.integer(QStringLiteral("text")));
    EXPECT_FALSE(d.number(QStringLiteral("text")));
    EXPECT_FALSE(d.boolean(QStringLiteral("text")));
    EXPECT_FALSE(d.integer(QStringLiteral("half")));
    EXPECT_FALSE(d.data(QStringLiteral("text")));
    EXPECT_FALSE(d.stringList(QStringLiteral("text")));
    EXPECT_FALSE(d.string(QStringLiteral("bytes")));
    EXPECT_FALSE(d.integer(QStringLiteral("missing")));
    EXPECT_FALSE(d.contains(QStringLiteral("missing")));
}

TEST(UserDefaults, SignalsOnlyRealChanges) {
    test::TempDir dir;
    UserDefaults d(dir.file(QStringLiteral("s.ini")));
    QSignalSpy spy(&d, &UserDefaults::changed);
    d.set(QStringLiteral("k"), 1);
    d.set(QStringLiteral("k"), 1);
    d.set(QStringLiteral("k"), 2);
    d.remove(QStringLiteral("k"));
    d.remove(QStringLiteral("k"));
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("k"));
}

TEST(UserDefaults, TestsGetTheirOwnStandardStore) {
    test::IsolatedEnvironment env;
    UserDefaults::standard().set(QStringLiteral("isolated"), 7);
    EXPECT_EQ(env.defaults().integer(QStringLiteral("isolated")), 7);
    EXPECT_TRUE(env.defaults().fileName().startsWith(env.root()));
}
