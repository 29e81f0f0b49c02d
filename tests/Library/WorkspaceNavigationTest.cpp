/*
 * Drives the workspace model through keyboard moves in the gallery, stepping to the next or
 * previous photo, and switching between gallery and single view. Each test builds a model from a
 * fixture and hands it a made-up listing of paths that are never created here. It then checks the
 * highlight, the current photo and what reached the fake editor. The highlight and the current
 * photo are separate state: gallery moves change the first and leave the second alone. Opening is
 * asynchronous, so results are awaited before they are checked.
 */
#include "Library/MacWorkspaceModel.h"

#include "Library/LibraryTestSupport.h"

#include <gtest/gtest.h>

using namespace quill;

namespace {

QString photo(int i) { return QStringLiteral("/photos/p%1.jpg").arg(i); }

// The display name carries the index too, because the gallery search tests rely on names such as
// p1 and p11 matching the same text.
std::vector<ImageFileItem> listing(int count) {
    std::vector<ImageFileItem> items;
    for (int i = 0; i < count; ++i) items.push_back({photo(i), photo(i), QStringLiteral("p%1.jpg").arg(i), {}, {}});
    return items;
}

// Runs a task to its end from ordinary test code. The inner coroutine writes into result by
// reference, so both it and running must outlive the wait. On a timeout the expectation fails and
// a default T comes back, which is false for the bool tasks used below.
template <typename T>
T finished(QCoro::Task<T> task) {
    std::optional<T> result;
    auto run = [](QCoro::Task<T> t, std::optional<T>& out) -> QCoro::Task<> { out = co_await t; };
    auto running = run(std::move(task), result);
    EXPECT_TRUE(test::waitUntil([&] { return result.has_value(); }));
    return result.value_or(T{});
}

QSet<QString> highlight(std::initializer_list<int> indices) {
    QSet<QString> set;
    for (int i : indices) set.insert(photo(i));
    return set;
}

}  // namespace

TEST(WorkspaceNavigation, ArrowKeysMoveTheHighlightFromTheAnchor) {
    struct Case {
        const char* name;
        int count, columns;
        std::optional<int> current;
        QSet<QString> highlighted;
        std::vector<std::pair<int, int>> moves;
        QSet<QString> expected;
    };
    // A vertical step is one column count: from 4 in 3 columns, down gives 4 + 3 = 7, and a second
    // step would give 10, which is clamped to the last index 9. Every move in a listing that has
    // photos leaves a single highlighted photo, even when two were highlighted before.
    const Case cases[] = {
        {"down from 4 of 10 in 3 columns", 10, 3, {}, highlight({4}), {{0, 1}}, highlight({7})},
        {"down twice is clamped at the end", 10, 3, {}, highlight({4}), {{0, 1}, {0, 1}}, highlight({9})},
        {"left from the first stays", 10, 3, {}, highlight({0}), {{-1, 0}}, highlight({0})},
        {"nothing highlighted, no current", 10, 3, {}, {}, {{0, -1}}, highlight({0})},
        {"nothing highlighted: the current photo anchors", 10, 3, 5, {}, {{1, 0}}, highlight({6})},
        {"two highlighted: the later one anchors", 10, 1, {}, highlight({2, 6}), {{0, 1}}, highlight({7})},
        {"two highlighted, anchor at the end, outward", 10, 3, {}, highlight({3, 9}), {{1, 0}}, highlight({9})},
        {"zero columns count as one", 10, 0, {}, highlight({4}), {{0, 1}}, highlight({5})},
        {"empty listing", 0, 3, {}, highlight({4}), {{0, 1}}, highlight({4})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case keeps the highlight and current photo of one case out of the
        // next.
        test::WorkspaceFixture f;
        const auto m = f.make();
        m->setImageFiles(listing(c.count));
        m->setGalleryColumnCount(c.columns);
        if (c.current) m->setSelectedImageURL(photo(*c.current));
        m->setSelectedImageURLs(c.highlighted);
        for (const auto& [dx, dy] : c.moves) m->moveGallerySelection(dx, dy);
        EXPECT_EQ(m->selectedImageURLs(), c.expected);
        // The current photo must be the one set before the moves, or still none: arrow keys move
        // the highlight only.
        EXPECT_EQ(m->selectedImageURL(), c.current ? std::optional(photo(*c.current)) : std::nullopt);
        EXPECT_EQ(m->openGeneration(), 0);  // nothing opened
    }
}

TEST(WorkspaceNavigation, AnchorAndOrderFollowTheShownList) {
    test::WorkspaceFixture f;
    const auto m = f.make();
    EXPECT_EQ(m->selectionAnchorItem(), std::nullopt);
    // With no anchor the index is -1, even though the list passed in has entries.
    EXPECT_EQ(m->selectionAnchorIndex(listing(3)), -1);
    m->setImageFiles(listing(12));
    m->setSelectedImageURLs(highlight({11, 2, 1}));
    m->setIsGalleryMode(true);
    // Listing order, not text order: sorted as text, p11 would come before p2.
    EXPECT_EQ(m->orderedSelectedImageURLs(), (std::vector<QString>{photo(1), photo(2), photo(11)}));
    EXPECT_EQ(m->selectionAnchorItem(), photo(11));
    // The search hides p2 and p11 ("p1" matches p1, p10, p11): p2 is left out of the gallery's order.
    m->setGallerySearchText(QStringLiteral("p1"));
    // p10 is shown as well but is not highlighted, so it stays out of the result.
    EXPECT_EQ(m->orderedSelectedImageURLs(), (std::vector<QString>{photo(1), photo(11)}));
    m->setGallerySearchText(QStringLiteral("p2"));
    EXPECT_EQ(m->orderedSelectedImageURLs(), std::vector<QString>{photo(2)});
    EXPECT_EQ(m->selectionAnchorItem(), photo(2));
    // The index counts in the list passed in: p2 is at 2 in the full listing, though the search
    // leaves it alone in the gallery.
    EXPECT_EQ(m->selectionAnchorIndex(listing(12)), 2);
    m->setIsGalleryMode(false);  // the single view orders the whole listing
    EXPECT_EQ(m->orderedSelectedImageURLs().size(), 3u);
}

TEST(WorkspaceNavigation, NextAndPreviousWalkTheListingWithoutWrapping) {
    test::WorkspaceFixture f;
    const auto m = f.make();
    // Nothing is listed yet, so there is no photo to step to and the result is false.
    EXPECT_FALSE(finished(m->selectAdjacentImage(1)));
    m->setImageFiles(listing(3));
    EXPECT_TRUE(finished(m->selectAdjacentImage(-1)));  // no current: previous → last
    EXPECT_EQ(m->selectedImageURL(), photo(2));
    EXPECT_FALSE(finished(m->selectAdjacentImage(1)));
    EXPECT_TRUE(finished(m->selectAdjacentImage(-1)));
    EXPECT_TRUE(finished(m->selectAdjacentImage(-1)));
    EXPECT_EQ(m->selectedImageURL(), photo(0));
    // Taken at the first photo, so the refused step below can be shown to open nothing as well as
    // to leave the selection alone.
    const int generation = m->openGeneration();
    EXPECT_FALSE(finished(m->selectAdjacentImage(-1)));
    EXPECT_EQ(m->openGeneration(), generation);
    EXPECT_EQ(m->selectedImageURL(), photo(0));
    m->setSelectedImageURL(std::nullopt);
    EXPECT_TRUE(finished(m->selectAdjacentImage(1)));  // no current: next → first
    EXPECT_EQ(m->selectedImageURL(), photo(0));
    EXPECT_EQ(f.editorOf(*m).source, photo(0));
}

TEST(WorkspaceNavigation, LeavingTheGalleryShowsAPhoto) {
    test::WorkspaceFixture f;
    const auto m = f.make();
    test::FakeEditorSession& editor = f.editorOf(*m);
    // One round trip through the gallery. Waiting for the open task lets callers read the editor's
    // source and call count once they have settled.
    const auto leave = [&] {
        m->showGallery();
        EXPECT_TRUE(m->isGalleryMode());
        m->showSingleImage();
        EXPECT_FALSE(m->isGalleryMode());
        EXPECT_TRUE(test::waitUntil([&] { return m->openImageTask().isFinished(); }));
    };
    leave();  // empty folder: nothing opened
    EXPECT_TRUE(editor.calls.empty());

    m->setImageFiles(listing(3));
    leave();  // no current, nothing remembered: the first photo
    EXPECT_EQ(editor.source, photo(0));

    m->setSelectedImageURL(photo(2));  // current but the editor shows another
    leave();
    EXPECT_EQ(editor.source, photo(2));
    const std::size_t calls = editor.calls.size();
    leave();  // already shown: not opened again
    EXPECT_EQ(editor.calls.size(), calls);

    m->setSelectedImageURL(std::nullopt);  // the remembered photo is p2
    // Puts another source in the fake by hand, so the check below passes only if leaving the
    // gallery really opens p2 again.
    editor.source = photo(0);
    leave();
    EXPECT_EQ(editor.source, photo(2));
}
