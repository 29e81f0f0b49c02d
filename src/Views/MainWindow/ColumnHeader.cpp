#include "Views/MainWindow/ColumnHeader.h"

#include "Platform/L10n.h"
#include "Views/Shell/AppTheme.h"

#include <QFileInfo>
#include <QLabel>

namespace quill {

QLabel* captionLabel(QWidget* parent, const QColor& color, bool semibold) {
    auto* label = new QLabel(parent);
    QFont font = AppTheme::captionFont();
    if (semibold) font.setWeight(QFont::DemiBold);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    return label;
}

QString listingTitle(const std::optional<QString>& folder) {
    if (!folder) return L10n::text("mac.photos");
    const QString name = QFileInfo(*folder).fileName();
    return name.isEmpty() ? *folder : name;
}

}  // namespace quill
