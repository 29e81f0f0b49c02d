#include "Views/Tools/MultipleExposureWindow.h"

#include "Platform/L10n.h"
#include "Render/HeifEncoderProbe.h"
#include "Tools/MultipleExposureEditorState.h"
#include "Views/Tools/MultipleExposureEditorView.h"
#include "Views/Tools/ToolPluginHostWindow.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

namespace quill {
namespace {

std::shared_ptr<MultipleExposureEditorState>& slot() {
    static std::shared_ptr<MultipleExposureEditorState> state;
    return state;
}

void multipleExposureWindowClosed() {
    if (auto state = std::exchange(slot(), nullptr)) state->reset();
}

const QString kJPEGFilter = QStringLiteral("JPEG (*.jpg *.jpeg)");
const QString kHEICFilter = QStringLiteral("HEIC (*.heic *.heif)");
const QString kPNGFilter = QStringLiteral("PNG (*.png)");

}  // namespace

std::shared_ptr<MultipleExposureEditorState> sharedMultipleExposureEditorState() { return slot(); }

QString pathWithFormatExtension(const QString& chosen, ExportSaveFormat format) {
    const QFileInfo info(chosen);
    const QString suffix = info.suffix().toLower();
    switch (format) {
    case ExportSaveFormat::jpeg:
        if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")) return chosen;
        break;
    case ExportSaveFormat::heic:
        if (suffix == QLatin1String("heic") || suffix == QLatin1String("heif")) return chosen;
        break;
    case ExportSaveFormat::png:
        if (suffix == QLatin1String("png")) return chosen;
        break;
    }
    const QString ext = format == ExportSaveFormat::jpeg   ? QStringLiteral("jpg")
                        : format == ExportSaveFormat::heic ? QStringLiteral("heic")
                                                           : QStringLiteral("png");
    const QString base = info.suffix().isEmpty() ? info.fileName() : info.completeBaseName();
    return QDir(info.path()).filePath(base + QLatin1Char('.') + ext);
}

QCoro::Task<std::optional<ExportSavePanelResult>> presentPlainExportSaveDialog(ExportSavePanelRequest request,
                                                                              QWidget* parent) {
    QStringList filters;
    if (request.forcePNG) {
        filters << kPNGFilter;
    } else {
        filters << kJPEGFilter;
        if (heifEncoderAvailable()) filters << kHEICFilter;
        filters << kPNGFilter;
    }
    const ExportSaveFormat initial = request.forcePNG ? ExportSaveFormat::png : ExportSaveFormat::jpeg;
    const QString name = pathWithFormatExtension(request.suggestedName, initial);
    const QString start = request.directory ? QDir(*request.directory).filePath(name) : name;
    QString selected = filters.first();
    const QString chosen = QFileDialog::getSaveFileName(parent, QString(), start, filters.join(QStringLiteral(";;")),
                                                        &selected);
    if (chosen.isEmpty()) co_return std::nullopt;
    const ExportSaveFormat format = selected == kPNGFilter    ? ExportSaveFormat::png
                                    : selected == kHEICFilter ? ExportSaveFormat::heic
                                                              : ExportSaveFormat::jpeg;
    co_return ExportSavePanelResult{pathWithFormatExtension(chosen, format),
                                    {format, kMultipleExposureDefaultQuality}};
}

void openMultipleExposureWindow(const QStringList& paths, QWidget* parent,
                                std::function<void(const QString& path)> onExported,
                                MultipleExposureExportServices services) {
    if (paths.size() < 2) return;
    ToolPluginHostWindow::runCloseCallback();  // an editor still on show is reset and forgotten
    if (!slot()) slot() = MultipleExposureEditorState::create();
    const std::shared_ptr<MultipleExposureEditorState> state = slot();
    state->onExportSuccess = [onExported = std::move(onExported)](const QString& path) {
        if (onExported) onExported(path);
        ToolPluginHostWindow::dismiss();
    };
    state->onCancel = [] { ToolPluginHostWindow::dismiss(); };

    QApplication::setOverrideCursor(Qt::WaitCursor);
    state->load(paths);
    QApplication::restoreOverrideCursor();

    if (!services.savePanel)
        services.savePanel = [](ExportSavePanelRequest request) {
            return presentPlainExportSaveDialog(std::move(request), ToolPluginHostWindow::window());
        };
    auto* view = new MultipleExposureEditorView(state, std::move(services));
    ToolPluginHostWindow::present(L10n::text("multipleExposure.windowTitle"), parent, &multipleExposureWindowClosed,
                                  view);
}

}  // namespace quill
