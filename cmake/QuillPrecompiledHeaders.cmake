# Precompiled headers: the standard, Qt and GoogleTest headers that nearly every
# file includes are parsed once per build instead of once per file (about a third
# of a test file's compile time under the sanitizers).
#
#   quill_use_precompiled_headers(<target> core|widgets|tests)
#
# One precompiled header per kind: the first target of a kind compiles it and the
# others reuse that one (REUSE_FROM), so every target of a kind must be compiled
# with the same options (the -O0 of the test programs is why they are a kind of
# their own). `core` serves the libraries below the views (no widget header),
# `widgets` the views and the application, `tests` the test programs. Reusing
# targets may define more macros than the first one as long as none of the
# headers below looks at them (<QTest> does: it is left out); GCC refuses a
# precompiled header that does not match (-Winvalid-pch, an error with -Werror).
# QUILL_PCH=OFF builds without them, which shows a header that forgets an include.
option(QUILL_PCH "Precompile the headers most files include" ON)

set(QUILL_PCH_HEADERS_core
  <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstring> <expected>
  <functional> <limits> <memory> <mutex> <optional> <string> <utility> <variant> <vector>
  <QByteArray> <QDir> <QFile> <QFileInfo> <QHash> <QJsonArray> <QJsonDocument>
  <QJsonObject> <QObject> <QPointer> <QSet> <QString> <QStringList> <QUrl> <QUuid>
  <qcoro/qcorotask.h>)
set(QUILL_PCH_HEADERS_widgets ${QUILL_PCH_HEADERS_core}
  <QColor> <QImage> <QPainter> <QPainterPath> <QEvent> <QMouseEvent>
  <QWidget> <QAbstractButton> <QHBoxLayout> <QVBoxLayout> <QLabel> <QPushButton>)
set(QUILL_PCH_HEADERS_tests ${QUILL_PCH_HEADERS_widgets}
  <set> <thread> <random>
  <QApplication> <QCoreApplication> <QTemporaryDir> <QTimer> <QLineEdit> <QSignalSpy>
  <gtest/gtest.h>)

function(quill_use_precompiled_headers target kind)
  if(NOT QUILL_PCH)
    return()
  endif()
  get_property(owner GLOBAL PROPERTY QUILL_PCH_OWNER_${kind})
  if(owner)
    target_precompile_headers(${target} REUSE_FROM ${owner})
  else()
    target_precompile_headers(${target} PRIVATE ${QUILL_PCH_HEADERS_${kind}})
    set_property(GLOBAL PROPERTY QUILL_PCH_OWNER_${kind} ${target})
  endif()
endfunction()
