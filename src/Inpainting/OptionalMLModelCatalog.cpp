/*
 * Turns a fixed table of models and the current settings into catalogue entries. entries() reads
 * the settings once, checks the download base, and joins each row with its address and digest.
 * entry() and listedEntries() pick from that result, so a settings change shows up on the next
 * call and not in entries already handed out. The state queries on an entry look up the model
 * folders at call time.
 */
#include "Inpainting/OptionalMLModelCatalog.h"

#include <QRegularExpression>

#include "Platform/L10n.h"
#include "Platform/SettingsOverride.h"
#include "Restoration/ModelLocations.h"

#include <QUrl>

#include <algorithm>

#ifndef QUILL_OPTIONAL_MODELS_BASE_URL
#define QUILL_OPTIONAL_MODELS_BASE_URL ""
#endif
#ifndef QUILL_OPTIONAL_MODELS_SHA256
#define QUILL_OPTIONAL_MODELS_SHA256 ""
#endif

namespace quill::OptionalMLModelCatalog {
namespace {

struct Row {
    const char* id;
    qint64 bytes;
    const char* archive;
    QStringList resources;
};

// Built once, on first use. Row order is the order entries() returns.
const std::vector<Row>& rows() {
    static const std::vector<Row> table{
        {"gfpgan12", 325'000'000, "FaceRestoration_v12.mlpackage.zip", {QStringLiteral("FaceRestoration_v12")}},
        {"gfpgan13", 304'000'000, "FaceRestoration_v13.mlpackage.zip", {QStringLiteral("FaceRestoration_v13")}},
        {"realesrganX4", 70'000'000, "SuperResolution_x4.mlpackage.zip", {QStringLiteral("SuperResolution_x4")}},
        {"colorize", 210'000'000, "DDColor.mlpackage.zip", {QStringLiteral("DDColor")}},
        {"denoise", 130'000'000, "Denoise.mlpackage.zip", {QStringLiteral("Denoise")}},
        {"deblur", 510'000'000, "Deblur.mlpackage.zip", {QStringLiteral("Deblur_GoPro"), QStringLiteral("Deblur_REDS")}},
    };
    return table;
}

// title() and detail() ask this first, so an unknown id never becomes part of a localisation key.
bool isKnownId(const QString& id) {
    return std::ranges::any_of(rows(), [&](const Row& r) { return id == QLatin1String(r.id); });
}

SettingsOverride<Settings> gSettings;

}  // namespace

bool isSecureDownloadBase(const QString& base) {
    const QUrl url(base, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() && !url.hasQuery() &&
           !url.hasFragment();
}

Settings defaultSettings() {
    Settings s;
    s.downloadBase = QString::fromUtf8(QUILL_OPTIONAL_MODELS_BASE_URL);
    const QString digests = QString::fromUtf8(QUILL_OPTIONAL_MODELS_SHA256);
    for (const QString& pair : digests.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        // Requiring eq > 0 skips pairs with no "=" and pairs with an empty id. " denoise = AB12 "
        // becomes the id "denoise" with the digest "ab12".
        if (eq > 0) s.archiveSHA256.emplace_back(pair.left(eq).trimmed(), pair.mid(eq + 1).trimmed().toLower());
    }
    return s;
}

void setSettings(const Settings& settings) {
    gSettings.set(settings);
}

Settings settings() {
    return gSettings.value(defaultSettings);
}

std::vector<Entry> entries() {
    const Settings s = settings();
    QString base = s.downloadBase;
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    const bool secure = isSecureDownloadBase(base);
    std::vector<Entry> out;
    for (const Row& r : rows()) {
        Entry e;
        e.id = QString::fromLatin1(r.id);
        e.approximateByteCount = r.bytes;
        if (secure) e.archiveURL = base + QStringLiteral("/downloads/") + QString::fromLatin1(r.archive);
        e.resourceNames = r.resources;
        // With duplicate ids the last digest wins. Lowering the case here also covers digests
        // given to setSettings(), since isDownloadable() accepts lower-case digits only.
        for (const auto& [id, digest] : s.archiveSHA256)
            if (id == e.id) e.archiveSHA256 = digest.toLower();
        out.push_back(std::move(e));
    }
    return out;
}

std::optional<Entry> entry(const QString& id) {
    for (Entry& e : entries())
        if (e.id == id) return std::move(e);
    return std::nullopt;
}

std::vector<Entry> listedEntries() {
    auto all = entries();
    std::erase_if(all, [](const Entry& e) { return e.id == QLatin1String("deblur"); });
    return all;
}

QString Entry::title() const {
    if (!isKnownId(id)) return id;
    return L10n::text(QStringLiteral("optionalML.") + id + QStringLiteral("Title"));
}

QString Entry::detail() const {
    if (!isKnownId(id)) return {};
    return L10n::text(QStringLiteral("optionalML.") + id + QStringLiteral("Detail"));
}

bool Entry::isInstalled() const {
    // all_of is true for an empty list, so an entry without resources would otherwise count as
    // installed.
    if (resourceNames.isEmpty()) return false;
    return std::ranges::all_of(resourceNames, [](const QString& name) { return installedModelURL(name).has_value(); });
}

bool Entry::isBundled() const {
    if (resourceNames.isEmpty()) return false;
    return std::ranges::all_of(resourceNames, [](const QString& name) { return bundledModelURL(name).has_value(); });
}

bool Entry::isDownloadable() const {
    static const QRegularExpression digest(QStringLiteral("^[0-9a-f]{64}$"));
    return !archiveURL.isEmpty() && digest.match(archiveSHA256).hasMatch();
}

}  // namespace quill::OptionalMLModelCatalog
