#pragma once
#include <QString>
#include <QWidget>

// One of the three single windows (preferences, help, open-source notices) with its
// view (PreferencesView, MacHelpView, MacLicensesView): made once, titled and sized
// by its scene, hidden (not destroyed) when closed, also by its own Close (Ctrl+W),
// and shown again as it was. The preferences window
// cannot be made smaller than its content needs. It follows the appearance
// setting like every window root. Main thread.
namespace quill {

class SingleWindow final : public QWidget {
    Q_OBJECT
public:
    explicit SingleWindow(const QString& scene, QWidget* parent = nullptr);

    const QString& scene() const { return scene_; }
    // Puts `content` in the window in place of what it showed.
    void setContent(QWidget* content);

private:
    const QString scene_;
    QWidget* content_ = nullptr;
};

}  // namespace quill
