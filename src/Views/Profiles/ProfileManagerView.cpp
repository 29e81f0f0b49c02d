/*
 * Keeps a list of rows in step with the profile store and passes changes on to that store. Deletes
 * call the store directly, while creating and editing hand a draft to one child editor, whose
 * saved signal leads to upsert(). When the store signals a change, rebuildRows() throws the rows
 * away and makes new ones, so items and row widgets are short-lived. Handlers that reach the store
 * therefore carry a profile's id, kept in the item under Qt::UserRole, and not an item pointer.
 */
#include "Views/Profiles/ProfileManagerView.h"

#include "Model/ProfileStore.h"
#include "Model/SummaryText.h"
#include "Platform/L10n.h"
#include "Views/Profiles/ProfileEditorView.h"
#include "Views/Profiles/ProfileLabelSwatch.h"
#include "Views/Shell/AppTheme.h"
#include "Views/Shell/SymbolIcon.h"
#include "Views/Shell/TextStyle.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

namespace quill {

ProfileManagerView::ProfileManagerView(ProfileStore& store, QWidget* parent) : QDialog(parent), store_(store) {
    setWindowModality(Qt::WindowModal);
    setMinimumSize(480, 440);
    resize(560, 560);
    setWindowTitle(L10n::text("profile.title"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 16);
    auto* toolbar = new QHBoxLayout;
    done_ = new QPushButton(L10n::text("common.done"), this);
    // Push buttons in a QDialog are auto-default, so Return pressed elsewhere in the sheet could
    // otherwise trigger Done and close it.
    done_->setAutoDefault(false);
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
    auto* title = new QLabel(L10n::text("profile.title"), this);
    const QFont headline = weighted(AppTheme::bodyFont(), QFont::DemiBold);
    title->setFont(headline);
    new_ = new QToolButton(this);
    new_->setText(QStringLiteral("+"));
    new_->setFont(headline);
    new_->setMinimumSize(28, 20);
    new_->setToolTip(L10n::text("profile.newProfile"));
    new_->setAccessibleName(L10n::text("profile.newProfile"));
    connect(new_, &QToolButton::clicked, this, &ProfileManagerView::createProfile);
    toolbar->addWidget(done_);
    toolbar->addStretch(1);
    toolbar->addWidget(title);
    toolbar->addStretch(1);
    toolbar->addWidget(new_);
    column->addLayout(toolbar);

    emptyHint_ = mutedCaption(L10n::text("profile.emptyHint"), this);
    emptyHint_->setContentsMargins(0, 8, 0, 8);
    column->addWidget(emptyHint_);
    list_ = new QListWidget(this);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    // While the list has focus the key presses go to it and not to the dialog, so eventFilter()
    // has to watch it for the delete keys.
    list_->installEventFilter(this);
    column->addWidget(list_, 1);
    saveError_ = new QLabel(L10n::text("profile.saveFailed"), this);
    saveError_->setWordWrap(true);
    saveError_->setVisible(false);
    column->addWidget(saveError_);
    connect(&store_, &ProfileStore::saveFailed, saveError_, [this] { saveError_->setVisible(true); });
    footer_ = mutedCaption(L10n::text("profile.footer"), this);
    footer_->setContentsMargins(0, 4, 0, 0);
    column->addWidget(footer_);

    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        // itemClicked also comes for the Ctrl and Shift clicks that extend the selection; those
        // must not open the editor.
        if (QGuiApplication::keyboardModifiers() != Qt::NoModifier) return;
        editProfile(item->data(Qt::UserRole).toUuid());
    });
    connect(list_, &QListWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QListWidgetItem* item = list_->itemAt(at);
        if (!item) return;
        // Taken by value before the menu opens: exec() runs its own event loop, in which a store
        // change can make rebuildRows() destroy this item.
        const QUuid id = item->data(Qt::UserRole).toUuid();
        QMenu menu(this);
        menu.addAction(L10n::text("common.delete"), this, [this, id] { store_.deleteProfile(id); });
        menu.exec(list_->viewport()->mapToGlobal(at));
    });
    connect(&store_, &ProfileStore::profilesChanged, this, &ProfileManagerView::rebuildRows);
    connect(&store_, &ProfileStore::activeProfileIDChanged, this, &ProfileManagerView::rebuildRows);
    rebuildRows();
}

// The result is a draft with a fresh id and is not in the store; it gets there when the editor
// reports it saved.
EditProfile ProfileManagerView::newProfile() {
    EditProfile profile;
    profile.id = QUuid::createUuid();
    profile.name = L10n::text("profile.newProfile");
    profile.color = ProfileColorLabel::indigo;
    return profile;
}

// A copies-only profile with six steps gives seven parts: the copies text, four step summaries,
// "+2" and the naming title. An overwriting profile without steps gives just the first part.
QString ProfileManagerView::summary(const EditProfile& profile) {
    QStringList parts{L10n::text(profile.copiesOnly ? "profile.summaryCopiesOnly" : "profile.summaryOverwrite")};
    const std::size_t shown = std::min<std::size_t>(profile.steps.size(), 4);
    for (std::size_t i = 0; i < shown; ++i) parts << profile.steps[i].summary();
    if (profile.steps.size() > 4) parts << QLatin1Char('+') + QString::number(profile.steps.size() - 4);
    if (profile.copiesOnly) parts << title(profile.naming);
    return parts.join(SummaryText::separator());
}

void ProfileManagerView::createProfile() { openEditor(newProfile(), true); }

// An id the store no longer holds does nothing. openEditor() takes the profile by value, so the
// draft stays independent of the stored one.
void ProfileManagerView::editProfile(const QUuid& id) {
    for (const EditProfile& profile : store_.profiles())
        if (profile.id == id) return openEditor(profile, false);
}

void ProfileManagerView::deleteSelected() {
    // Deleting a profile can run rebuildRows(), which clears the list and leaves the pointers from
    // selectedItems() dangling, so the ids are copied out before the first delete.
    std::vector<QUuid> ids;
    for (const QListWidgetItem* item : list_->selectedItems()) ids.push_back(item->data(Qt::UserRole).toUuid());
    for (const QUuid& id : ids) store_.deleteProfile(id);
}

bool ProfileManagerView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
            deleteSelected();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void ProfileManagerView::openEditor(EditProfile draft, bool isNew) {
    // One editor at a time: a second request while one is open is ignored and its draft dropped.
    if (editor_) return;
    editor_ = new ProfileEditorView(std::move(draft), isNew, this);
    connect(editor_, &ProfileEditorView::saved, this, [this](const EditProfile& profile) {
        if (store_.upsert(profile)) saveError_->setVisible(false);
        closeEditor();
    });
    connect(editor_, &ProfileEditorView::cancelled, this, &ProfileManagerView::closeEditor);
    editor_->open();
}

void ProfileManagerView::closeEditor() {
    if (!editor_) return;
    editor_->hide();
    editor_->deleteLater();  // its own button's handler may still be running
    // deleteLater() destroys the editor only once control is back in the event loop. Without this
    // reset openEditor() would still find the old one until then and refuse to open another.
    editor_ = nullptr;
}

// The row is returned without a parent; setItemWidget() in rebuildRows() hands it to the list,
// which then owns it.
QWidget* ProfileManagerView::rowWidget(const EditProfile& profile, bool active) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(10);
    auto* dot = new QLabel(row);
    dot->setPixmap(labelDot(profile.color, 10, devicePixelRatioF()));
    layout->addWidget(dot, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = new QLabel(row);
    // A QLabel guesses the format by default, so a name that looks like HTML would be rendered
    // instead of shown as typed.
    name->setTextFormat(Qt::PlainText);
    name->setText(profile.name);
    setTextColor(name, AppTheme::ink().resolve(palette()));
    auto* line = mutedCaption(summary(profile), row);
    line->setTextFormat(Qt::PlainText);
    // Room for two lines and a little slack: a line spacing of 15 gives 32, and further wrapped
    // lines are cut off.
    line->setMaximumHeight(line->fontMetrics().lineSpacing() * 2 + 2);
    texts->addWidget(name);
    texts->addWidget(line);
    layout->addLayout(texts, 1);
    if (active) {
        auto* mark = new QLabel(row);
        mark->setPixmap(SymbolIcon::pixmap(QStringLiteral("checkmark.circle.fill"), labelQColor(profile.color), 16,
                                           devicePixelRatioF()));
        mark->setObjectName(QStringLiteral("activeMark"));
        layout->addWidget(mark, 0, Qt::AlignVCenter);
    }
    auto* trash = new QToolButton(row);
    trash->setAutoRaise(true);
    trash->setFixedSize(28, 28);
    trash->setIcon(SymbolIcon::icon(QStringLiteral("trash"), AppTheme::inkMuted().resolve(palette())));
    trash->setToolTip(L10n::text("common.delete"));
    trash->setAccessibleName(L10n::text("common.delete"));
    trash->setObjectName(QStringLiteral("deleteButton"));
    const QUuid id = profile.id;
    connect(trash, &QToolButton::clicked, this, [this, id] { store_.deleteProfile(id); });
    layout->addWidget(trash, 0, Qt::AlignVCenter);
    return row;
}

void ProfileManagerView::rebuildRows() {
    QSet<QUuid> selected;
    for (const QListWidgetItem* item : list_->selectedItems()) selected.insert(item->data(Qt::UserRole).toUuid());
    list_->clear();  // row widgets go later: a row's own trash button may be what changed the store
    const auto& profiles = store_.profiles();
    for (const EditProfile& profile : profiles) {
        // Passing the list to the constructor inserts the item at once, which setSelected() needs:
        // on an item outside a list it has no effect.
        auto* item = new QListWidgetItem(list_);
        item->setData(Qt::UserRole, profile.id);
        item->setSelected(selected.contains(profile.id));
        item->setData(Qt::AccessibleTextRole, profile.name);
        QWidget* row = rowWidget(profile, store_.activeProfileID() == profile.id);
        // The item does not take its height from the widget placed on it, so the row's size has to
        // be copied over.
        item->setSizeHint(row->sizeHint());
        list_->setItemWidget(item, row);
    }
    emptyHint_->setVisible(profiles.empty());
}

}  // namespace quill
