#pragma once
#include <QLoggingCategory>

// One logging category per component, named "<bundle id>.<component>"
// ("org.quillmarrow.Quillmarrow.Inpaint"). Use with Qt's macros:
//   qCWarning(quill::logCategory("Inpaint")) << "...";
// Categories are created once and live until the process ends (they are never
// destroyed, so a thread may log while the process exits). Any thread.
namespace quill {

const QLoggingCategory& logCategory(const char* component);

}  // namespace quill
