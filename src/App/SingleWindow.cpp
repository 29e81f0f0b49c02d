#include "App/SingleWindow.h"

#include "App/Scenes.h"
#include "Platform/L10n.h"
#include "Views/Shell/AppearancePreference.h"

#include <QAction>
#include <QLabel>
#include <QVBoxLayout>

namespace quill {

SingleWindow::SingleWindow(const QString& scene, QWidget* parent) : QWidget(parent, Qt::Window), scene_(scene) {
    setObjectName(scene);
    setWindowTitle(Scenes::title(scene));
    auto* layout = new QVBoxLayout(this);
    if (scene == QLatin1String(Scenes::kPreferences)) layout->setSizeConstraint(QLayout::SetMinimumSize);
    // The window's own view takes this place once it exists.
    auto* pending = new QLabel(L10n::text("window.contentPending"), this);
    pending->setAlignment(Qt::AlignCenter);
    pending->setWordWrap(true);
    setContent(pending);
    resize(Scenes::defaultSize(scene));

    auto* close = new QAction(this);
    close->setShortcut(QKeySequence::Close);
    connect(close, &QAction::triggered, this, &QWidget::close);
    addAction(close);
    registerAppearanceRoot(this);
}

void SingleWindow::setContent(QWidget* content) {
    if (content_) content_->deleteLater();
    content_ = content;
    layout()->addWidget(content);
}

}  // namespace quill
