#pragma once
#include <QCollatorSortKey>
#include <QString>

#include <algorithm>
#include <numeric>
#include <vector>

// The Finder's order of names, for library roots, folder listings and the folder
// tree: the current locale's collation (English's under the C locale),
// case-insensitive, runs of digits compared by value (Scan 2 before Scan 10).
//
// And the gallery search's containment: both texts decomposed (NFD), combining
// marks dropped and case-folded, so "beach" finds "Beach 1.jpg" and "béach.jpg"
// however the accent is encoded.
//
// Threads: any. A QCollator must not be shared across threads, so each thread
// makes its own on first use.
namespace quill {

int localizedStandardCompare(const QString& a, const QString& b);
// The key of `name` under that order; keys compare as the names do.
QCollatorSortKey localizedStandardSortKey(const QString& name);

// Sorts `items` by `nameOf(item)` in that order, stably (items whose names
// compare equal keep their order), making one sort key per item.
template <typename T, typename NameOf>
void sortByLocalizedName(std::vector<T>& items, NameOf nameOf) {
    std::vector<QCollatorSortKey> keys;
    keys.reserve(items.size());
    for (const T& item : items) keys.push_back(localizedStandardSortKey(nameOf(item)));
    std::vector<std::size_t> order(items.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return keys[a].compare(keys[b]) < 0; });
    std::vector<T> sorted;
    sorted.reserve(items.size());
    for (std::size_t i : order) sorted.push_back(std::move(items[i]));
    items = std::move(sorted);
}

// `text` as the search compares it.
QString foldedForSearch(const QString& text);

}  // namespace quill
