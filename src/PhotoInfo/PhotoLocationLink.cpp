/*
 * Builds the two links for a photo's position, one for a maps application and one for a browser,
 * both with six decimals.
 */
#include "PhotoInfo/PhotoLocationLink.h"

#include "Platform/UserDefaults.h"

namespace quill {

QString coordinateText(double latitude, double longitude) {
    return QString::asprintf("%.6f,%.6f", latitude, longitude);
}

QUrl geoLocationUrl(double latitude, double longitude, const QString& label) {
    const QString position = coordinateText(latitude, longitude);
    QString text = QStringLiteral("geo:") + position + QStringLiteral("?z=15");
    // Encoding the label keeps its own "&" and parentheses from ending the query early: "A&B
    // (1).jpg" becomes "A%26B%20%281%29.jpg".
    if (!label.isEmpty())
        text += QStringLiteral("&q=") + position + QLatin1Char('(') +
                QString::fromLatin1(QUrl::toPercentEncoding(label)) + QLatin1Char(')');
    return QUrl(text, QUrl::StrictMode);
}

QUrl webMapUrl(double latitude, double longitude) {
    QString pattern = UserDefaults::standard().string(QString::fromLatin1(kWebMapKey)).value_or(QString());
    // Both placeholders are required, and the prefix test is case-sensitive.
    const bool usable = pattern.startsWith(QStringLiteral("https://")) &&
                        pattern.contains(QStringLiteral("{lat}")) && pattern.contains(QStringLiteral("{lon}"));
    if (!usable) pattern = QString::fromLatin1(kDefaultWebMap);
    // Replaces every occurrence, which the default pattern needs because it names each placeholder
    // twice.
    pattern.replace(QStringLiteral("{lat}"), QString::asprintf("%.6f", latitude));
    pattern.replace(QStringLiteral("{lon}"), QString::asprintf("%.6f", longitude));
    return QUrl(pattern, QUrl::StrictMode);
}

}  // namespace quill
