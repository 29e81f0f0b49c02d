/*
 * Checks delivery through the shared notification center. A post from a worker waits until the
 * main thread runs its events, while a post from the main thread reaches its observers before it
 * returns. Observers register under a name and are tied to a QObject, whose destruction ends the
 * observation; the center itself is shared between the tests.
 */
#include "Platform/NotificationCenter.h"
#include "Support/TestSupport.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <thread>

using namespace quill;

TEST(NotificationCenter, PostsFromAWorkerArriveOnTheMainThreadInOrder) {
    QObject context;
    std::vector<int> seen;
    bool allOnMain = true;
    NotificationCenter::shared().observe(QString::fromLatin1(Notifications::kDidReceiveMemoryPressure), &context,
                                         [&](const QVariantMap& info) {
                                             // Starts true and is only and-ed, so one delivery on
                                             // a wrong thread leaves it false.
                                             allOnMain &= QThread::currentThread() == QCoreApplication::instance()->thread();
                                             seen.push_back(info.value(QStringLiteral("n")).toInt());
                                         });
    std::thread worker([] {
        for (int i = 0; i < 5; ++i)
            NotificationCenter::shared().post(QString::fromLatin1(Notifications::kDidReceiveMemoryPressure),
                                              {{QStringLiteral("n"), i}});
    });
    // join() blocks the main thread without running events, so all five posts are still pending
    // afterwards.
    worker.join();
    EXPECT_TRUE(seen.empty());  // nothing is delivered on the worker
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 5; }));
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(allOnMain);
}

TEST(NotificationCenter, ObserversSeeOnlyTheirNameAndStopWithTheirContext) {
    int count = 0;
    {
        QObject context;
        NotificationCenter::shared().observe(QString::fromLatin1(Notifications::kOpenPreferences), &context,
                                             [&](const QVariantMap&) { ++count; });
        // The other name leaves count at 0; only the next post raises it to 1.
        NotificationCenter::shared().post(QString::fromLatin1(Notifications::kOptionalMLModelsDidChange));
        NotificationCenter::shared().post(QString::fromLatin1(Notifications::kOpenPreferences));
        EXPECT_EQ(count, 1);  // posting on the main thread delivers at once
    }
    NotificationCenter::shared().post(QString::fromLatin1(Notifications::kOpenPreferences));
    EXPECT_EQ(count, 1);
}
