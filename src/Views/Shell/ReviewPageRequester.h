#pragma once
#include "Platform/ReviewPrompt.h"

#include <QUrl>

#include <functional>

// The application's review request: opens the https address stored under
// "quillmarrow.review.pageURL.v1" in the browser. The setting is empty unless
// set, and anything but an absolute https address opens nothing. Main thread.
namespace quill {

inline constexpr char kReviewPageUrlKey[] = "quillmarrow.review.pageURL.v1";

class ReviewPageRequester final : public ReviewRequester {
public:
    using Opener = std::function<void(const QUrl&)>;
    // `open` defaults to the desktop's browser.
    explicit ReviewPageRequester(Opener open = {});
    void requestReview() override;

private:
    Opener open_;
};

}  // namespace quill
