#include "Platform/UrlSchemeHandler.h"

#include "Support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace quill;

// A handler counts when a list names it for the scheme's type and its desktop file
// exists; a removed association or a missing desktop file does not count.
TEST(UrlSchemeHandler, FollowsTheMimeApplicationListsAndTheDesktopFiles) {
    struct Case {
        const char* name;
        const char* configList;  // the user's mimeapps.list
        const char* cache;       // the applications folder's mimeinfo.cache
        bool desktopFile;        // maps.desktop exists
        bool expected;
    };
    const Case cases[] = {
        {"default application", "[Default Applications]\nx-scheme-handler/geo=maps.desktop\n", "", true, true},
        {"added association", "[Added Associations]\nx-scheme-handler/geo=other.desktop;maps.desktop;\n", "", true,
         true},
        {"from the cache", "", "[MIME Cache]\nx-scheme-handler/geo=maps.desktop;\n", true, true},
        {"no desktop file", "[Default Applications]\nx-scheme-handler/geo=maps.desktop\n", "", false, false},
        {"removed", "[Removed Associations]\nx-scheme-handler/geo=maps.desktop\n",
         "[MIME Cache]\nx-scheme-handler/geo=maps.desktop;\n", true, false},
        {"another scheme", "[Default Applications]\nx-scheme-handler/mailto=maps.desktop\n", "", true, false},
        {"nothing", "", "", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir config, applications;
        ASSERT_TRUE(test::writeFile(config.file(QStringLiteral("mimeapps.list")), c.configList));
        ASSERT_TRUE(test::writeFile(applications.file(QStringLiteral("mimeinfo.cache")), c.cache));
        if (c.desktopFile) {
            ASSERT_TRUE(test::writeFile(applications.file(QStringLiteral("maps.desktop")), "[Desktop Entry]\n"));
        }
        EXPECT_EQ(hasUrlSchemeHandler(QStringLiteral("geo"), {config.path()}, {applications.path()}), c.expected);
    }
    EXPECT_FALSE(hasUrlSchemeHandler(QString(), {}, {}));
}
