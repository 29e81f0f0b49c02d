/*
 * Checks that the requester opens a page only when the stored setting holds an https address, with
 * a callback that collects URLs in place of a browser. One requester serves all the requests, so
 * the test also shows that the setting is read anew each time.
 */
#include "Views/Shell/ReviewPageRequester.h"

#include "Platform/UserDefaults.h"
#include "Support/TestSupport.h"

#include <QUrl>

#include <gtest/gtest.h>

using namespace quill;

TEST(ReviewPageRequester, OpensOnlyAStoredHttpsAddress) {
    test::IsolatedEnvironment env;
    QList<QUrl> opened;
    ReviewPageRequester requester([&opened](const QUrl& url) { opened.append(url); });
    requester.requestReview();  // nothing stored: nothing opens
    for (const char* stored : {"", "http://example.org/review", "file:///tmp/x", "not an address"}) {
        ASSERT_TRUE(env.defaults().set(QString::fromLatin1(kReviewPageUrlKey), QString::fromUtf8(stored)));
        requester.requestReview();
    }
    EXPECT_TRUE(opened.isEmpty());
    ASSERT_TRUE(env.defaults().set(QString::fromLatin1(kReviewPageUrlKey), QStringLiteral("https://example.org/review")));
    requester.requestReview();
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/review"))});
}
