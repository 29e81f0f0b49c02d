#pragma once
#include <QString>
#include <QUrl>

// How a photo's position is handed to the user's maps application: a "geo:" URI
// (RFC 5870) centred on the coordinate with six decimals, zoom 15 (about 0.01° of
// longitude across the view), and, when there is a label (the file name), a query
// "q=lat,lon(label)" that maps applications show as the pin's name. The label is
// percent-encoded. "." is always the decimal separator. Pure; any thread.
namespace quill {

QUrl geoLocationUrl(double latitude, double longitude, const QString& label = {});
// The position on a web map, for a desktop without a maps application: the
// setting kWebMapKey holds an https address with "{lat}" and "{lon}" in it
// (six decimals each); without one, or with one that is not https or names neither
// placeholder, kDefaultWebMap: OpenStreetMap with a marker at the position, zoom 15
// as above. Reads the standard settings; main thread.
inline constexpr char kWebMapKey[] = "quillmarrow.photoInfo.webMapURL.v1";
inline constexpr char kDefaultWebMap[] = "https://www.openstreetmap.org/?mlat={lat}&mlon={lon}#map=15/{lat}/{lon}";
QUrl webMapUrl(double latitude, double longitude);
// "48.858370,2.294481"; the identity of a position on the panel's map.
QString coordinateText(double latitude, double longitude);

}  // namespace quill
