#pragma once
#include <QToolButton>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>

class QActionGroup;
class QLabel;
class QMenu;

// The looks panel's LUT chooser, top to bottom (spacing 8):
//   while the LUT library holds a LUT: the title "lut.title" (subheadline,
//     semibold) and the LUT menu, a full-width button on the field background
//     (radius 10, padding 12 × 10) showing the current LUT's name on one line,
//     elided at the right, and the "chevron.up.chevron.down" symbol at the right
//     end; it pops up "lut.none" and then the library's LUTs in list order as
//     exclusive checkable rows;
//   always: the manage button "lut.manage", which emits manageRequested.
//
// The current LUT is the adjustments' lutID when the library holds it; a stored
// identifier of a deleted LUT shows "lut.none" (checked) and stays stored until the
// user picks a row. Picking a row writes lutID (cleared for "lut.none") through
// EditorPanelCommands::writeAdjustments, so picking the applied LUT changes
// nothing. The section follows the library's and the editor's changes at once.
// Main thread only; holds the editor weakly, the commands and the library by
// reference (both outlive the section).
namespace quill {

class EditorPanelCommands;
class EditorViewModel;
class LUTStore;
class PanelButton;

// The LUT menu's button: the name elided to one line with the chevron kept.
class LUTMenuButton final : public QToolButton {
    Q_OBJECT
public:
    static constexpr int paddingX = 12;
    static constexpr int paddingY = 10;
    static constexpr int gap = 8;

    explicit LUTMenuButton(QWidget* parent = nullptr);

    void setName(const QString& name);
    const QString& name() const { return name_; }
    // The name as drawn at the current width, and where the chevron is drawn.
    QString shownName() const;
    QRect chevronRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect nameRect() const;
    int chevronSize() const;

    QString name_;
};

class LUTSection final : public QWidget {
    Q_OBJECT
public:
    LUTSection(std::shared_ptr<EditorViewModel> model, EditorPanelCommands& commands, LUTStore& store,
               QWidget* parent = nullptr);

    // The LUT shown as current: lutID when the library holds it, else none.
    std::optional<QUuid> currentLUT() const;

    QLabel* titleLabel() const { return title_; }
    LUTMenuButton* menuButton() const { return button_; }
    QMenu* menu() const { return menu_; }
    PanelButton* manageButton() const { return manage_; }

signals:
    void manageRequested();

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuildMenu();
    void refresh();
    void choose(std::optional<QUuid> id);
    void applyColors();

    std::weak_ptr<EditorViewModel> model_;
    EditorPanelCommands& commands_;
    LUTStore& store_;
    QLabel* title_;
    LUTMenuButton* button_;
    QMenu* menu_;
    QActionGroup* rows_;
    PanelButton* manage_;
};

}  // namespace quill
