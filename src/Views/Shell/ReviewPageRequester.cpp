/*
 * Reads the page address anew at each request, checks it and passes it to a replaceable opener.
 */
#include "Views/Shell/ReviewPageRequester.h"

#include "Platform/UserDefaults.h"

#include <QDesktopServices>
#include <QUrl>

namespace quill {

ReviewPageRequester::ReviewPageRequester(Opener open) : open_(std::move(open)) {
    // Calling an empty std::function throws, so a default takes its place.
    if (!open_) open_ = [](const QUrl& url) { QDesktopServices::openUrl(url); };
}

void ReviewPageRequester::requestReview() {
    const QString text = UserDefaults::standard().string(QString::fromLatin1(kReviewPageUrlKey)).value_or(QString());
    const QUrl url(text, QUrl::StrictMode);
    // "https:page" has the right scheme but no host.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) return;
    open_(url);
}

}  // namespace quill
