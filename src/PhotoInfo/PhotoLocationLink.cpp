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

}  // namespace quill
