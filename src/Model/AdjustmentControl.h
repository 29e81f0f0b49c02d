#pragma once
#include <QString>

#include "Model/EditAdjustments.h"

#include <optional>

namespace quill {

// Describes one slider bound to one number of an edit. The views build the lists
// of controls; a control reads and writes the edit through `keyPath`:
//   AdjustmentControl c{"exposure", L10n::text("adjust.exposure"), {-2.5, 2.5}, 0.01,
//                       &EditAdjustments::exposure, {}};
//   c.setValue(edit, 0.3);
struct AdjustmentControl {
    struct ClosedRange {
        double lower = 0;
        double upper = 0;
        bool operator==(const ClosedRange&) const = default;
    };

    QString id;     // the field name, such as "exposure"; identifies the control
    QString title;  // already localised
    ClosedRange range;
    double step = 0;
    double EditAdjustments::* keyPath = nullptr;
    std::optional<QString> systemImage;  // name of the symbol shown beside the slider

    double value(const EditAdjustments& adjustments) const { return adjustments.*keyPath; }
    void setValue(EditAdjustments& adjustments, double value) const { adjustments.*keyPath = value; }
};

}  // namespace quill
