#pragma once
#include <QString>

#include "Model/ProfileStepKind.h"

#include <vector>

namespace quill {

// The kinds of step the add-step screen offers, in its groups. Dust-and-scratch
// and deblur steps are offered in none: users cannot add them.
struct ProfileStepCatalog {
    struct Group {
        QString id;     // fixed identifier ("restore", "auto", "geometry", "look")
        QString title;  // localised when the groups are built
        std::vector<ProfileStepKind> kinds;  // in display order
        bool operator==(const Group&) const = default;
    };

    static std::vector<Group> groups();
};

}  // namespace quill
