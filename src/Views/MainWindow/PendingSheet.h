#pragma once
#include <QDialog>

#include <functional>

class QPushButton;

// A main-window sheet whose view is still to come: the sheet's title (a menu
// item's title without its trailing ellipsis), one line
// saying its content is not available yet ("window.contentPending") and a button
// that closes it ("common.done").
//
// Escape closes it only while `escapeAllowed` (none: always) says so; the button
// always closes it. Main thread.
namespace quill {

class PendingSheet final : public QDialog {
    Q_OBJECT
public:
    PendingSheet(const QString& menuTitle, QWidget* parent);

    void setEscapeAllowed(std::function<bool()> allowed) { escapeAllowed_ = std::move(allowed); }
    QPushButton* closeButton() const { return close_; }

public Q_SLOTS:
    void reject() override;

private:
    std::function<bool()> escapeAllowed_;
    QPushButton* close_;
};

}  // namespace quill
