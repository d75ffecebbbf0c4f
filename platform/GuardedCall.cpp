#include "GuardedCall.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace velmoro {

namespace {

// What the exception being handled is, when it is not a std::exception: its type's name.
std::string DescribeForeignException()
{
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (!type)
        return "an unknown exception";
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status),
                                                     std::free);
    return std::string("an exception of type ") + (status == 0 && demangled ? demangled.get() : type->name());
}

} // namespace

void LogFailure(std::string_view where, const std::exception_ptr& error) noexcept
{
    try {
        std::string what = "an unknown exception";
        if (error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                what = e.what();
            } catch (...) {
                what = DescribeForeignException();
            }
        }
        Log::Error(where, " failed: ", what);
    } catch (...) {
        // The log itself failed; there is nowhere left to say so.
    }
}

} // namespace velmoro
