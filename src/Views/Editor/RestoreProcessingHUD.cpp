/*
 * Shows a running job as a ring, a percentage, an optional time left and a Cancel button on a
 * rounded, slightly see-through card. The owner pushes values in through setProgress and
 * setTimeLeft. Progress is stored as given and made presentable on reading: ringFraction for the
 * ring, percentText for the label. The button and the Escape key share one path to the onCancel
 * callback, and the card doesn't close itself after it.
 */
#include "Views/Editor/RestoreProcessingHUD.h"

#include "Platform/L10n.h"
#include "Render/RenderValues.h"
#include "Views/Shell/AppTheme.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <cmath>

namespace quill {

namespace {

constexpr int ringSize = 36;
constexpr qreal progressRingWidth = 4;

// Keeps no progress of its own but asks the HUD at each paint, so a change needs only an update().
// The HUD is also its parent, which keeps the pointer valid for as long as the ring is shown.
class ProgressRing final : public QWidget {
public:
    explicit ProgressRing(const RestoreProcessingHUD* hud, QWidget* parent) : QWidget(parent), hud_(hud) {
        setFixedSize(ringSize, ringSize);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The pen is centred on the line, so the circle is inset by half its width. That gives 32
        // across in a 36 square, and the stroke just reaches the edge.
        const QRectF circle = QRectF(rect()).adjusted(progressRingWidth / 2, progressRingWidth / 2, -progressRingWidth / 2, -progressRingWidth / 2);
        QColor track = AppTheme::inkMuted().resolve(palette());
        track.setAlphaF(0.25f);
        painter.setPen(QPen(track, progressRingWidth));
        painter.drawEllipse(circle);
        // The arc starts at twelve o'clock (90 × 16) and its negative span runs clockwise: 0.25
        // gives −1440, a quarter turn to three o'clock. At zero just the track is drawn.
        const double fraction = hud_->ringFraction();
        if (fraction <= 0) return;
        painter.setPen(QPen(AppTheme::accent().resolve(palette()), progressRingWidth, Qt::SolidLine, Qt::RoundCap));
        // Qt angles are in 1/16 degree, counter-clockwise from three o'clock.
        painter.drawArc(circle, 90 * 16, -int(std::lround(fraction * 360 * 16)));
    }

private:
    const RestoreProcessingHUD* hud_;
};

}  // namespace

RestoreProcessingHUD::RestoreProcessingHUD(double progress, std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent), progress_(progress), onCancel_(std::move(onCancel)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setMinimumWidth(160);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    ring_ = new ProgressRing(this, this);
    column->addWidget(ring_, 0, Qt::AlignHCenter);

    percent_ = new QLabel(percentText(progress_), this);
    percent_->setFont(AppTheme::title3Font());
    percent_->setAlignment(Qt::AlignCenter);
    column->addWidget(percent_, 0, Qt::AlignHCenter);
    QPalette labelPalette = percent_->palette();
    labelPalette.setColor(QPalette::WindowText, AppTheme::ink().resolve(palette()));
    percent_->setPalette(labelPalette);

    timeLeft_ = new QLabel(this);
    timeLeft_->setFont(AppTheme::captionFont());
    timeLeft_->setAlignment(Qt::AlignCenter);
    timeLeft_->hide();
    column->addWidget(timeLeft_, 0, Qt::AlignHCenter);
    QPalette mutedPalette = timeLeft_->palette();
    mutedPalette.setColor(QPalette::WindowText, AppTheme::inkMuted().resolve(palette()));
    timeLeft_->setPalette(mutedPalette);

    cancel_ = new QPushButton(L10n::text("common.cancel"), this);
    column->addWidget(cancel_, 0, Qt::AlignHCenter);
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (onCancel_) onCancel_();
    });

    // The shortcut is placed on the parent so that Escape also works while the focus is in the
    // parent or another of its children.
    QWidget* context = parent ? parent : this;
    escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), context);
    escape_->setContext(Qt::WidgetWithChildrenShortcut);
    // Goes through click(), so Escape does nothing while the button is disabled, just like the
    // mouse.
    connect(escape_, &QShortcut::activated, cancel_, &QPushButton::click);
}

// The shortcut may belong to the parent and would otherwise outlive this widget, leaving Escape
// claimed there.
RestoreProcessingHUD::~RestoreProcessingHUD() { delete escape_.data(); }

void RestoreProcessingHUD::setProgress(double progress) {
    progress_ = progress;
    percent_->setText(percentText(progress));
    ring_->update();
}

void RestoreProcessingHUD::setTimeLeft(std::optional<double> seconds) {
    const QString text = timeLeftText(seconds);
    timeLeft_->setText(text);
    // An empty text hides the label, so the column doesn't keep a gap for an unknown time.
    timeLeft_->setVisible(!text.isEmpty());
}

QString RestoreProcessingHUD::timeLeftText(std::optional<double> seconds) {
    if (!seconds || std::isnan(*seconds)) return {};
    if (*seconds < 60) return L10n::text("restore.timeLeftUnderAMinute");
    // Rounds up: 60 s gives 1 minute, 61 s gives 2. The cap at 1e7 s (166667 minutes) keeps an
    // infinite estimate within what the integer conversion can take.
    const double minutes = std::ceil(std::min(*seconds, 1e7) / 60);
    return L10n::format("restore.timeLeftMinutes", QString::number(qint64(minutes)));
}

double RestoreProcessingHUD::ringFraction() const { return std::isnan(progress_) ? 0.0 : clampedValue(progress_, 0, 1); }

QString RestoreProcessingHUD::percentText(double progress) {
    // Limits the value before scaling: 1.7 shows as 100 and −0.2 as 0.
    const double shown = progress > 0 ? std::min(progress, 1.0) * 100 : 0.0;  // NaN fails "> 0"
    return QString::number(roundedInteger(shown, 0, 100, 0)) + QLatin1Char('%');
}

// The layout's hint knows nothing of the minimum width, so it is raised to 160 here for callers
// that size the card by its hint.
QSize RestoreProcessingHUD::sizeHint() const {
    const QSize hint = QWidget::sizeHint();
    return {std::max(hint.width(), minimumWidth()), hint.height()};
}

QSize RestoreProcessingHUD::minimumSizeHint() const {
    const QSize hint = QWidget::minimumSizeHint();
    return {std::max(hint.width(), minimumWidth()), hint.height()};
}

void RestoreProcessingHUD::changeEvent(QEvent* event) {
    // Both labels carry their own palettes from the constructor and would keep the old theme's
    // colours. The ring and the card resolve theirs at each paint.
    if (event->type() == QEvent::PaletteChange) {
        QPalette labelPalette = percent_->palette();
        labelPalette.setColor(QPalette::WindowText, AppTheme::ink().resolve(palette()));
        percent_->setPalette(labelPalette);
        QPalette mutedPalette = timeLeft_->palette();
        mutedPalette.setColor(QPalette::WindowText, AppTheme::inkMuted().resolve(palette()));
        timeLeft_->setPalette(mutedPalette);
    }
    QWidget::changeEvent(event);
}

void RestoreProcessingHUD::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset puts the 1-wide outline on whole pixels and inside the widget. The
    // corners outside the path stay transparent because of the translucent background attribute.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    QColor fill = AppTheme::raised().resolve(palette());
    fill.setAlphaF(0.9f);
    painter.fillPath(shape, fill);
    painter.setPen(QPen(AppTheme::hairline().resolve(palette()), 1));
    painter.drawPath(shape);
}

}  // namespace quill
