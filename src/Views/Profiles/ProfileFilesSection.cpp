/*
 * Edits where and how a profile's output is written, straight into the EditProfile the section was
 * given by reference; that profile has to outlive the section's use of it. A control's handler
 * stores the new value first. Where the choice decides which rows or names are shown, changed()
 * then runs reload() and emits edited(); the quality slider and the prefix only emit edited().
 * reload() goes the other way, from profile to controls, with their signals blocked. The fixed
 * folder comes from an asynchronous chooser, so chooseFolder() may resume after the section is
 * gone.
 */
#include "Views/Profiles/ProfileFilesSection.h"

#include "Model/ProfileDestination.h"
#include "Model/ProfileNamingStyle.h"
#include "Model/ProfileOutputFormat.h"
#include "Platform/Bookmark.h"
#include "Platform/L10n.h"
#include "Views/Shell/AppTheme.h"
#include "Views/Shell/FocusedWheel.h"
#include "Views/Shell/FolderChooser.h"
#include "Views/Shell/TextStyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace quill {

namespace {

constexpr double minimumQuality = 0.05;
constexpr double maximumQuality = 1.0;
constexpr int pathHintMaximumWidth = 220;

void setMuted(QLabel* label) {
    setTextColor(label, AppTheme::inkMuted().resolve(label->palette()));
}

QLabel* captionLabel(const char* key) {
    auto* label = new QLabel(L10n::text(key));
    label->setFont(AppTheme::captionFont());
    setMuted(label);
    return label;
}

// A row of a title and a control, the control trailing.
QWidget* titledRow(const char* titleKey, QWidget* control) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(L10n::text(titleKey)));
    layout->addStretch(1);
    layout->addWidget(control);
    return row;
}

// A path as the two-line hint shows it: shortened in the middle to about two
// lines and breakable after each separator (a path has no spaces to wrap at).
QString pathForDisplay(const QString& path, const QFontMetrics& metrics) {
    // Two lines of 220 px less four average characters: at 7 px a character that is 440 - 28 = 412
    // px, which leaves slack for a first line that breaks early. The break marks go in after the
    // shortening and have no width.
    QString shown = metrics.elidedText(path, Qt::ElideMiddle, 2 * pathHintMaximumWidth - metrics.averageCharWidth() * 4);
    shown.replace(QLatin1Char('/'), QStringLiteral("/\u200B"));
    return shown;
}

template <typename E>
int indexOfValue(const QComboBox* box, E value) {
    // The boxes store enum values as ints, so the lookup has to use an int too; it gives -1 when
    // no item matches.
    return box->findData(static_cast<int>(value));
}

}  // namespace

// Linear from 0.05 to 1.0, with positions outside the slider's range clamped first. Halfway gives
// 0.05 + 0.5 * 0.95 = 0.525.
double ProfileFilesSection::qualityForPosition(int position) {
    const double t = std::clamp(position, 0, qualitySteps) / double(qualitySteps);
    return minimumQuality + t * (maximumQuality - minimumQuality);
}

int ProfileFilesSection::positionForQuality(double quality) {
    // lround() has no defined result for NaN or infinity, so these go to the highest position.
    // Other values are rounded to the nearest position and clamped: 0.525 lands halfway, 0.0 at
    // position 0.
    if (!std::isfinite(quality)) return qualitySteps;
    const double t = (quality - minimumQuality) / (maximumQuality - minimumQuality);
    return std::clamp(int(std::lround(t * qualitySteps)), 0, qualitySteps);
}

ProfileFilesSection::ProfileFilesSection(EditProfile& profile, QWidget* parent)
    : QGroupBox(L10n::text("profile.sectionFiles"), parent), profile_(profile) {
    // window() is looked up at each call, so the chooser belongs to the window the section is in
    // by then.
    chooser_ = [this](QString message) { return chooseFolderWindowModal(window(), std::move(message)); };
    auto* layout = new QVBoxLayout(this);

    copiesOnly_ = new QCheckBox(L10n::text("profile.copiesOnly"));
    layout->addWidget(copiesOnly_);

    destination_ = new QComboBox;
    for (const ProfileDestination d :
         {ProfileDestination::askEachTime, ProfileDestination::fixedFolder, ProfileDestination::besideOriginal})
        destination_->addItem(quill::title(d), static_cast<int>(d));
    destinationRow_ = titledRow("profile.destination", destination_);
    layout->addWidget(destinationRow_);

    path_ = new QLabel;
    path_->setWordWrap(true);
    path_->setMaximumWidth(pathHintMaximumWidth);
    path_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setMuted(path_);
    folderButton_ = new QPushButton(L10n::text("profile.folderButton"));
    pathRow_ = new QWidget;
    {
        auto* row = new QHBoxLayout(pathRow_);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(new QLabel(L10n::text("profile.path")));
        row->addStretch(1);
        row->addWidget(path_, 0, Qt::AlignVCenter);
        row->addWidget(folderButton_, 0, Qt::AlignVCenter);
    }
    layout->addWidget(pathRow_);

    format_ = new QComboBox;
    for (const ProfileOutputFormat f : {ProfileOutputFormat::matchSource, ProfileOutputFormat::heic,
                                        ProfileOutputFormat::jpeg, ProfileOutputFormat::png})
        format_->addItem(quill::title(f), static_cast<int>(f));
    formatRow_ = titledRow("profile.outputFormat", format_);
    layout->addWidget(formatRow_);

    quality_ = new QSlider(Qt::Horizontal);
    quality_->setRange(0, qualitySteps);
    takeWheelOnlyWhenFocused(quality_);
    qualityRow_ = new QWidget;
    {
        auto* column = new QVBoxLayout(qualityRow_);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        column->addWidget(new QLabel(L10n::text("export.quality")), 0, Qt::AlignLeft);
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(captionLabel("export.qualityLow"));
        row->addWidget(quality_, 1);
        row->addWidget(captionLabel("export.qualityHigh"));
        column->addLayout(row);
    }
    layout->addWidget(qualityRow_);

    naming_ = new QComboBox;
    namingRow_ = titledRow("profile.fileName", naming_);
    layout->addWidget(namingRow_);

    prefix_ = new QLineEdit;
    prefix_->setToolTip(L10n::text("profile.prefixHelp"));
    prefixRow_ = titledRow("profile.prefix", prefix_);
    layout->addWidget(prefixRow_);

    footer_ = new QLabel;
    footer_->setWordWrap(true);
    footer_->setFont(AppTheme::captionFont());
    setMuted(footer_);
    layout->addWidget(footer_);

    // Connected after the destination and format boxes are filled: the first item added to an
    // empty box becomes current, and the handler would store it over the profile's own value.
    connect(copiesOnly_, &QCheckBox::toggled, this, [this](bool on) {
        profile_.copiesOnly = on;
        changed();
    });
    connect(destination_, &QComboBox::currentIndexChanged, this, &ProfileFilesSection::changeDestination);
    // The task is dropped here; a QCoro coroutine runs on without its task object.
    connect(folderButton_, &QPushButton::clicked, this, [this] { chooseFolder(); });
    connect(format_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0) return;
        profile_.outputFormat = static_cast<ProfileOutputFormat>(format_->itemData(index).toInt());
        changed();
    });
    connect(quality_, &QSlider::valueChanged, this, [this](int position) {
        profile_.outputQuality = qualityForPosition(position);
        Q_EMIT edited();
    });
    connect(naming_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0) return;
        profile_.naming = static_cast<ProfileNamingStyle>(naming_->itemData(index).toInt());
        changed();
    });
    connect(prefix_, &QLineEdit::textEdited, this, [this](const QString& text) {
        profile_.namingPrefix = text;  // stored as typed; names built from it are made safe later
        Q_EMIT edited();
    });

    reload();
}

void ProfileFilesSection::changeDestination(int index) {
    if (index < 0) return;
    const auto destination = static_cast<ProfileDestination>(destination_->itemData(index).toInt());
    if (destination == profile_.destination) return;
    profile_.destination = destination;
    // Comes before changed(), because reload() looks up the naming style among those offered for
    // the new destination and has to see the adjusted one.
    profile_.giveCopiesNamesOfTheirOwn();
    changed();
}

void ProfileFilesSection::changed() {
    reload();
    Q_EMIT edited();
}

void ProfileFilesSection::reload() {
    // Without the blockers the setters would call back into the handlers: the slider would store
    // its rounded position as the quality, and filling the naming box would store its first style.
    const QSignalBlocker blockCopies(copiesOnly_), blockDestination(destination_), blockFormat(format_),
        blockQuality(quality_), blockNaming(naming_), blockPrefix(prefix_);
    const EditProfile& p = profile_;

    copiesOnly_->setChecked(p.copiesOnly);
    destination_->setCurrentIndex(indexOfValue(destination_, p.destination));
    // As wide as the text up to the maximum, so a long path takes two lines, not more.
    path_->setMinimumWidth(std::min(pathHintMaximumWidth, path_->fontMetrics().horizontalAdvance(
                                                                 p.destinationPathHint.value_or(
                                                                     L10n::text("profile.noFolderSelected")))));
    if (p.destinationPathHint) {
        path_->setText(pathForDisplay(*p.destinationPathHint, path_->fontMetrics()));
        path_->setToolTip(*p.destinationPathHint);
    } else {
        path_->setText(L10n::text("profile.noFolderSelected"));
        path_->setToolTip(QString());
    }
    format_->setCurrentIndex(indexOfValue(format_, p.outputFormat));
    quality_->setValue(positionForQuality(p.outputQuality));

    const std::vector<ProfileNamingStyle> offered = namingStyleOptions(p.destination);
    // The list is refilled only when the offer differs, because reload() also runs from within the
    // box's own change signal, where emptying it would be a needless reset.
    bool sameOffer = std::cmp_equal(naming_->count(), offered.size());
    for (std::size_t i = 0; sameOffer && i < offered.size(); ++i)
        sameOffer = naming_->itemData(int(i)).toInt() == static_cast<int>(offered[i]);
    if (!sameOffer) {
        naming_->clear();
        for (const ProfileNamingStyle style : offered) naming_->addItem(quill::title(style), static_cast<int>(style));
    }
    naming_->setCurrentIndex(indexOfValue(naming_, p.naming));  // -1 when the style is not offered
    // setText() moves the cursor to the end and clears the undo history, so an unchanged text is
    // left alone.
    if (prefix_->text() != p.namingPrefix) prefix_->setText(p.namingPrefix);

    // Hidden rows keep their values in the profile, so switching copies off and on again brings
    // them back. With copies on and PNG chosen, the quality row is hidden while destination,
    // format and file name stay.
    const bool copies = p.copiesOnly;
    destinationRow_->setVisible(copies);
    pathRow_->setVisible(copies && p.destination == ProfileDestination::fixedFolder);
    formatRow_->setVisible(copies);
    qualityRow_->setVisible(copies && p.outputFormat != ProfileOutputFormat::png);
    namingRow_->setVisible(copies);
    prefixRow_->setVisible(copies && p.naming == ProfileNamingStyle::prefix);
    footer_->setText(L10n::text(copies ? "profile.copiesOnlyFooterOn" : "profile.copiesOnlyFooterOff"));
}

QCoro::Task<> ProfileFilesSection::chooseFolder() {
    QPointer<ProfileFilesSection> self(this);
    // The frame keeps its own chooser: the section may be gone when it answers.
    FolderChooser chooser = chooser_;
    if (!chooser) co_return;
    auto choosing = chooser(L10n::text("mac.exportDestinationMessage"));
    const std::optional<QString> folder = co_await choosing;
    // self is tested first: after the wait `this` may be gone, and no member may be touched before
    // the check. Without a folder, or without a bookmark for it, the profile stays as it was.
    if (!self || !folder) co_return;
    const auto bookmark = makeBookmark(*folder);
    if (!bookmark) co_return;
    // The three belong together: ProfileEditorView::isValid() tests the bookmark, the label shows
    // the hint, and the fixed folder becomes the destination whatever it was before.
    profile_.destinationBookmark = *bookmark;
    profile_.destinationPathHint = *folder;
    profile_.destination = ProfileDestination::fixedFolder;
    changed();
}

}  // namespace quill
