/*
 * Wraps the decoders libheif prefers for HEVC and AV1 so that a decode is judged from the pushed
 * bytes before the wrapped decoder starts on it. Installation looks up the preferred plugin for a
 * coding, keeps it in a static slot, then registers a table of hooks that forward to it. Each
 * decoder instance pairs the wrapped decoder's handle with a copy of its data: push fills both,
 * decode checks the copy first. The size limit reaches that check through a thread-local pointer
 * set by a scope object on the calling thread.
 */
#include "Platform/ImageIO/HeifDecoderGuard.h"

#include "Platform/ImageIO/Av1Pictures.h"
#include "Platform/ImageIO/HeifItemSizes.h"
#include "Platform/ImageIO/HevcPictures.h"

#include <libheif/heif.h>
#include <libheif/heif_plugin.h>

#include <QByteArray>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

namespace quill::imageio {

namespace {

thread_local const HeifDecodeAllowance* tHeifAllowance = nullptr;

// Configurations that add nothing: the data pushed carry their own units (an hvcC
// stating 4-byte lengths and no arrays; an av1C with no units).
constexpr std::array<char, 23> kGuardBareHvcC = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0};
constexpr std::array<char, 4> kGuardBareAv1C = {char(0x81), 0, 0, 0};

// The decoder libheif would pick for a coding, and the guard registered over it.
struct GuardedCoding {
    const heif_decoder_plugin* inner = nullptr;
    heif_decoder_plugin plugin{};
};

// The hooks are plain C callbacks, several without a context argument, so they find their state
// through the format parameter: one static slot per coding, which also keeps the registered plugin
// struct alive.
template <heif_compression_format F>
GuardedCoding& guardedCoding() {
    static GuardedCoding g;
    return g;
}

struct GuardedDecoder {
    void* inner = nullptr;
    QByteArray pushed;
};

// heif_error carries the bare pointer, so the message must outlive the call; guardRefusal returns
// string literals.
heif_error guardRefused(const char* why) { return {heif_error_Decoder_plugin_error, heif_suberror_Unspecified, why}; }

// Why the pushed data may not be decoded, or none.
const char* guardRefusal(heif_compression_format format, QByteArrayView data) {
    const CodedPictures coded =
        format == heif_compression_HEVC
            ? hevcPictures(QByteArrayView(kGuardBareHvcC.data(), qsizetype(kGuardBareHvcC.size())), {data})
            : av1Pictures(QByteArrayView(kGuardBareAv1C.data(), qsizetype(kGuardBareAv1C.size())), {data});
    if (coded.width == 0 || coded.height == 0) return "the coded data state no picture size";
    // With both sides capped at 2^20 the product is at most 2^40 and cannot overflow 64 bits.
    const std::uint64_t w = std::min<std::uint64_t>(coded.width, 1u << 20), h = std::min<std::uint64_t>(coded.height, 1u << 20);
    // The lower bound of 1 keeps the division below from dividing by zero.
    const std::uint64_t pictures = std::clamp<std::uint64_t>(coded.pictures, 1, 1u << 20);
    const std::uint64_t allowed = std::uint64_t(kHeifFreePixels) + std::uint64_t(kHeifPixelsPerCodedByte) * std::uint64_t(data.size());
    // Rounding down loses nothing here: were 10 pixels allowed for 3 pictures, the quotient 3
    // admits an area of 3 (9 in total) and refuses 4 (12).
    if (w * h > allowed / pictures) return "the coded picture holds far more pixels than its data can describe";
    if (const HeifDecodeAllowance* a = tHeifAllowance; a && !heifCodedPictureFits(w, h, a->width(), a->height()))
        return "the coded picture is larger than the image it belongs to";
    return nullptr;
}

template <heif_compression_format F>
struct GuardHooks {
    static const GuardedCoding& g() { return guardedCoding<F>(); }
    static const char* name() { return g().inner->get_plugin_name(); }
    static int supports(heif_compression_format format) {
        // Outranks the wrapped decoder whatever its priority: 100 gives 1000, while 1000 gives
        // 1001. Zero declines other codings.
        return format == F ? std::max(1000, g().inner->does_support_format(format) + 1) : 0;
    }
    static heif_error make(void** out) {
        auto* d = new GuardedDecoder;
        const heif_error e = g().inner->new_decoder(&d->inner);
        if (e.code != heif_error_Ok) {
            delete d;
            return e;
        }
        *out = d;
        return e;
    }
    static void free(void* decoder) {
        auto* d = static_cast<GuardedDecoder*>(decoder);
        if (!d) return;
        if (d->inner) g().inner->free_decoder(d->inner);
        delete d;
    }
    static heif_error push(void* decoder, const void* data, size_t size) {
        auto* d = static_cast<GuardedDecoder*>(decoder);
        // Copied before forwarding, so the check covers all the wrapped decoder has been given.
        d->pushed.append(static_cast<const char*>(data), qsizetype(size));
        return g().inner->push_data(d->inner, data, size);
    }
    static heif_error decode(void* decoder, heif_image** out) {
        auto* d = static_cast<GuardedDecoder*>(decoder);
        if (const char* why = guardRefusal(F, d->pushed)) return guardRefused(why);
        // Later data are then judged by their own bytes; a refusal above leaves the copy in place.
        d->pushed = QByteArray();
        return g().inner->decode_image(d->inner, out);
    }
    static void strict(void* decoder, int flag) {
        auto* d = static_cast<GuardedDecoder*>(decoder);
        // The version test must come first, since a version 1 plugin's struct may end before this
        // member.
        if (g().inner->plugin_api_version >= 2 && g().inner->set_strict_decoding) g().inner->set_strict_decoding(d->inner, flag);
    }
};

template <heif_compression_format F>
void wrapHeifDecoder() {
    GuardedCoding& g = guardedCoding<F>();
    const heif_decoder_descriptor* best[1] = {nullptr};
    // This lookup has to precede the registration below, or the guard would find itself and
    // forward to itself.
    if (heif_get_decoder_descriptors(F, best, 1) < 1 || !best[0]) return;
    // A descriptor is the registered decoder itself (libheif hands out its plugins
    // under this name); its name function is the check.
    g.inner = reinterpret_cast<const heif_decoder_plugin*>(best[0]);
    const char* named = heif_decoder_descriptor_get_name(best[0]);
    if (!g.inner->get_plugin_name || !named || std::strcmp(g.inner->get_plugin_name(), named) != 0) {
        g.inner = nullptr;
        return;
    }
    heif_decoder_plugin& p = g.plugin;
    p.plugin_api_version = 2;
    p.get_plugin_name = &GuardHooks<F>::name;
    p.init_plugin = nullptr;
    p.deinit_plugin = nullptr;
    p.does_support_format = &GuardHooks<F>::supports;
    p.new_decoder = &GuardHooks<F>::make;
    p.free_decoder = &GuardHooks<F>::free;
    p.push_data = &GuardHooks<F>::push;
    p.decode_image = &GuardHooks<F>::decode;
    p.set_strict_decoding = &GuardHooks<F>::strict;
    heif_register_decoder_plugin(&p);
}

}  // namespace

// Allowances nest: the newest replaces the outer one rather than combining with it, so they must
// end in reverse order, on the thread that made them.
HeifDecodeAllowance::HeifDecodeAllowance(std::uint64_t width, std::uint64_t height)
    : previous_(tHeifAllowance), width_(width), height_(height) {
    tHeifAllowance = this;
}

HeifDecodeAllowance::~HeifDecodeAllowance() { tHeifAllowance = previous_; }

void installHeifDecoderGuard() {
    static std::once_flag once;
    std::call_once(once, [] {
        wrapHeifDecoder<heif_compression_HEVC>();
        wrapHeifDecoder<heif_compression_AV1>();
    });
}

}  // namespace quill::imageio
