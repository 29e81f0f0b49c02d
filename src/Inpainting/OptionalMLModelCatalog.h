#pragma once
#include <QString>
#include <QStringList>

#include <QtGlobal>
#include <optional>
#include <vector>

// The restoration models that can be downloaded on demand and then live in the
// downloaded-models folder (ModelLocations: "<Application Support>/Quillmarrow/Models").
//
// Six entries, in this order (sizes are decimal byte counts of the archive):
//   gfpgan12      325,000,000  FaceRestoration_v12.mlpackage.zip  FaceRestoration_v12
//   gfpgan13      304,000,000  FaceRestoration_v13.mlpackage.zip  FaceRestoration_v13
//   realesrganX4   70,000,000  SuperResolution_x4.mlpackage.zip   SuperResolution_x4
//   colorize      210,000,000  DDColor.mlpackage.zip              DDColor
//   denoise       130,000,000  Denoise.mlpackage.zip              Denoise
//   deblur        510,000,000  Deblur.mlpackage.zip               Deblur_GoPro, then Deblur_REDS
// archiveURL = <download base> + "/downloads/" + archive file name.
//
// The download base and the archives' SHA-256 digests are settings: their defaults
// come from the build (QUILL_OPTIONAL_MODELS_BASE_URL, QUILL_OPTIONAL_MODELS_SHA256 as
// "id=hex;id=hex"), and setSettings() replaces them. A base that is not an https
// address gives every entry an empty archiveURL, which the installer refuses.
// Thread-safe: settings are read and replaced under a lock.
namespace quill::OptionalMLModelCatalog {

struct Entry {
    QString id;
    qint64 approximateByteCount = 0;
    QString archiveURL;
    QStringList resourceNames;  // installation order
    QString archiveSHA256;      // 64 lower-case hexadecimal digits, or empty when unknown

    bool operator==(const Entry&) const = default;

    // The localised title ("optionalML.<id>Title"); the id for an unknown entry.
    QString title() const;
    // The localised description ("optionalML.<id>Detail"); empty for an unknown entry.
    QString detail() const;
    // True when every resource is installed in the downloaded-models folder.
    bool isInstalled() const;
    // True when every resource ships in the application's own resources (a model
    // the setup put there); this does not make the entry installed.
    bool isBundled() const;
    // True when the build can download it: an https archive address and a digest
    // to check it against (the installer refuses anything else).
    bool isDownloadable() const;
};

struct Settings {
    QString downloadBase;                 // e.g. "https://models.example.org" (no trailing "/downloads")
    std::vector<std::pair<QString, QString>> archiveSHA256;  // id -> digest
};

Settings defaultSettings();
void setSettings(const Settings& settings);
Settings settings();

// The six entries, in catalogue order, with the current settings applied.
std::vector<Entry> entries();
// The entry with `id`, if any.
std::optional<Entry> entry(const QString& id);
// The five entries the preferences list shows (all but deblur).
std::vector<Entry> listedEntries();

// True for an absolute "https://" address with a host.
bool isSecureDownloadBase(const QString& base);

}  // namespace quill::OptionalMLModelCatalog
