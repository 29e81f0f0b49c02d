#pragma once
#include <QDir>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

// Where the picture program writes: the folder $QUILL_SHOTS names, made when missing.
// Each picture is "<name>-light.png" or "<name>-dark.png".
namespace quill::shots {

inline QString folder() {
    const QString path = qEnvironmentVariable("QUILL_SHOTS");
    if (!path.isEmpty()) QDir().mkpath(path);
    return path;
}

inline QString themeSuffix(bool dark) { return dark ? QStringLiteral("dark") : QStringLiteral("light"); }

// Paints `widget` afresh and writes it; a picture that cannot be written fails the run.
inline void save(QWidget& widget, const QString& name, bool dark) {
    const QString path = folder() + QLatin1Char('/') + name + QLatin1Char('-') + themeSuffix(dark) + ".png";
    EXPECT_TRUE(widget.grab().save(path)) << path.toStdString();
}

}  // namespace quill::shots
