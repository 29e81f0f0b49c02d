#include "PhotoInfo/PhotoLocationLink.h"

namespace quill {

QString coordinateText(double latitude, double longitude) {
    return QString::asprintf("%.6f,%.6f", latitude, longitude);
}

QUrl geoLocationUrl(double latitude, double longitude, const QString& label) {
    const QString position = coordinateText(latitude, longitude);
    QString text = QStringLiteral("geo:") + position + QStringLiteral("?z=15");
    if (!label.isEmpty())
        text += QStringLiteral("&q=") + position + QLatin1Char('(') +
                QString::fromLatin1(QUrl::toPercentEncoding(label)) + QLatin1Char(')');
    return QUrl(text, QUrl::StrictMode);
}

QUrl webMapUrl(double latitude, double longitude) {
    const QString lat = QString::asprintf("%.6f", latitude), lon = QString::asprintf("%.6f", longitude);
    return QUrl(QStringLiteral("https://www.openstreetmap.org/?mlat=%1&mlon=%2#map=15/%1/%2").arg(lat, lon),
                QUrl::StrictMode);
}

}  // namespace quill
