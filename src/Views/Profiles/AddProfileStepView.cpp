/*
 * Lists the step kinds of the catalogue by group, one button each, with kinds already in the
 * profile ticked and disabled. The existing kinds are read only during construction, whereas the
 * sources are kept and used at each choice. A click leads to choose(), which builds a default
 * payload for the kind and emits added(); it neither accepts nor closes the dialog itself.
 */
#include "Views/Profiles/AddProfileStepView.h"

#include "LUTLibrary/LUTStore.h"
#include "LUTLibrary/LUTStoreListing.h"
#include "Model/ProfileStepCatalog.h"
#include "Platform/L10n.h"
#include "Restoration/FaceRestoreModels.h"
#include "Views/Shell/AppTheme.h"
#include "Views/Shell/HairlineDivider.h"
#include "Views/Shell/SymbolIcon.h"
#include "Views/Shell/TextStyle.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quill {

// The LUT store in sources is first used when a row is chosen, so it must still be alive then.
AddProfileStepView::AddProfileStepView(std::set<ProfileStepKind> existingKinds, Sources sources, QWidget* parent)
    : QDialog(parent), sources_(std::move(sources)) {
    setWindowModality(Qt::WindowModal);
    setMinimumSize(340, 400);
    resize(380, 460);
    setWindowTitle(L10n::text("profileStep.addStep"));
    // Filled in once here, so that choose() can pass the function on without testing it.
    if (!sources_.preferredFaceModel) sources_.preferredFaceModel = preferredAvailableFaceRestoreModel;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 12);
    cancel_ = new QPushButton(L10n::text("common.cancel"), this);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    auto* title = new QLabel(L10n::text("profileStep.addStep"), this);
    title->setFont(weighted(AppTheme::bodyFont(), QFont::DemiBold));
    header->addWidget(cancel_);
    header->addStretch(1);
    header->addWidget(title);
    header->addStretch(1);
    // Roughly balances the cancel button on the left, which would otherwise push the title off
    // centre.
    header->addSpacing(60);
    column->addLayout(header);

    column->addWidget(new HairlineDivider(this));

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(scroll);
    auto* sections = new QVBoxLayout(list);
    sections->setContentsMargins(16, 8, 16, 12);
    sections->setSpacing(2);
    const QColor ink = AppTheme::ink().resolve(palette());
    const QColor muted = AppTheme::inkMuted().resolve(palette());
    for (const ProfileStepCatalog::Group& group : ProfileStepCatalog::groups()) {
        auto* heading = new QLabel(group.title, list);
        heading->setFont(AppTheme::captionFont());
        setTextColor(heading, muted);
        sections->addSpacing(10);
        sections->addWidget(heading);
        for (const ProfileStepKind kind : group.kinds) {
            const bool present = existingKinds.contains(kind);
            auto* row = new QPushButton(list);
            row->setFlat(true);
            // QPushButton works out its size from its own text and icon, not from a layout placed
            // on it, so the height for the labels has to be given.
            row->setMinimumHeight(30);
            // The button has no text of its own, as the title is in a child label; this gives
            // assistive tools a name to read.
            row->setAccessibleName(quill::title(kind));
            auto* content = new QHBoxLayout(row);
            content->setContentsMargins(8, 4, 8, 4);
            auto* name = new QLabel(quill::title(kind), row);
            setTextColor(name, present ? muted : ink);
            content->addWidget(name);
            content->addStretch(1);
            if (present) {
                auto* check = new QLabel(row);
                check->setPixmap(SymbolIcon::pixmap(QStringLiteral("checkmark"), muted, 14, devicePixelRatioF()));
                content->addWidget(check);
            }
            row->setEnabled(!present);
            // The kind is captured by value, since the loop variable does not outlive its pass.
            connect(row, &QPushButton::clicked, this, [this, kind] { choose(kind); });
            sections->addWidget(row);
            rows_.emplace_back(kind, row);
        }
    }
    sections->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
}

// Returns the first button for the kind, or null when no catalogue group contains it.
QAbstractButton* AddProfileStepView::row(ProfileStepKind kind) const {
    for (const auto& [k, button] : rows_)
        if (k == kind) return button;
    return nullptr;
}

void AddProfileStepView::choose(ProfileStepKind kind) {
    LUTStore& store = sources_.lutStore ? *sources_.lutStore : LUTStore::shared();
    // A local that defaults only points to; it has to outlive the defaultPayload() call below, and
    // the pointer is invalid once this method returns.
    const LUTStoreListing listing(store);
    ProfileStepDefaultSources defaults;
    defaults.lutLibrary = &listing;
    defaults.preferredFaceModel = sources_.preferredFaceModel;
    emit added(ProfileStepPayload::defaultPayload(kind, defaults));
}

}  // namespace quill
