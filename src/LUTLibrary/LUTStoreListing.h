#pragma once
#include "LUTLibrary/LUTStore.h"
#include "Model/LUTLibraryListing.h"

// The store's LUTs as the edit model lists them (identifier and display name, in
// the library's order), for building profile steps. Reads the store on each call,
// so it must be used on the main thread and must not outlive the store.
namespace quill {

class LUTStoreListing final : public LUTLibraryListing {
public:
    explicit LUTStoreListing(const LUTStore& store) : store_(store) {}

    std::vector<LUTLibraryEntry> items() const override {
        std::vector<LUTLibraryEntry> entries;
        entries.reserve(store_.items().size());
        for (const LUTAsset& asset : store_.items()) entries.push_back({asset.id, asset.displayName});
        return entries;
    }

private:
    const LUTStore& store_;
};

}  // namespace quill
