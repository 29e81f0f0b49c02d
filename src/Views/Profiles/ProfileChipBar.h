#pragma once
#include <QAbstractButton>
#include <QUuid>
#include <QWidget>

#include <optional>
#include <vector>

class QHBoxLayout;
class QScrollArea;

// The row of profile chips in the preview toolbar: the none chip, one chip per
// profile of the store in the store's order (the bar never sorts), then the
// square manage button (28×28, well fill, radius 8, "slider.horizontal.3" in
// ink). The chips sit in a horizontal strip without scroll bars that the wheel
// and the trackpad scroll sideways, so the manage button stays visible whatever
// the names' lengths.
//
// The bar only reads the store and reports clicks: `selected` on every click of
// a chip, also of the active one (none for the none chip), `manageRequested` on
// the manage button. It never changes the store.
//
// It follows the store's signals: the chips are made anew only when the list of
// ids or their order changes (the old ones are deleted later, so a receiver may
// change the store from within `selected`); a changed name or colour restyles
// the existing chip; the active marks follow activeProfileID, and an id naming
// no profile marks no chip. Main thread only.
namespace quill {

class ProfileStore;
class ProfileChip;
class NoneProfileChip;

class ProfileChipBar : public QWidget {
    Q_OBJECT
public:
    explicit ProfileChipBar(ProfileStore& store, QWidget* parent = nullptr);

    NoneProfileChip* noneChip() const { return noneChip_; }
    // In the order shown.
    const std::vector<ProfileChip*>& chips() const { return chips_; }
    QAbstractButton* manageButton() const { return manageButton_; }
    QScrollArea* strip() const { return scrollArea_; }

Q_SIGNALS:
    void selected(std::optional<QUuid> profileID);
    void manageRequested();

private:
    void syncProfiles();
    void syncActive();

    ProfileStore& store_;
    QScrollArea* scrollArea_ = nullptr;
    QHBoxLayout* chipLayout_ = nullptr;
    NoneProfileChip* noneChip_ = nullptr;
    std::vector<ProfileChip*> chips_;
    QAbstractButton* manageButton_ = nullptr;
};

}  // namespace quill
