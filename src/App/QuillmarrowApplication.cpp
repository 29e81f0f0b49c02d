/*
 * Sets the application's identity and style in the constructor and passes event delivery through
 * the crash reporter's wrapper.
 */
#include "App/QuillmarrowApplication.h"

#include "App/CrashReporting.h"
#include "Platform/AppInfo.h"

#include <QStyleFactory>

namespace quill {

QuillmarrowApplication::QuillmarrowApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setOrganizationName(AppInfo::folderName());
    setOrganizationDomain(QStringLiteral("quillmarrow.org"));
    setApplicationName(AppInfo::folderName());
    setApplicationDisplayName(AppInfo::displayName());
    setApplicationVersion(AppInfo::version());
    setDesktopFileName(AppInfo::bundleIdentifier());
    // create() returns null when the style is not available, and the platform's default style then
    // stays. setStyle() takes ownership of the object.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) setStyle(fusion);
    setQuitOnLastWindowClosed(true);
}

bool QuillmarrowApplication::notify(QObject* receiver, QEvent* event) {
    return CrashReporting::deliverReportingExceptions([&] { return QApplication::notify(receiver, event); });
}

}  // namespace quill
