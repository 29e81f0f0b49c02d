#pragma once
#include <QObject>
#include <QtGlobal>

// The one counter the menus read to know that something they show may have
// changed outside the models they observe: another main window became key, a
// window's selection, photo or sheets changed, the optional-model catalogue
// changed. Its value means nothing beyond differing from the last one read.
//
// increment() adds one with wrap-around (never undefined at the top of the range)
// and always notifies; setGeneration() notifies only when the value changes.
// Created on first use, lives for the whole process. Main thread.
namespace quill {

class MacCommandMenuState final : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 generation READ generation WRITE setGeneration NOTIFY generationChanged)
public:
    static MacCommandMenuState& shared();

    qint64 generation() const { return generation_; }
    void setGeneration(qint64 generation);
    void increment();

Q_SIGNALS:
    void generationChanged(qint64 generation);

private:
    MacCommandMenuState() = default;
    qint64 generation_ = 0;
};

}  // namespace quill
