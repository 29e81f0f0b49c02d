#pragma once
#include <QApplication>

// The application object: names the program (organisation, application and
// display name, version, desktop file), draws with the Fusion style so the
// appearance setting's palettes look the same on every desktop, and quits when
// its last window closes (there is no dock to keep it running). An exception that
// escapes an event handler is reported to the crash reporter and delivery goes on
// (CrashReporting::deliverReportingExceptions).
namespace quill {

class QuillmarrowApplication : public QApplication {
    Q_OBJECT
public:
    QuillmarrowApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace quill
