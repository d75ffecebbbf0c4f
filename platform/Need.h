#pragma once

// A controller's scene fields are set once, when the scene is wired. One that reads as none when
// the controller needs it means the scene lost it: an object renamed or left out of a page, a
// field the wiring forgot, an object destroyed that should not have been. The controller goes
// on without it and skips what needed it, as before, but the first miss of each field is logged
// with the field's name and the place that needed it, so the fault shows where a person looks;
// later misses of the same field there stay quiet, so a field read once a frame does not flood
// the log.
//
//     if (TextLabel* name = VELMORO_NEED(WatchNameText))
//         name->SetText(watch.name);
//
// The name is the field's own, taken from the expression (`ui->UserName` says "UserName"), so it
// is never typed twice and cannot drift from the field. Fields that may be none by design (an
// optional indicator, a reference kept to an object that goes away) are read with get() instead.

#include "platform/Object.h"

#include <string_view>

namespace velmoro::detail {

// Where a field was needed: the file and line of the call. std::source_location would say the
// same, but the Clang that builds the fuzz targets has no such type in its library, and both
// compilers give these two builtins at the call site of a default argument.
struct Place {
    const char* file = "";
    int line = 0;
};

// Logs the first miss of `field` at the file of `where` in this run.
void ReportMissingField(std::string_view field, Place where);

// The field's name in the expression that reads it: what follows the last "->" or ".".
constexpr std::string_view FieldName(std::string_view expression)
{
    const std::size_t cut = expression.find_last_of(".>");
    return cut == std::string_view::npos ? expression : expression.substr(cut + 1);
}

template <class T>
T* NeedField(const Ref<T>& field, std::string_view name, const char* file = __builtin_FILE(),
             int line = __builtin_LINE())
{
    T* target = field.get();
    if (!target)
        ReportMissingField(name, {file, line});
    return target;
}

} // namespace velmoro::detail

// The field's target, or null with the first miss logged (above).
#define VELMORO_NEED(field) ::velmoro::detail::NeedField((field), ::velmoro::detail::FieldName(#field))
