#pragma once
#include <QAbstractButton>
#include <QColor>
#include <QPixmap>

#include "Model/EditProfile.h"

// The pill-shaped chips of the profile chip bar. A chip is a capsule: 12 px of
// padding left and right, 7 px above and below, a leading mark and one line of
// text 6 px apart, in the subheadline font (semibold when active, medium
// otherwise). The text is never elided or wrapped: a long name makes a wide chip.
//
// The chip is checkable for accessibility, and checked exactly when it is
// active; a click does not toggle it: only setActive() changes it, so the mark
// always follows the store, not the last click.
//
//                     profile chip                      none chip
//   mark              8×8 dot in the label colour       "circle.slash", 9 px
//   fill active       label colour at 22 %              ink at 12 %
//   outline active    label colour, 1.5 px              ink at 45 %, 1.5 px
//   otherwise         raised fill, hairline outline 1 px
//
// Main thread only.
namespace quill {

class ProfileChipBase : public QAbstractButton {
    Q_OBJECT
public:
    void setActive(bool active);
    bool isActive() const { return isChecked(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The colours the chip paints with now, resolved against its palette.
    QColor fillColor() const;
    QColor outlineColor() const;
    qreal outlineWidth() const { return isActive() ? 1.5 : 1.0; }

    // The chip text's font: the subheadline size, semibold or medium.
    static QFont chipFont(bool active);

protected:
    explicit ProfileChipBase(QWidget* parent);
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}
    void changeEvent(QEvent* event) override;

    virtual QSize markSize() const = 0;
    virtual void paintMark(QPainter& painter, const QRectF& rect) const = 0;
    virtual QColor activeFill() const = 0;
    virtual QColor activeOutline() const = 0;
};

// A stored profile's chip: its name, verbatim, and its label colour.
class ProfileChip final : public ProfileChipBase {
    Q_OBJECT
public:
    explicit ProfileChip(const EditProfile& profile, QWidget* parent = nullptr);

    const QUuid& profileID() const { return id_; }
    // Takes the name and colour of `profile` (same id), keeping the widget.
    void setProfile(const EditProfile& profile);
    QColor labelColor() const { return labelColor_; }

protected:
    QSize markSize() const override { return {8, 8}; }
    void paintMark(QPainter& painter, const QRectF& rect) const override;
    QColor activeFill() const override;
    QColor activeOutline() const override { return labelColor_; }

private:
    QUuid id_;
    QColor labelColor_;
};

// The first chip, standing for no profile.
class NoneProfileChip final : public ProfileChipBase {
    Q_OBJECT
public:
    explicit NoneProfileChip(QWidget* parent = nullptr);

protected:
    QSize markSize() const override { return {9, 9}; }
    void paintMark(QPainter& painter, const QRectF& rect) const override;
    QColor activeFill() const override;
    QColor activeOutline() const override;
};

}  // namespace quill
