#include "Library/MacThumbnailCache.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace quill;

namespace {

Bitmap image(int width, int height) { return *Bitmap::allocate(width, height); }

}  // namespace

TEST(MacThumbnailCache, CostIsFourBytesAPixel) {
    EXPECT_EQ(MacThumbnailCache::cost(image(320, 240)), 307'200);
    EXPECT_EQ(MacThumbnailCache::cost(Bitmap{}), 0);
    EXPECT_EQ(MacThumbnailCache().totalCostLimit(), 67'108'864);
}

TEST(MacThumbnailCache, EntriesLiveWhileHeldAndNotifyOnlyForAnotherImage) {
    MacThumbnailCache cache;
    auto entry = cache.entry("/a.jpg");
    EXPECT_EQ(cache.entry("/a.jpg"), entry);
    EXPECT_EQ(entry->revision(), 0u);
    EXPECT_FALSE(entry->hasImage());

    QSignalSpy changed(entry.get(), &MacThumbnailEntry::imageChanged);
    const Bitmap first = image(4, 3);
    cache.setImage(first, "/a.jpg");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(entry->revision(), 1u);
    EXPECT_TRUE(cache.image("/a.jpg").sharesPixelsWith(first));

    cache.setImage(first, "/a.jpg");  // the same object: the revision moves, nobody is told
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(entry->revision(), 2u);
    cache.setImage(image(4, 3), "/a.jpg");  // equal pixels, another object
    EXPECT_EQ(changed.count(), 2);

    // Cleared and released by everyone: the next request makes a fresh entry.
    cache.removeImage("/a.jpg");
    EXPECT_EQ(changed.count(), 3);
    cache.removeImage("/a.jpg");  // clearing an empty entry moves the revision but notifies nobody
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(entry->revision(), 5u);
    entry.reset();
    EXPECT_EQ(cache.entry("/a.jpg")->revision(), 0u);
}

TEST(MacThumbnailCache, OverBudgetLetsGoOfOldestButNeverClearsAHeldImage) {
    const std::int64_t one = MacThumbnailCache::cost(image(320, 240));
    MacThumbnailCache cache(3 * one);
    auto held = cache.entry("/0.jpg");  // a cell shows the first photo
    for (int i = 0; i < 5; ++i) cache.setImage(image(320, 240), QStringLiteral("/%1.jpg").arg(i));

    EXPECT_EQ(cache.imageCount(), 3);
    EXPECT_LE(cache.totalCost(), cache.totalCostLimit());
    EXPECT_TRUE(held->hasImage());                         // evicted from the store, still shown
    EXPECT_TRUE(cache.image("/0.jpg").width() == 320);     // and still found through its live entry
    EXPECT_TRUE(cache.image("/1.jpg").isNull());           // nobody held it: gone
    EXPECT_EQ(cache.image("/4.jpg").width(), 320);
}

TEST(MacThumbnailCache, RemovingPruningAndClearing) {
    MacThumbnailCache cache;
    auto a = cache.entry("/a.jpg");
    auto b = cache.entry("/b.jpg");
    const Bitmap picture = image(8, 8);
    cache.setImage(picture, "/a.jpg");
    cache.setImage(image(8, 8), "/b.jpg");
    cache.setImage(image(8, 8), "/c.jpg");  // nobody holds c but the store

    // A rename carries the image: removeImage returns it, setImage stores it anew.
    const Bitmap moved = cache.removeImage("/a.jpg");
    EXPECT_TRUE(moved.sharesPixelsWith(picture));
    EXPECT_FALSE(a->hasImage());
    cache.setImage(moved, "/renamed.jpg");
    EXPECT_TRUE(cache.image("/renamed.jpg").sharesPixelsWith(picture));

    // setImage(null) is removeImage; on a path without a live entry it only leaves the store.
    cache.setImage(Bitmap{}, "/nobody.jpg");
    EXPECT_TRUE(cache.removeImage("/nobody.jpg").isNull());

    cache.prune({QStringLiteral("/b.jpg")});
    EXPECT_TRUE(b->hasImage());
    EXPECT_EQ(cache.entryCount(), 1);
    EXPECT_EQ(cache.imageCount(), 1);
    EXPECT_TRUE(cache.image("/renamed.jpg").isNull());

    const auto revision = b->revision();
    cache.removeAll();
    EXPECT_FALSE(b->hasImage());
    EXPECT_EQ(b->revision(), revision + 1);
    EXPECT_EQ(cache.imageCount(), 0);
    EXPECT_EQ(cache.totalCost(), 0);
    EXPECT_EQ(cache.entry("/b.jpg"), b);  // the key stays

    cache.prune({});
    EXPECT_EQ(cache.entryCount(), 0);
}
