#pragma once
#include <QComboBox>

// The sort menu of the gallery and the filmstrip: the orders name, date modified,
// date created, each shown by its localised title and tagged with its raw value.
// Its selection is the raw text stored under filmstripSortKey: picking an order
// writes it, and a change of the setting (from any window) moves the selection.
// A stored text that is no order's raw value selects nothing. It keeps its
// natural size; its accessible name is "mac.filmstripSortBy". Main thread.
namespace quill {

class FilmstripSortPicker final : public QComboBox {
    Q_OBJECT
public:
    explicit FilmstripSortPicker(QWidget* parent = nullptr);

private:
    void showStored();
};

}  // namespace quill
