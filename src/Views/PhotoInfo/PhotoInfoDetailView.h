#pragma once
#include "PhotoInfo/PhotoMetadataSection.h"
#include "PhotoInfo/PhotoMetadataValues.h"

#include <set>
#include <utility>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

// The content of the photo information panel: one collapsible card per metadata
// section (only "general" open at first), label/value rows with selectable values
// aligned right and a divider under every row but the last, and for a GPS section
// with a valid coordinate a position view (no tile server is configured and
// nothing is fetched on its own: it says "photoInfo.mapNotShown" with the
// coordinate) and a "Show in Maps" button. Without sections it shows
// "photoInfo.unavailable". The values are captured when the view is built: the
// panel shows another photo by building a new view.
//
// The button opens the position: when the desktop has a handler for geo: links
// (hasUrlSchemeHandler), the geo: URI (geoLocationUrl, labelled with the file name
// when there are file facts); when it has none or that fails to open, the web map
// in the browser (webMapUrl). When neither opens, "photoInfo.openMapFailed" shows
// under the button. The opener is QDesktopServices::openUrl by default; nothing is
// opened or requested before the click.
// Colours come from AppTheme, resolved against the view's palette. Main thread.
namespace quill {

class PhotoInfoDetailView : public QWidget {
    Q_OBJECT
public:
    using MapsOpener = std::function<bool(const QUrl&)>;  // true when it opened
    using SchemeHandlerCheck = std::function<bool(const QString& scheme)>;

    PhotoInfoDetailView(std::optional<QVariantMap> properties, std::optional<PhotoFileInfo> fileInfo,
                        QWidget* parent = nullptr);

    const std::vector<PhotoMetadataSection>& sections() const { return sections_; }
    // The coordinate of the first GPS section, when it has a valid one.
    std::optional<GeoCoordinate> coordinate() const;
    // "%.6f,%.6f" of the coordinate, or "none".
    QString coordinateText() const;

    std::set<PhotoMetadataSectionKind> expanded() const { return expanded_; }
    void setExpanded(PhotoMetadataSectionKind kind, bool open);

    void setMapsOpener(MapsOpener opener) { opener_ = std::move(opener); }
    void setSchemeHandlerCheck(SchemeHandlerCheck check) { hasHandler_ = std::move(check); }
    void openInMaps(double latitude, double longitude);

protected:
    void changeEvent(QEvent* event) override;

private:
    void recolour();
    QWidget* makeCard(const PhotoMetadataSection& section);
    QWidget* makeMapBlock(double latitude, double longitude);

    std::optional<PhotoFileInfo> fileInfo_;
    std::vector<PhotoMetadataSection> sections_;
    std::set<PhotoMetadataSectionKind> expanded_{PhotoMetadataSectionKind::general};
    MapsOpener opener_;
    SchemeHandlerCheck hasHandler_;
    QLabel* openFailed_ = nullptr;
    std::vector<std::pair<QWidget*, bool>> colored_;  // children, and whether in the primary text colour
    bool recolouring_ = false;
};

}  // namespace quill
