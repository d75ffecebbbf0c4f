#pragma once

// A controller's scene fields are set once, when the scene is wired. One that reads as none when
// the controller needs it means the scene lost it: an object renamed or left out of a page, a
// field the wiring forgot, an object destroyed that should not have been. The controller goes
// on without it and skips what needed it, as before, but the first miss of each field is logged
// with the field's name, so the fault shows where a person looks; later misses of the same field
// stay quiet, so a field read once a frame does not flood the log.
//
//     if (TextLabel* name = Need(WatchNameText, "WatchNameText"))
//         name->SetText(watch.name);
//
// Fields that may be none by design (an optional indicator, a reference kept to an object that
// goes away) are read with get() instead.

#include "platform/Object.h"

#include <string_view>

namespace velmoro {

namespace detail {
// Logs the first miss of `field` in this run.
void ReportMissingField(std::string_view field);
} // namespace detail

template <class T>
T* Need(const Ref<T>& field, std::string_view name)
{
    T* target = field.get();
    if (!target)
        detail::ReportMissingField(name);
    return target;
}

} // namespace velmoro
