/*
 * Forwards a component's requests to its owner object and, through it, to the engine, which runs
 * its tasks and removal, so most calls need an attached component.
 */
#include "Component.h"

#include "Engine.h"
#include "SceneObject.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace velmoro {

Transform& Component::transform() const { return owner_->transform(); }
Engine& Component::engine() const { return owner_->engine(); }

// The owner test comes before the dereference, so an unattached component answers false.
bool Component::IsActiveAndEnabled() const { return enabled_ && owner_ && owner_->activeInHierarchy(); }

void Component::SetEnabled(bool enabled)
{
    if (enabled_ == enabled)
        return;
    enabled_ = enabled;
    // With no owner or during loading only the flag changes; owner_ is tested first because
    // engine() dereferences it.
    if (owner_ && !engine().loading())
        engine().ResolveLiveness(*this);
}

TaskHandle Component::StartCoroutine(Task<> task) { return engine().StartTask(*this, std::move(task)); }
void Component::StopCoroutine(const TaskHandle& handle) { engine().StopTask(handle); }
void Component::StopAllCoroutines() { engine().StopTasksOf(*this); }
void Component::Destroy() { engine().Destroy(*this); }

std::string Component::TypeName() const
{
    const char* mangled = typeid(*this).name();
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, hence std::free as the deleter; on failure the
    // mangled name is returned.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                     std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(mangled);
}

} // namespace velmoro
