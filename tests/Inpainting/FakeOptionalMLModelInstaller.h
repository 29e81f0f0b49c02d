#pragma once
#include "Inpainting/OptionalMLModelsController.h"
#include "Restoration/ModelLocations.h"

#include <QFile>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace quill::test {

// While it lives the catalogue has a model server and a digest for every entry,
// as a build with downloads has; the build's own settings come back after.
struct ServedModelCatalogue {
    ServedModelCatalogue() {
        OptionalMLModelCatalog::Settings settings{QStringLiteral("https://models.example.org"), {}};
        for (const auto& entry : OptionalMLModelCatalog::entries())
            settings.archiveSHA256.emplace_back(entry.id, QString(64, QLatin1Char('a')));
        OptionalMLModelCatalog::setSettings(settings);
    }
    ~ServedModelCatalogue() { OptionalMLModelCatalog::setSettings(OptionalMLModelCatalog::defaultSettings()); }
    ServedModelCatalogue(const ServedModelCatalogue&) = delete;
    ServedModelCatalogue& operator=(const ServedModelCatalogue&) = delete;
};

// An installer that reports the phases of a real one, waits until released, then
// writes the entry's models (on success) and returns `result`. Cancelled while it
// waits, it ends as the real one does during a transfer: downloadFailed.
struct FakeOptionalMLModelInstaller {
    ServedModelCatalogue served;  // every entry can be downloaded
    std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::expected<void, OptionalMLModelInstaller::Error>> result =
        std::make_shared<std::expected<void, OptionalMLModelInstaller::Error>>();
    std::shared_ptr<std::atomic<bool>> sawCancel = std::make_shared<std::atomic<bool>>(false);

    OptionalMLModelsController::Installer function() const {
        using Error = OptionalMLModelInstaller::Error;
        using Kind = OptionalMLModelInstaller::Phase::Kind;
        return [release = release, result = result, sawCancel = sawCancel](
                   const auto& entry, const auto& onPhase, const CancellationToken& cancel) -> std::expected<void, Error> {
            onPhase({Kind::downloading, 0, entry.approximateByteCount});
            onPhase({Kind::downloading, 2'500'000, entry.approximateByteCount});
            while (!release->load()) {
                if (cancel.isCancelled()) {
                    sawCancel->store(true);
                    return std::unexpected(Error::downloadFailed);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            onPhase({Kind::verifying});
            if (*result)
                for (const QString& name : entry.resourceNames) {
                    QFile f(*optionalModelsDirectory() + QLatin1Char('/') + name + QStringLiteral(".onnx"));
                    if (f.open(QIODevice::WriteOnly)) f.write("m");
                }
            return *result;
        };
    }
};

}  // namespace quill::test
