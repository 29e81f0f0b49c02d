/*
 * Builds a title bar and a busy indicator as children of the given parent, and recolours text
 * through a widget's palette. A button handed to the bar is reparented into one of its side
 * columns, so it is deleted along with the bar.
 */
#include "Views/LUTLibrary/SheetChrome.h"

#include "Views/Shell/AppTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace quill::SheetChrome {

QWidget* makeBar(QPushButton* leading, const QString& title, QPushButton* trailing, QWidget* parent) {
    auto* bar = new QWidget(parent);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(12, 10, 12, 10);
    auto* titleLabel = new QLabel(title, bar);
    titleLabel->setObjectName(QStringLiteral("sheetTitle"));
    titleLabel->setTextFormat(Qt::PlainText);
    QFont font = AppTheme::bodyFont();
    font.setWeight(QFont::DemiBold);
    titleLabel->setFont(font);
    titleLabel->setAlignment(Qt::AlignCenter);
    // Equal side columns keep the title centred whatever the buttons' widths.
    auto* left = new QWidget(bar);
    auto* right = new QWidget(bar);
    auto* leftLayout = new QHBoxLayout(left);
    auto* rightLayout = new QHBoxLayout(right);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    // The stretch sits on the inner side of each column, which pushes its button to the bar's
    // outer edge; with a null button the stretch alone remains and the column still takes its
    // share.
    if (leading) leftLayout->addWidget(leading);
    leftLayout->addStretch(1);
    rightLayout->addStretch(1);
    if (trailing) rightLayout->addWidget(trailing);
    layout->addWidget(left, 1);
    layout->addWidget(titleLabel, 0);
    layout->addWidget(right, 1);
    return bar;
}

void setTextColour(QWidget* widget, const QColor& colour) {
    // Active and inactive only: a disabled widget keeps the palette's disabled text.
    QPalette palette = widget->palette();
    // Labels, text views and buttons draw their text with different roles, so all three are set.
    for (const auto group : {QPalette::Active, QPalette::Inactive})
        for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            palette.setColor(group, role, colour);
    widget->setPalette(palette);
}

QWidget* makeSpinner(QWidget* parent, int width) {
    auto* spinner = new QProgressBar(parent);
    spinner->setObjectName(QStringLiteral("spinner"));
    // A minimum and maximum both 0 put QProgressBar in its busy state, with no percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    if (width > 0) spinner->setFixedWidth(width);
    return spinner;
}

}  // namespace quill::SheetChrome
