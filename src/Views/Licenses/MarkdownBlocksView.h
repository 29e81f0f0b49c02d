#pragma once
#include <QString>
#include <QUrl>
#include <QWidget>

// One notice drawn from its Markdown (MarkdownBlocks.h): a column (spacing 14) of
//   title      inline text, about 1.25 × the body font, semibold
//   heading    inline text, body font semibold, 6 more above
//   paragraph  inline text, body font, selectable
//   list       rows (spacing 4) of "•" and the item's inline text (spacing 8)
// Texts are rich-text labels whose links are reported through linkActivated and
// never opened by the label itself. Colours come from the palette (textPrimary in
// the application's appearances). Main thread.
namespace quill {

class MarkdownBlocksView final : public QWidget {
    Q_OBJECT
public:
    explicit MarkdownBlocksView(const QString& source, QWidget* parent = nullptr);

signals:
    void linkActivated(const QUrl& url);
};

}  // namespace quill
