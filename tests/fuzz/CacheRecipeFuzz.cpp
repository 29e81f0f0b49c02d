// AI result cache recipes: any bytes decode or fail cleanly, and a recipe that
// decodes is written back to a file that decodes to the same recipe.
#include "FuzzSupport.h"

#include "Inpainting/AIBakeDiskCache.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quill;
    fuzz::prepare();
    const auto recipe = AIBakeDiskCache::decodeRecipe(fuzz::bytes(data, size));
    if (!recipe) {
        (void)recipe.error().message();
        return 0;
    }
    (void)AIBakeDiskCache::recipeSignature(*recipe);
    (void)AIBakeDiskCache::cacheKey(QStringLiteral("/photos/IMG_0042.jpg"), *recipe);
    const auto encoded = AIBakeDiskCache::encodeRecipe(*recipe);
    fuzz::require(encoded.has_value(), "a decoded recipe encodes");
    const auto again = AIBakeDiskCache::decodeRecipe(*encoded);
    fuzz::require(again && *again == *recipe, "the same recipe comes back");
    return 0;
}
