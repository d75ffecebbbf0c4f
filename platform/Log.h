#pragma once

// The app's diagnostic log: three levels, information, warning (something is off and the app goes
// on another way) and error. Lines go to a sink; the default
// one writes to standard error, and the desktop shell installs the file-backed sink from
// backends/. Nothing written here may contain a token or a password: callers pass values they
// would show a person, never credentials.

#include <sstream>
#include <string>
#include <string_view>

namespace velmoro::Log {

enum class Level { Info, Warning, Error };

class Sink {
public:
    virtual ~Sink() = default;
    virtual void Write(Level level, std::string_view line) = 0;
};

// Installs a sink (not owned; it must outlive its use). nullptr restores the standard-error sink.
void SetSink(Sink* sink);
Sink& CurrentSink();

void Write(Level level, std::string_view line);

template <class... Parts>
std::string Concat(const Parts&... parts)
{
    std::ostringstream out;
    (out << ... << parts);
    return out.str();
}

template <class... Parts>
void Info(const Parts&... parts)
{
    Write(Level::Info, Concat(parts...));
}

template <class... Parts>
void Warning(const Parts&... parts)
{
    Write(Level::Warning, Concat(parts...));
}

template <class... Parts>
void Error(const Parts&... parts)
{
    Write(Level::Error, Concat(parts...));
}

} // namespace velmoro::Log
